#pragma once

#include "engine/value.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace oru {

// The pieces of the encrypted export that need no page: the file's suggested name, the Nook folders the
// file leaves out, the password prompt and the write.

// "oru-backup-20250303-0905.obx" for 09:05 on 3 March 2025, local time.
QString exportFileName(const QDateTime& local);

// A Nook's own folder: files added from phones, which the backup file does not hold.
struct OwnFolder {
    qint64 files = 0;
    QString nook;
    QString path;
};

// Every own folder with at least one file, in listing order; anything unreadable is skipped.
QList<OwnFolder> ownFolders(const std::optional<Value>& listing);
QString ownFolderTitle(const OwnFolder& folder);
QString ownFolderBody(const OwnFolder& folder);

// Asks for the password over the window of `context`; nothing when cancelled, dismissed or left empty.
QCoro::Task<std::optional<QString>> askExportPassword(QWidget* context);

// Writes the file beside `path` and renames it over the name, so an older file of that name survives a
// failed write.
bool writeExportFile(const QString& path, const QByteArray& bytes);
// The same on a thread of its own, so the window stays live while a large backup is written and flushed.
QCoro::Task<bool> writeExportFileAside(QString path, QByteArray bytes);

} // namespace oru
