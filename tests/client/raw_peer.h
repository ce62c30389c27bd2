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
class RawPeer : public QObject {
public:
    enum class Then { close, stayOpen };
    explicit RawPeer(QByteArray answer, Then then = Then::close);
    int port() const { return m_server.serverPort(); }
    // More of the answer, on every connection whose request is in.
    void write(const QByteArray& bytes);

private:
    QTcpServer m_server;
    QByteArray m_answer;
    Then m_then;
    QList<QPointer<QTcpSocket>> m_answering;
};

} // namespace oru::test
