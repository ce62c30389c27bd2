#include "raw_peer.h"

#include <QTcpSocket>

namespace oru::test {

RawPeer::RawPeer(QByteArray answer) : m_answer(std::move(answer))
{
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            // Answer once the request head is in, then hang up.
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                socket->setProperty("in", socket->property("in").toByteArray() + socket->readAll());
                if (!socket->property("in").toByteArray().contains("\r\n\r\n") || socket->property("done").toBool())
                    return;
                socket->setProperty("done", true);
                socket->write(m_answer);
                socket->disconnectFromHost();
            });
        }
    });
}

} // namespace oru::test
