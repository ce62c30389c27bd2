/*
 * Decides from lsblk's JSON device tree whether the block device that holds a folder is encrypted.
 * checkHomeEncryption runs the command and hands its output to diskEncryptionOf, which resolves
 * the folder's path and lets walk search the tree. walk carries encryption down from parent to
 * child and leaves the deepest matching mount point in a shared Best, from which the verdict is
 * taken.
 */
#include "disk_encryption.h"

#include "app/core/command_runner.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace oru {

namespace {

bool holds(const QString& mountPoint, const QString& path)
{
    if (mountPoint.isEmpty() || !mountPoint.startsWith(QLatin1Char('/')))
        return false; // "[SWAP]" and the like
    if (mountPoint == QStringLiteral("/"))
        return true;
    // The added slash keeps sibling names apart: /home holds /home/user but not /homework.
    return path == mountPoint || path.startsWith(mountPoint + QLatin1Char('/'));
}

QStringList mountPointsOf(const QJsonObject& device)
{
    QStringList points;
    // An unmounted device lists null here, which is no string and is left out.
    for (const QJsonValue& p : device.value(QStringLiteral("mountpoints")).toArray())
        if (p.isString())
            points << p.toString();
    return points;
}

struct Best {
    int depth = -1; // length of the mount point that holds the path
    bool encrypted = false;
};

void walk(const QJsonArray& devices, const QString& path, bool chainEncrypted, Best& best)
{
    for (const QJsonValue& value : devices) {
        const QJsonObject device = value.toObject();
        const bool encrypted =
            chainEncrypted || device.value(QStringLiteral("type")).toString() == QStringLiteral("crypt");
        for (const QString& point : mountPointsOf(device)) {
            // Strictly longer wins, so for /home/user a device at /home (5) beats one at / (1) in
            // whatever order they come; at equal length the first one visited stays.
            if (holds(point, path) && int(point.size()) > best.depth) {
                best.depth = int(point.size());
                best.encrypted = encrypted;
            }
        }
        walk(device.value(QStringLiteral("children")).toArray(), path, encrypted, best);
    }
}

} // namespace

DiskEncryption diskEncryptionOf(const QByteArray& lsblkJson, const QString& home)
{
    if (home.isEmpty())
        return DiskEncryption::unknown;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(lsblkJson, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return DiskEncryption::unknown;
    const QFileInfo info(home);
    // Links are followed, so a home linked to another volume is judged by where it really lies.
    // canonicalFilePath() is empty for a missing path, hence the plain clean-up in that case.
    const QString path = info.exists() ? info.canonicalFilePath() : QDir::cleanPath(home);
    Best best;
    walk(doc.object().value(QStringLiteral("blockdevices")).toArray(), path, false, best);
    if (best.depth < 0)
        return DiskEncryption::unknown;
    return best.encrypted ? DiskEncryption::on : DiskEncryption::off;
}

QCoro::Task<DiskEncryption> checkHomeEncryption(CommandRunner& commands, QString home,
                                                std::chrono::milliseconds limit)
{
    auto running = commands.run(
        QStringLiteral("lsblk"),
        {QStringLiteral("--json"), QStringLiteral("--output"), QStringLiteral("NAME,TYPE,MOUNTPOINTS")},
        limit);
    const CommandResult result = co_await std::move(running);
    if (!result.succeeded())
        co_return DiskEncryption::unknown;
    co_return diskEncryptionOf(result.standardOutput, home);
}

} // namespace oru
