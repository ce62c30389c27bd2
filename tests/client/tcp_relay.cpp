/*
 * Accepts connections on a free local port and pipes each to the target port set at that moment,
 * so a later setTarget affects new connections alone. Signals copy the bytes both ways, and when
 * one side closes, the other is closed too.
 */
#include "tcp_relay.h"

#include <QHostAddress>

namespace oru::test {

TcpRelay::TcpRelay()
{
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, &TcpRelay::onConnection);
}

void TcpRelay::onConnection()
{
    // One signal may stand for several waiting connections.
    while (QTcpSocket* in = m_server.nextPendingConnection()) {
        ++m_accepted;
        in->setParent(this);
        if (m_target == 0) {
            in->setReadBufferSize(1024); // silent: takes almost nothing in, never answers
            continue;
        }
        auto* out = new QTcpSocket(this);
        out->connectToHost(QHostAddress::LocalHost, quint16(m_target));
        connect(in, &QTcpSocket::readyRead, out, [in, out] { out->write(in->readAll()); });
        // Passes on what arrived while the outgoing side was still connecting.
        connect(out, &QTcpSocket::connected, out, [in, out] { out->write(in->readAll()); });
        connect(out, &QTcpSocket::readyRead, in, [in, out] { in->write(out->readAll()); });
        connect(in, &QTcpSocket::disconnected, out, [out] { out->disconnectFromHost(); });
        connect(out, &QTcpSocket::disconnected, in, [in, out] {
            // The last bytes are written before the close, which waits for them to go out.
            in->write(out->readAll());
            in->disconnectFromHost();
        });
    }
}

} // namespace oru::test
