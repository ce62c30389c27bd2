#include "backup_search.h"

#include "app/setup/backup_worker.h"
#include "engine/clock.h"
#include "engine/timings.h"

#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <algorithm>
#include <dirent.h>
#include <memory>
#include <mutex>
#include <pwd.h>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace oru {

namespace {

// The finds of one search, shared with its scanning threads. Closed when the search picks: a scan that ran
// over its limit may still be going, and what it adds after that is dropped.
class FindList {
public:
    void add(FoundBackup find)
    {
        std::lock_guard lock(m_mutex);
        if (!m_closed)
            m_finds.push_back(std::move(find));
    }
    std::vector<FoundBackup> close()
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        return std::move(m_finds);
    }

private:
    std::mutex m_mutex;
    std::vector<FoundBackup> m_finds;
    bool m_closed = false;
};

QByteArray joinPath(const QByteArray& folder, const std::string& name)
{
    QByteArray path = folder;
    if (!path.endsWith('/'))
        path += '/';
    path += QByteArray::fromStdString(name);
    return path;
}

// Entry names of a folder in byte order, without "." and "..", each with what the listing says it is.
// A failure part-way keeps what was listed so far.
std::vector<std::pair<std::string, unsigned char>> listFolder(const QByteArray& folder)
{
    std::vector<std::pair<std::string, unsigned char>> entries;
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return entries;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        entries.emplace_back(name, entry->d_type);
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end());
    return entries;
}

QDateTime modificationTime(const struct stat& status)
{
    const qint64 ms = qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1'000'000;
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
}

// Runs on a scanning thread. Candidates are read one after the other, in name order, so that of two finds
// with the same date the earlier name wins every time.
void scanFolder(const QString& folder, const QTimeZone& zone, const std::function<void(const QString&)>& step,
                FindList& finds)
{
    if (step)
        step(folder);
    if (folder.isEmpty())
        return; // not "the current folder"
    const QString base = QDir(folder).absolutePath();
    const QByteArray native = QFile::encodeName(base);
    for (const auto& [name, type] : listFolder(native)) {
        const QByteArray path = joinPath(native, name);
        const QString shown = QFile::decodeName(path);
        if (!shown.toLower().endsWith(QLatin1String(".obx")))
            continue;
        // stat follows links, so a link to a file counts as that file; FIFOs, devices and folders are skipped
        // and never opened. A file that the listing names but whose status can't be read still counts, dated
        // at the epoch.
        struct stat status {};
        QDateTime modified;
        if (::stat(path.constData(), &status) == 0) {
            if (!S_ISREG(status.st_mode))
                continue;
            modified = modificationTime(status);
        } else if (type == DT_REG) {
            modified = QDateTime::fromMSecsSinceEpoch(0, QTimeZone::utc());
        } else {
            continue;
        }
        if (step)
            step(shown);
        finds.add(FoundBackup{shown, modified, ObxHeader::readFileNow(shown, zone)});
    }
}

// Waits for `future` at most `limit` on `clock`; true when it finished in time.
QCoro::Task<bool> finishedWithin(QFuture<void> future, Clock& clock, std::chrono::milliseconds limit)
{
    if (future.isFinished())
        co_return true;
    auto timer = std::make_unique<Timer>(clock);
    timer->setSingleShot(true);
    Timer* wake = timer.get();
    QFutureWatcher<void> watcher;
    // The timer's timeout is the one signal awaited: a finished scan fires it early.
    QObject::connect(&watcher, &QFutureWatcherBase::finished, wake, [wake] {
        if (wake->isActive()) {
            wake->stop();
            emit wake->timeout();
        }
    });
    watcher.setFuture(future);
    timer->start(limit);
    auto woken = qCoro(wake, &Timer::timeout);
    co_await std::move(woken);
    co_return future.isFinished();
}

QString userName()
{
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        return QFile::decodeName(found->pw_name);
    return qEnvironmentVariable("USER");
}

} // namespace

// Lives here with the rest of the thread work: backup_header.cpp is also built into the fuzz target, and
// clang-14 cannot instrument coroutines for fuzzing.
QCoro::Task<std::optional<ObxHeader>> ObxHeader::readFile(QString path, QTimeZone localZone)
{
    QFuture<std::optional<ObxHeader>> future = backup_detail::runDetached([path, localZone] {
        // A zone object of its own where the id allows: the caller's stays with the GUI thread.
        const QTimeZone own(localZone.id());
        return readFileNow(path, own.isValid() ? own : localZone);
    });
    auto finished = qCoro(future).waitForFinished();
    co_return co_await std::move(finished);
}

QStringList removableMediaRoots()
{
    const QString user = userName();
    if (user.isEmpty() || user.contains(QLatin1Char('/')))
        return {};
    return {QStringLiteral("/media/") + user, QStringLiteral("/run/media/") + user};
}

QStringList backupSearchFolders(const QStringList& volumeRoots)
{
    QStringList folders;
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty()) {
        folders << home + QStringLiteral("/Downloads") << home + QStringLiteral("/Desktop");
    }
    for (const QString& root : volumeRoots) {
        const QByteArray native = QFile::encodeName(root);
        for (const auto& [name, type] : listFolder(native)) {
            const QByteArray path = joinPath(native, name);
            bool isFolder = type == DT_DIR;
            // Links to folders count; an entry of unknown kind is looked at. A mount point lists as a folder,
            // so a hung volume is not touched here.
            if (type == DT_LNK || type == DT_UNKNOWN) {
                struct stat status {};
                isFolder = ::stat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode);
            }
            if (isFolder)
                folders << QFile::decodeName(path);
        }
    }
    return folders;
}

QCoro::Task<std::optional<FoundBackup>> findNewestBackup(Clock& clock, const Timings& timings,
                                                         BackupSearchOptions options)
{
    // Everything taken from the arguments before the first wait.
    const std::chrono::milliseconds limit = options.perFolder.value_or(timings.backupSearchPerFolder);
    const QStringList folders = options.folders ? *options.folders : backupSearchFolders();
    const QByteArray zoneId = clock.timeZone().id();
    const QTimeZone fallbackZone = clock.timeZone();
    auto finds = std::make_shared<FindList>();

    for (const QString& folder : folders) {
        QFuture<void> scan =
            backup_detail::runDetached([folder, zoneId, fallbackZone, finds, step = options.scanStep] {
                const QTimeZone own(zoneId);
                scanFolder(folder, own.isValid() ? own : fallbackZone, step, *finds);
            });
        auto wait = finishedWithin(scan, clock, limit);
        co_await std::move(wait);
    }
    std::vector<FoundBackup> found = finds->close();
    if (options.readableOnly)
        std::erase_if(found, [](const FoundBackup& find) { return !find.header; });
    co_return pickNewestBackup(found);
}

std::optional<FoundBackup> pickNewestBackup(const std::vector<FoundBackup>& finds)
{
    const auto dateOf = [](const FoundBackup& find) {
        return find.header && find.header->createdAt ? *find.header->createdAt : find.modified;
    };
    std::optional<FoundBackup> best;
    for (const FoundBackup& find : finds) {
        if (!best || dateOf(find) > dateOf(*best))
            best = find;
    }
    return best;
}

} // namespace oru
