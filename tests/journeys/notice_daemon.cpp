/*
 * Runs a real dunst for the journeys on a session bus and virtual X display of its own, and reads
 * back what it showed. A googletest environment starts it before the first test and stops it after
 * the last. Starting goes bus, display, dunst, because each address read from a child's output
 * goes into the environment of the next step. A failed start leaves m_running false and the reason
 * in m_why rather than failing a test. Shown notices come back through a file that a script run by
 * dunst appends to.
 */
#include "notice_daemon.h"

#include "support/private_bus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/prctl.h>

namespace oru::test {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");

// False on a failed open, a short write or a failed permission change, so start() never launches a
// program on a half-written file.
bool writeFile(const QString& path, const QByteArray& content, QFileDevice::Permissions permissions)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return false;
    file.close();
    return file.setPermissions(permissions);
}

class NoticeDaemonEnvironment final : public ::testing::Environment {
public:
    void SetUp() override { NoticeDaemon::instance().start(); }
    void TearDown() override { NoticeDaemon::instance().stop(); }
};

// Only the side effect counts: registration happens during static initialisation, before the tests
// run, and googletest then owns and deletes the environment.
[[maybe_unused]] const auto* const kRegistered =
    ::testing::AddGlobalTestEnvironment(new NoticeDaemonEnvironment);

} // namespace

NoticeDaemon& NoticeDaemon::instance()
{
    static NoticeDaemon daemon;
    return daemon;
}

std::unique_ptr<QProcess> NoticeDaemon::launch(const QString& program, const QStringList& arguments,
                                               const QProcessEnvironment& environment)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    // Errors go to a log named after the program, such as dunst.log, which keeps standard output
    // free for the one line firstLine() reads.
    process->setStandardErrorFile(m_dir.filePath(QFileInfo(program).fileName() + QStringLiteral(".log")));
    // Nothing of ours outlives the journeys, even when they end in a crash.
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process->start(program, arguments);
    return process;
}

// Waits up to 10 seconds in all for a whole line, and gives up early when the process ends. An
// empty result means nothing came, which start() takes as failure.
QString NoticeDaemon::firstLine(QProcess& process)
{
    const QDeadlineTimer deadline(10000);
    while (!process.canReadLine() && !deadline.hasExpired() && process.state() != QProcess::NotRunning)
        process.waitForReadyRead(int(deadline.remainingTime()));
    return QString::fromLocal8Bit(process.readLine()).trimmed();
}

void NoticeDaemon::start()
{
    // All four are looked up before anything is launched, dunstctl too, though only clickNewest()
    // needs it.
    for (const char* program : {"dbus-daemon", "Xvfb", "dunst", "dunstctl"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) {
            m_why = QString::fromLatin1(program) + QStringLiteral(" is not installed (scripts/setup.sh)");
            return;
        }
    }
    const QString seen = m_dir.filePath(QStringLiteral("shown.tsv"));
    // dunst runs this for every notice it shows, with the application's name, the title and the text.
    const QByteArray record =
        "#!/bin/sh\nprintf '%s\\t%s\\t%s\\n' \"$1\" \"$2\" \"$3\" >> '" + QFile::encodeName(seen) + "'\n";
    const QByteArray config = "[global]\n    font = DejaVu Sans 10\n[record]\n    summary = \"*\"\n"
                              "    script = " +
                              QFile::encodeName(m_dir.filePath(QStringLiteral("record.sh"))) + "\n";
    if (!m_dir.isValid() ||
        !writeFile(m_dir.filePath(QStringLiteral("bus.conf")), kPrivateBusConfig,
                   QFile::ReadOwner | QFile::WriteOwner) ||
        !writeFile(m_dir.filePath(QStringLiteral("record.sh")), record,
                   QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) ||
        !writeFile(m_dir.filePath(QStringLiteral("dunstrc")), config, QFile::ReadOwner | QFile::WriteOwner)) {
        m_why = QStringLiteral("its files could not be written");
        return;
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With --nofork the bus stays our direct child, so its process id, the stop signals and the
    // death signal all reach the daemon itself.
    m_bus = launch(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + m_dir.filePath(QStringLiteral("bus.conf")),
                    QStringLiteral("--nofork"), QStringLiteral("--print-address=1")},
                   environment);
    m_address = firstLine(*m_bus);
    // Xvfb picks a free display number and writes it to descriptor 1; a line "99" becomes DISPLAY
    // ":99" below.
    m_display = launch(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("1280x800x24")},
                       environment);
    const QString display = firstLine(*m_display);
    if (m_address.isEmpty() || display.isEmpty()) {
        m_why = QStringLiteral("no bus or no display came up");
        stop();
        return;
    }
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    environment.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + display);
    m_daemon = launch(QStringLiteral("dunst"),
                      {QStringLiteral("-config"), m_dir.filePath(QStringLiteral("dunstrc"))}, environment);
    // Before the program first looks for the session bus: it finds this one.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toLocal8Bit());
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    // A launched dunst is not yet ready: it can take notices once it owns the service name.
    // Without a bus connection this is false at once, with no wait.
    m_running = bus && QTest::qWaitFor([bus] { return bus->isServiceRegistered(kService).value(); }, 10000);
    if (!m_running) {
        m_why = QStringLiteral("dunst never took ") + kService;
        stop();
    }
}

void NoticeDaemon::stop()
{
    m_running = false;
    // The reverse of the starting order, so dunst goes before the display and bus it uses. Each
    // gets 3 seconds to end by itself before it is killed. The reset makes a second call harmless,
    // as when TearDown follows a failed start.
    for (std::unique_ptr<QProcess>* process : {&m_daemon, &m_display, &m_bus}) {
        if (*process && (*process)->state() != QProcess::NotRunning) {
            (*process)->terminate();
            if (!(*process)->waitForFinished(3000)) {
                (*process)->kill();
                (*process)->waitForFinished(3000);
            }
        }
        process->reset();
    }
}

QList<QStringList> NoticeDaemon::shown() const
{
    QList<QStringList> out;
    QFile file(m_dir.filePath(QStringLiteral("shown.tsv")));
    // The file first appears with the first notice, so until then the list is empty.
    if (!file.open(QIODevice::ReadOnly))
        return out;
    // One entry per line, as application, title and text; an empty text still gives a third, empty
    // field. The final newline leaves an empty piece, which is skipped.
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.isEmpty())
            out << QString::fromUtf8(line).split(QLatin1Char('\t'));
    return out;
}

QList<qint64> NoticeDaemon::pids() const
{
    QList<qint64> out;
    for (const std::unique_ptr<QProcess>* process : {&m_daemon, &m_display, &m_bus})
        if (*process && (*process)->processId() > 0)
            out << (*process)->processId();
    return out;
}

// True means dunstctl exited with 0 within 10 seconds, not that the program has already handled
// the click.
bool NoticeDaemon::clickNewest()
{
    if (!m_running)
        return false;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    QProcess control;
    control.setProcessEnvironment(environment);
    control.start(QStringLiteral("dunstctl"), {QStringLiteral("action"), QStringLiteral("0")});
    return control.waitForFinished(10000) && control.exitStatus() == QProcess::NormalExit &&
           control.exitCode() == 0;
}

} // namespace oru::test
