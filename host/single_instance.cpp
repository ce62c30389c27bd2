#include "single_instance.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <qcoro/qcorolocalsocket.h>

namespace oru::host {

namespace {
constexpr QByteArrayView kShowRequest = "show\n";
constexpr std::chrono::milliseconds kConnectLimit{2000};
} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject* parent) : QObject(parent), m_path(std::move(socketPath)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketPathFor(const QString& runtimeDir, const QString& home)
{
    const QByteArray digest = QCryptographicHash::hash(home.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return runtimeDir + QStringLiteral("/oru-server-") + QString::fromLatin1(digest) + QStringLiteral(".sock");
}

QCoro::Task<bool> SingleInstance::claim()
{
    {
        QLocalSocket socket;
        auto coSocket = qCoro(socket);
        auto connecting = coSocket.connectToServer(m_path, QIODevice::ReadWrite, kConnectLimit);
        const bool connected = co_await std::move(connecting);
        if (connected) {
            socket.write(kShowRequest.data(), kShowRequest.size());
            // Wait for the other instance to take it: it answers by closing the connection.
            auto closing = coSocket.waitForDisconnected(kConnectLimit);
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
