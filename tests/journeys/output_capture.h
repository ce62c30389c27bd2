#pragma once

#include <QByteArray>
#include <QFile>

namespace oru::test {

// Sends everything this process and its children print on stdout and stderr into `path` while it lives,
// so a journey can search what was printed; on the way out the text goes to the real stderr. The file
// stays, so a journey that crashed can still be read.
class OutputCapture {
public:
    explicit OutputCapture(const QString& path);
    ~OutputCapture();
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    QByteArray text();

private:
    QFile m_file;
    int m_savedOut = -1;
    int m_savedErr = -1;
};

} // namespace oru::test
