#pragma once

#include <QByteArray>
#include <QString>
#include <sys/types.h>

namespace oru {

// Writes `bytes` to a new file next to `path` and renames it over the name itself. Whatever stood at the
// name goes: a symlink planted there is replaced, never followed, so its target is never written. False
// (with `error` for the log) when the folder can't take the file; the name is then left as it was.
bool replaceFile(const QString& path, const QByteArray& bytes, QString* error, mode_t mode = 0644);

} // namespace oru
