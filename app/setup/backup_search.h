#pragma once

#include "app/setup/backup_header.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace oru {

class Clock;
struct Timings;

// One backup file found on disk.
struct FoundBackup {
    QString path;                    // absolute
    QDateTime modified;              // the file's last modification, UTC
    std::optional<ObxHeader> header; // absent when the header can't be read

    QString fileName() const { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }
};

// Where removable volumes appear here: /media/<user> and /run/media/<user>.
QStringList removableMediaRoots();

// The folders to search, in order: $HOME/Downloads and $HOME/Desktop when HOME is set and not empty, then
// every folder (or link to one) directly under each of `volumeRoots`, each root's entries in name order.
QStringList backupSearchFolders(const QStringList& volumeRoots = removableMediaRoots());

struct BackupSearchOptions {
    std::optional<QStringList> folders;                 // default: backupSearchFolders()
    std::optional<std::chrono::milliseconds> perFolder; // default: Timings::backupSearchPerFolder
    // Called on the scanning thread with a folder before it is listed and with each candidate file before
    // it is read. Tests hold a scan here to stand in for a slow volume.
    std::function<void(const QString& path)> scanStep;
    // Leaves out files whose header doesn't read, so a newer broken file never hides an older good one.
    bool readableOnly = false;
};

// Scans each folder (not its sub-folders) for *.obx files off the GUI thread, one folder after the other,
// giving each at most its time limit, and picks the newest. A folder cut off keeps what it found in time;
// whatever it finds later is dropped. `clock` must outlive the search.
QCoro::Task<std::optional<FoundBackup>> findNewestBackup(Clock& clock, const Timings& timings,
                                                         BackupSearchOptions options = {});

// The newest by the header's date, else the file's modification time; of equal dates the earlier find wins.
std::optional<FoundBackup> pickNewestBackup(const std::vector<FoundBackup>& finds);

} // namespace oru
