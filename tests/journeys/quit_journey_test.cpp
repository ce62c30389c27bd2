// Quitting from the quick menu: the person confirms in the main window, the server is stopped, and only
// then does the process end; nothing of ours is left running.
#include "app/core/desktop_state.h"
#include "host/main_window.h"
#include "host/shell_host.h"
#include "journey_fixture.h"
#include "notice_daemon.h"

#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <csignal>
#include <unistd.h>

namespace oru::test {
namespace {

// Children of this process that are still running (zombies count as gone).
QList<qint64> runningChildren()
{
    QList<qint64> out;
    const QString self = QString::number(::getpid());
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.value(1) == self.toLatin1() && fields.value(0) != "Z" &&
            !NoticeDaemon::instance().pids().contains(pid))
            out << pid;
    }
    return out;
}

bool portAnswers(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    return socket.waitForConnected(1000);
}

TEST_F(JourneyTest, QuitStopsTheServerBeforeTheProcessEnds)
{
    journey = QStringLiteral("quit");
    startApp(QStringLiteral("household"));
    signIn();
    const qint64 pid = serverPid();
    ASSERT_GT(pid, 0);

    openQuickMenu();
    ASSERT_TRUE(click(QStringLiteral("Quit Oru Server")));
    ASSERT_TRUE(waitShows(QStringLiteral("Quit Oru Server?"), shell().mainWindow()))
        << "asked in the main window";
    EXPECT_TRUE(exits.codes.empty()) << "nothing ends before the person says so";
    EXPECT_TRUE(portAnswers(port));
    shoot(QStringLiteral("confirm"));

    // When the host ends the process the server must already be gone and its address silent.
    std::optional<bool> serverAtExit;
    std::optional<bool> addressAtExit;
    QList<qint64> childrenAtExit;
    exits.onExit = [&] {
        serverAtExit = processRunning(pid);
        addressAtExit = portAnswers(port);
        childrenAtExit = runningChildren();
    };
    ASSERT_TRUE(click(QStringLiteral("Stop server and quit")));
    EXPECT_TRUE(waitShows(QStringLiteral("Stopping the server"), shell().mainWindow(), 5000));
    shoot(QStringLiteral("stopping"));
    ASSERT_TRUE(waitFor([this] { return !exits.codes.empty(); }, 45000)) << "the process never ended";
    exits.onExit = nullptr;
    EXPECT_EQ(exits.codes, std::vector<int>{0});
    EXPECT_EQ(serverAtExit, false) << "the server outlived the app";
    EXPECT_EQ(addressAtExit, false) << "something still answers on the address";
    EXPECT_TRUE(childrenAtExit.isEmpty()) << "left running: " << childrenAtExit.size();

    expectNothingSecretLeaked();
}

} // namespace
} // namespace oru::test
