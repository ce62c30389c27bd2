/*
 * Points descriptors 1 and 2 themselves at the file, so text from stdio, direct writes and child
 * processes all lands there, then restores the saved ones and replays the text.
 */
#include "output_capture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace oru::test {

OutputCapture::OutputCapture(const QString& path) : m_file(path)
{
    QDir().mkpath(QFileInfo(path).path());
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    // Text buffered earlier belongs to the old streams; flushed after the switch, it would land in
    // the file.
    std::fflush(stdout);
    std::fflush(stderr);
    m_savedOut = ::dup(STDOUT_FILENO);
    m_savedErr = ::dup(STDERR_FILENO);
    // Both streams share one open file, so their lines interleave as they were written.
    ::dup2(m_file.handle(), STDOUT_FILENO);
    ::dup2(m_file.handle(), STDERR_FILENO);
}

OutputCapture::~OutputCapture()
{
    if (m_savedOut < 0)
        return;
    const QByteArray captured = text();
    ::dup2(m_savedOut, STDOUT_FILENO);
    ::dup2(m_savedErr, STDERR_FILENO);
    ::close(m_savedOut);
    ::close(m_savedErr);
    if (!captured.isEmpty()) {
        [[maybe_unused]] const ssize_t written =
            ::write(STDERR_FILENO, captured.constData(), captured.size());
    }
}

QByteArray OutputCapture::text()
{
    std::fflush(stdout);
    std::fflush(stderr);
    // A second handle reads from the start without moving the offset the streams write at.
    QFile again(m_file.fileName());
    return again.open(QIODevice::ReadOnly) ? again.readAll() : QByteArray();
}

} // namespace oru::test
