#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <optional>

namespace oru::test {

struct TlsFiles;

// A TCP peer on 127.0.0.1 that answers every connection with the given bytes, exactly as written, and closes.
// A peer that stays open answers with those bytes and then whatever the test writes, as slowly as it likes.
// A peer that answers each request keeps the connection and answers every request on it (heads only: the
// requests are sent without a body); one that answers once hangs up on the second request of a connection.
// With TLS files it speaks TLS with that certificate.
class RawPeer : public QObject {
public:
    enum class Then { close, stayOpen, answerEach, answerOnce };
    explicit RawPeer(QByteArray answer, Then then = Then::close, const TlsFiles* tls = nullptr);
    int port() const { return m_server.serverPort(); }
    // More of the answer, on every connection whose request is in.
    void write(const QByteArray& bytes);
    // The answer to requests whose target starts with `path`, instead of the usual one.
    void answerFor(const QByteArray& path, const QByteArray& answer);
    // Connections accepted and request heads read so far.
    int connections() const { return m_connections; }
    int requests() const { return m_requests; }
    // Hangs up on every connection.
    void closeAll();

private:
    class Listener : public QTcpServer {
    public:
        std::optional<QSslConfiguration> tls;

    protected:
        void incomingConnection(qintptr descriptor) override;
    };

    void onBytes(QTcpSocket* socket);
    QByteArray answerTo(const QByteArray& head) const;

    Listener m_server;
    QByteArray m_answer;
    Then m_then;
    QList<QPointer<QTcpSocket>> m_answering;
    QList<QPair<QByteArray, QByteArray>> m_byPath;
    int m_connections = 0;
    int m_requests = 0;
};

} // namespace oru::test
