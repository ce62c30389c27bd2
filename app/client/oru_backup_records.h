#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace oru {

// What a restore of an encrypted backup gave.
struct OruRestoreResult {
    bool ok = false;
    QString message;                  // the sentence to show
    std::optional<QString> createdAt; // the backup's creation time as the server reports it, on success only
    bool mayStillRun = false;         // we stopped waiting; the server may still be restoring
};

// An encrypted export: on success `bytes` holds the file and `message` is "ok"; on failure no bytes and the
// sentence to show.
struct ExportResult {
    std::optional<QByteArray> bytes;
    QString message;
    bool ok = false;
};

} // namespace oru
