#pragma once

#include <QFile>
#include <QString>
#include <memory>

namespace oru {

// Opens a file whose content decides what we trust or start: never through a symlink at its name, never
// blocking on a FIFO, and only when it is a regular file (with `privateToUs`, also ours and writable by
// nobody else). Nothing otherwise.
std::unique_ptr<QFile> openRegularFile(const QString& path, bool privateToUs = false);

} // namespace oru
