#include "single_instance.h"

#include "engine/clock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <optional>
#include <qcoro/qcorolocalsocket.h>
#include <qcoro/qcorosignal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace oru::host {

namespace {
constexpr QByteArrayView kShowRequest = "show\n";
// More than any request a launch sends; a peer that says more without a line end is dropped.
constexpr qint64 kMaxRequestBytes = 64;

// A real folder (no symlink) of this user that nobody else may enter.
bool isPrivateFolder(const QString& path)
{
    struct stat status {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
}

std::optional<uid_t> peerUser(qintptr descriptor)
{
    struct ucred credentials {};
    socklen_t size = sizeof(credentials);
    if (descriptor < 0 || ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return std::nullopt;
    return credentials.uid;
}
} // namespace

SingleInstance::SingleInstance(QString socketPath, std::chrono::milliseconds connectLimit, QObject* parent)
    : QObject(parent), m_path(std::move(socketPath)), m_connectLimit(connectLimit), m_owner(::geteuid()),
      m_ownClock(std::make_unique<SystemClock>()), m_clock(m_ownClock.get())
{}

void SingleInstance::setIdleLimit(Clock& clock, std::chrono::milliseconds idleLimit)
{
    m_clock = &clock;
    m_idleLimit = idleLimit;
}

int SingleInstance::waitingConnections() const
{
    int open = 0;
    for (const auto& socket : m_waiting)
        open += socket && socket->state() == QLocalSocket::ConnectedState ? 1 : 0;
    return open;
}

QString SingleInstance::privateFolder(const QString& runtimeDir, const QString& home)
{
    if (isPrivateFolder(runtimeDir))
        return runtimeDir;
    if (home.isEmpty())
        return {};
    const QString cache = home + QStringLiteral("/.cache");
    const QString own = cache + QStringLiteral("/oru-server");
    QDir().mkpath(cache);
    ::mkdir(QFile::encodeName(own).constData(), 0700);
    // A folder of ours left with a wider mode is narrowed; anything else at that name is not used.
    struct stat status {};
    if (::lstat(QFile::encodeName(own).constData(), &status) == 0 && S_ISDIR(status.st_mode) &&
        status.st_uid == ::geteuid())
        ::chmod(QFile::encodeName(own).constData(), 0700);
    return isPrivateFolder(own) ? own : QString();
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketPathFor(const QString& folder, const QString& home)
{
    const QByteArray digest =
        QCryptographicHash::hash(home.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return folder + QStringLiteral("/oru-server-") + QString::fromLatin1(digest) + QStringLiteral(".sock");
}

QCoro::Task<bool> SingleInstance::claim()
{
    if (m_path.isEmpty()) {
        qWarning("shell: no private folder for the single-instance socket; running without one");
        co_return true;
    }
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
        const bool ours =
            socket.state() == QLocalSocket::ConnectedState && peerUser(socket.socketDescriptor()) == m_owner;
        if (socket.state() == QLocalSocket::ConnectedState && !ours)
            qWarning("shell: the single-instance socket is held by another user; listening instead");
        if (ours) {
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
        if (peerUser(socket->socketDescriptor()) != m_owner) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        adopt(socket);
    }
}

void SingleInstance::adopt(QLocalSocket* socket)
{
    const auto drop = [](QLocalSocket* s) {
        s->abort();
        s->deleteLater();
    };
    m_waiting.removeAll(QPointer<QLocalSocket>());
    while (m_waiting.size() >= kMaxWaiting) {
        if (QLocalSocket* oldest = m_waiting.takeFirst())
            drop(oldest);
    }
    m_waiting.append(socket);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // A peer that says nothing for the idle limit is let go, so nobody can hold connections open.
    auto* idle = new Timer(*m_clock, socket);
    idle->setSingleShot(true);
    idle->setInterval(m_idleLimit);
    connect(idle, &Timer::timeout, socket, [socket, drop] { drop(socket); });
    idle->start();
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, drop] {
        const QByteArray data = socket->read(kMaxRequestBytes + 1);
        if (data.contains('\n')) {
            socket->disconnectFromServer();
            emit showRequested();
        } else if (data.size() > kMaxRequestBytes) {
            drop(socket);
        }
    });
}

} // namespace oru::host
