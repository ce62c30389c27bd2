#include "single_instance.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <qcoro/qcorolocalsocket.h>
#include <qcoro/qcorosignal.h>

namespace oru::host {

namespace {
constexpr QByteArrayView kShowRequest = "show\n";
} // namespace

SingleInstance::SingleInstance(QString socketPath, std::chrono::milliseconds connectLimit, QObject* parent)
    : QObject(parent), m_path(std::move(socketPath)), m_connectLimit(connectLimit)
{}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketPathFor(const QString& runtimeDir, const QString& home)
{
    const QByteArray digest =
        QCryptographicHash::hash(home.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return runtimeDir + QStringLiteral("/oru-server-") + QString::fromLatin1(digest) +
           QStringLiteral(".sock");
}

QCoro::Task<bool> SingleInstance::claim()
{
    {
        QLocalSocket socket;
        auto coSocket = qCoro(socket);
        // Our own wait: a refused connection must end it at once, not after the whole limit.
        socket.connectToServer(m_path);
        while (socket.state() == QLocalSocket::ConnectingState) {
            auto change = qCoro(&socket, &QLocalSocket::stateChanged, m_connectLimit);
            const auto changed = co_await std::move(change);
            if (!changed)
                break;
        }
        if (socket.state() == QLocalSocket::ConnectedState) {
            socket.write(kShowRequest.data(), kShowRequest.size());
            // Wait for the other instance to take it: it answers by closing the connection.
            auto closing = coSocket.waitForDisconnected(m_connectLimit);
            co_await std::move(closing);
            co_return false;
        }
    }
    // Nobody answers: a socket file left by a crashed instance must not keep us from listening.
    QLocalServer::removeServer(m_path);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_path)) {
        qWarning("shell: single-instance socket unavailable: %s", qPrintable(m_server->errorString()));
        co_return true;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, &SingleInstance::onConnection);
    co_return true;
}

void SingleInstance::onConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, guard = QPointer<QLocalSocket>(socket)] {
            if (!guard)
                return;
            const QByteArray data = guard->readAll();
            if (data.contains('\n')) {
                guard->disconnectFromServer();
                emit showRequested();
            }
        });
    }
}

} // namespace oru::host
