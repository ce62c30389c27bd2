#pragma once

// A desktop opener of the test's own making: `xdg-open` first on PATH while the object lives. It writes the
// arguments it was given, one a line, and then runs what the test says (`exit 3`, `exit 0`, ...).

#include "app/core/opener.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

namespace oru::test {

class FakeXdgOpen {
public:
    // `then`: shell lines run after the arguments are written; none: no xdg-open on PATH at all.
    explicit FakeXdgOpen(const QByteArray& then) : m_path(qgetenv("PATH"))
    {
        if (!then.isEmpty()) {
            QFile script(m_dir.filePath(QStringLiteral("xdg-open")));
            if (script.open(QIODevice::WriteOnly))
                script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + QFile::encodeName(argumentsFile()) +
                             ".part\"\nmv \"" + QFile::encodeName(argumentsFile()) + ".part\" \"" +
                             QFile::encodeName(argumentsFile()) + "\"\n" + then + "\n");
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            qputenv("PATH", QFile::encodeName(m_dir.path()) + ":" + m_path);
        } else {
            qputenv("PATH", QFile::encodeName(m_dir.path()));
        }
    }
    ~FakeXdgOpen() { qputenv("PATH", m_path); }
    FakeXdgOpen(const FakeXdgOpen&) = delete;
    FakeXdgOpen& operator=(const FakeXdgOpen&) = delete;

    // What it was run with; nothing while it has not run.
    QStringList arguments() const
    {
        QFile file(argumentsFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'));
        lines.removeLast(); // after the last line's end
        return lines;
    }
    bool ran() const { return QFile::exists(argumentsFile()); }
    QString folder() const { return m_dir.path(); }

private:
    QString argumentsFile() const { return m_dir.filePath(QStringLiteral("arguments")); }

    QTemporaryDir m_dir;
    QByteArray m_path;
};

// Passes every open on to `inner` and counts the answers: once the count moves, whoever awaited the open has
// run on (its continuation runs inside the answer).
class AnswerCounter final : public Opener {
public:
    explicit AnswerCounter(Opener& inner) : m_inner(inner) {}
    QCoro::Task<bool> openUrl(QUrl url) override { return counted(m_inner.openUrl(std::move(url)), this); }
    int answers = 0;

private:
    static QCoro::Task<bool> counted(QCoro::Task<bool> opening, AnswerCounter* counter)
    {
        const bool opened = co_await std::move(opening);
        ++counter->answers;
        co_return opened;
    }
    Opener& m_inner;
};

} // namespace oru::test
