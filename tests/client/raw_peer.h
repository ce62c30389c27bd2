#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace oru::test {

// A TCP peer on 127.0.0.1 that answers every connection with the given bytes, exactly as written, and closes.
// A peer that stays open answers with those bytes and then whatever the test writes, as slowly as it likes.
// A peer that answers each request keeps the connection and answers every request on it (heads only: the
// requests are sent without a body); one that answers once hangs up on the second request of a connection.
class RawPeer : public QObject {
public:
    enum class Then { close, stayOpen, answerEach, answerOnce };
    explicit RawPeer(QByteArray answer, Then then = Then::close);
    int port() const { return m_server.serverPort(); }
    // More of the answer, on every connection whose request is in.
    void write(const QByteArray& bytes);
    // The answer to requests whose target starts with `path`, instead of the usual one.
    void answerFor(const QByteArray& path, const QByteArray& answer);
    // Connections accepted so far.
    int connections() const { return m_connections; }
    // Hangs up on every connection.
    void closeAll();

private:
    void onBytes(QTcpSocket* socket);
    QByteArray answerTo(const QByteArray& head) const;

    QTcpServer m_server;
    QByteArray m_answer;
    Then m_then;
    QList<QPointer<QTcpSocket>> m_answering;
    QList<QPair<QByteArray, QByteArray>> m_byPath;
    int m_connections = 0;
};

} // namespace oru::test
