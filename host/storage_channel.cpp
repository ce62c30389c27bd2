/*
 * Answers method calls with the clock's time zone id or by marking a path to be left out of
 * backups, giving one reply on each branch.
 */
#include "storage_channel.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/xattr.h>

namespace oru::host {

StorageChannel::StorageChannel(Clock& clock) : m_clock(clock) {}

// Returns an empty string on success, otherwise the system's error text, which handle sends back
// as exclude-failed.
QString StorageChannel::excludeFromBackup(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    static constexpr char kName[] = "user.xdg.robots.backup";
    static constexpr char kValue[] = "false";
    // The size drops the terminating zero, so five bytes are stored; flags of 0 create or replace
    // the attribute, so marking a path twice is no error.
    if (::setxattr(native.constData(), kName, kValue, sizeof(kValue) - 1, 0) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    return {};
}

void StorageChannel::handle(const MethodCall& call, const MethodReply& reply)
{
    if (call.method == QLatin1String("timeZone")) {
        reply.success(toStd(QString::fromUtf8(m_clock.timeZone().id())));
    } else if (call.method == QLatin1String("excludeFromBackup")) {
        // A path that yields no text becomes empty and gets the same bad-args reply.
        const QString path = textIfString(member(call.args, "path")).value_or(QString());
        if (path.isEmpty()) {
            reply.error(QStringLiteral("bad-args"), QStringLiteral("path is required"));
            return;
        }
        const QString failure = excludeFromBackup(path);
        if (!failure.isEmpty()) {
            reply.error(QStringLiteral("exclude-failed"), failure);
            return;
        }
        reply.success(true);
    } else {
        reply.notImplemented();
    }
}

} // namespace oru::host
