/*
 * Plays a bare TCP or TLS server that answers with prepared bytes. A new connection is taken from
 * the listener and its input gathered until a blank line ends a request head; the answer is then
 * chosen by path and the mode decides whether the connection goes on. The progress of a connection
 * lives on its socket as two properties: "in" for bytes not yet used and "served" for the answers
 * given. The list of sockets lets a test write more or hang up later.
 */
#include "raw_peer.h"

#include "support/scripted_http_server.h"

#include <QFile>
#include <QSslKey>
#include <QSslSocket>

namespace oru::test {

void RawPeer::Listener::incomingConnection(qintptr descriptor)
{
    if (!tls)
        return QTcpServer::incomingConnection(descriptor);
    auto* socket = new QSslSocket(this);
    socket->setSocketDescriptor(descriptor);
    socket->setSslConfiguration(*tls);
    // Queued before the handshake is done, so a connection whose handshake later fails is counted
    // too.
    addPendingConnection(socket);
    socket->startServerEncryption();
}

RawPeer::RawPeer(QByteArray answer, Then then, const TlsFiles* tls)
    : m_answer(std::move(answer)), m_then(then)
{
    if (tls) {
        QFile cert(QString::fromStdString(tls->certPath));
        QFile key(QString::fromStdString(tls->keyPath));
        if (cert.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly)) {
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            config.setLocalCertificate(QSslCertificate(&cert, QSsl::Pem));
            // The key is read as an EC key; a key of another type would load as null.
            config.setPrivateKey(QSslKey(&key, QSsl::Ec, QSsl::Pem));
            config.setPeerVerifyMode(QSslSocket::VerifyNone);
            m_server.tls = config;
        }
    }
    // Port 0 lets the system pick a free port, which port() then reports.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            ++m_connections;
            m_answering.append(socket);
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onBytes(socket); });
        }
    });
}

void RawPeer::onBytes(QTcpSocket* socket)
{
    // A head may arrive in pieces, so the earlier bytes are put in front of the new ones.
    QByteArray in = socket->property("in").toByteArray() + socket->readAll();
    // Answer once a request head is in, then hang up (unless the test goes on writing).
    for (qsizetype end = in.indexOf("\r\n\r\n"); end >= 0; end = in.indexOf("\r\n\r\n")) {
        const QByteArray head = in.first(end);
        in.remove(0, end + 4);
        ++m_requests;
        const int served = socket->property("served").toInt();
        if (m_then == Then::close || m_then == Then::stayOpen) {
            // A further request is counted but gets no answer.
            if (served > 0)
                break;
        } else if (m_then == Then::answerOnce && served > 0) {
            socket->disconnectFromHost();
            break;
        }
        socket->setProperty("served", served + 1);
        socket->write(answerTo(head));
        // disconnectFromHost lets the pending bytes go out before it closes.
        if (m_then == Then::close)
            socket->disconnectFromHost();
    }
    socket->setProperty("in", in);
}

QByteArray RawPeer::answerTo(const QByteArray& head) const
{
    // "GET /v1/x HTTP/1.1" gives "/v1/x"; a head without a space gives an empty target.
    const QByteArray target = head.split(' ').value(1);
    // The first match wins, so a longer path must be registered before its own prefix.
    for (const auto& [path, answer] : m_byPath) {
        if (target.startsWith(path))
            return answer;
    }
    return m_answer;
}

void RawPeer::answerFor(const QByteArray& path, const QByteArray& answer)
{
    m_byPath.append({path, answer});
}

void RawPeer::write(const QByteArray& bytes)
{
    for (const QPointer<QTcpSocket>& socket : m_answering) {
        // The pointer turns null once its socket is deleted. Sockets with nothing served are
        // skipped, or the extra bytes would come before the start of the answer.
        if (socket && socket->state() == QAbstractSocket::ConnectedState &&
            socket->property("served").toInt() > 0)
            socket->write(bytes);
    }
}

void RawPeer::closeAll()
{
    for (const QPointer<QTcpSocket>& socket : m_answering) {
        if (socket)
            socket->disconnectFromHost();
    }
}

} // namespace oru::test
