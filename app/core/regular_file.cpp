/*
 * Opens first and then checks the open descriptor rather than the path, so a file swapped in
 * between cannot pass for the one checked.
 */
#include "regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace oru {

std::unique_ptr<QFile> openRegularFile(const QString& path, bool privateToUs)
{
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty())
        return nullptr;
    // Without O_NONBLOCK, opening a FIFO that has no writer would wait here, before fstat could
    // reject it.
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return nullptr;
    struct stat status {};
    const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    // Mode 0644 passes; 0664 fails.
    const bool ours = status.st_uid == ::geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    if (!regular || (privateToUs && !ours)) {
        ::close(fd);
        return nullptr;
    }
    auto file = std::make_unique<QFile>();
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    return file;
}

} // namespace oru
