#pragma once

#include <QByteArray>
#include <QTemporaryFile>

namespace oru::test {

// Sends everything this process and its children print on stdout and stderr into a file while it lives,
// so a journey can search what was printed; on the way out the text goes to the real stderr.
class OutputCapture {
public:
    OutputCapture();
    ~OutputCapture();
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    QByteArray text();

private:
    QTemporaryFile m_file;
    int m_savedOut = -1;
    int m_savedErr = -1;
};

} // namespace oru::test
