#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace oru::test {

// A real freedesktop notification daemon (dunst) for the journeys: a private session bus of their own and
// a virtual display for it to draw on. It is started before the first journey, so the program's first
// look at the session bus already finds it; the bus's address goes into this process's environment.
class NoticeDaemon {
public:
    static NoticeDaemon& instance();

    void start();
    void stop();
    bool running() const { return m_running; }
    // Why it is not running (a program missing, say).
    QString why() const { return m_why; }
    // What the daemon was asked to show, oldest first: application name, title and text of each.
    QList<QStringList> shown() const;
    // Clicks the newest notice shown, as a person would: the daemon performs its default action.
    bool clickNewest();
    // Its own processes (bus, display, daemon), which belong to the journeys, not to the program.
    QList<qint64> pids() const;

private:
    std::unique_ptr<QProcess> launch(const QString& program, const QStringList& arguments,
                                     const QProcessEnvironment& environment);
    static QString firstLine(QProcess& process);

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_bus;
    std::unique_ptr<QProcess> m_display;
    std::unique_ptr<QProcess> m_daemon;
    QString m_address;
    bool m_running = false;
    QString m_why = QStringLiteral("not started");
};

} // namespace oru::test
