#include "raw_peer.h"

namespace oru::test {

RawPeer::RawPeer(QByteArray answer, Then then) : m_answer(std::move(answer)), m_then(then)
{
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            // Answer once the request head is in, then hang up (unless the test goes on writing).
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                socket->setProperty("in", socket->property("in").toByteArray() + socket->readAll());
                if (!socket->property("in").toByteArray().contains("\r\n\r\n") ||
                    socket->property("done").toBool())
                    return;
                socket->setProperty("done", true);
                socket->write(m_answer);
                if (m_then == Then::close)
                    socket->disconnectFromHost();
                else
                    m_answering.append(socket);
            });
        }
    });
}

void RawPeer::write(const QByteArray& bytes)
{
    for (const QPointer<QTcpSocket>& socket : m_answering) {
        if (socket)
            socket->write(bytes);
    }
}

} // namespace oru::test
