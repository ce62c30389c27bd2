// The real child-process, command-runner and opener seams, against small system programs.
#include "app/core/child_process.h"
#include "app/core/command_runner.h"
#include "app/core/desktop_opener.h"
#include "engine/timings.h"
#include "support/fake_clock.h"
#include "support/fake_xdg_open.h"
#include "support/private_bus.h"
#include "support/test_env.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QSignalSpy>
#include <csignal>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/types.h>
#include <unistd.h>

using namespace oru;
using namespace std::chrono_literals;

namespace {

// Holds PATH and nothing else, so a variable such as HOME can reach a child only if the launcher
// adds it.
QProcessEnvironment bareEnvironment()
{
    QProcessEnvironment env;
    env.insert("PATH", "/usr/bin:/bin");
    return env;
}

// QSignalSpy::wait() runs the event loop, so the exit can be noticed and signalled meanwhile. It
// gives up after 10 s, which keeps a child that never ends from hanging the test.
std::optional<int> waitForExit(ChildProcess& child)
{
    QSignalSpy exited(&child, &ChildProcess::exited);
    if (!child.hasExited() || exited.isEmpty())
        exited.wait(10000);
    return child.exitCode();
}

// Exit codes run from 0 to 255, so a negative number can only stand for a signal: `exit 3` gives
// 3, and SIGTERM, which is 15, gives -15.
TEST(SpawnChildLauncher, ReportsTheExitStatusOrTheNegatedSignal)
{
    SpawnChildLauncher launcher;
    auto exits = launcher.start("/bin/sh", {"-c", "exit 3"}, bareEnvironment());
    ASSERT_TRUE(exits.child) << exits.error.toStdString();
    EXPECT_EQ(waitForExit(*exits.child), 3);

    // Thirty seconds outlast the 10 s of waitForExit(), so an exit seen in time is the work of
    // terminate(), not sleep's own end.
    auto sleeper = launcher.start("/bin/sleep", {"30"}, bareEnvironment());
    ASSERT_TRUE(sleeper.child);
    sleeper.child->terminate();
    EXPECT_EQ(waitForExit(*sleeper.child), -SIGTERM);
    sleeper.child->kill(); // after the exit: nothing is signalled
}

TEST(SpawnChildLauncher, GivesTheChildExactlyItsEnvironment)
{
    SpawnChildLauncher launcher;
    QProcessEnvironment env = bareEnvironment();
    env.insert("ORU_PROBE", "yes");
    // The shell reports through its exit code: 0 needs ORU_PROBE to have arrived and HOME to be
    // unset or empty.
    auto child = launcher.start("/bin/sh", {"-c", "test \"$ORU_PROBE\" = yes && test -z \"$HOME\""}, env);
    ASSERT_TRUE(child.child);
    EXPECT_EQ(waitForExit(*child.child), 0);
}

TEST(SpawnChildLauncher, AMissingProgramIsAFailedStart)
{
    SpawnChildLauncher launcher;
    auto start = launcher.start("/nonexistent/oru-server", {}, bareEnvironment());
    // A failed start is told by a null `child` with the reason in `error`, so callers must test
    // `child` before using it.
    EXPECT_FALSE(start.child);
    EXPECT_FALSE(start.error.isEmpty());
}

TEST(SpawnChildLauncher, DroppingTheObjectLeavesTheProgramRunning)
{
    SpawnChildLauncher launcher;
    auto start = launcher.start("/bin/sleep", {"30"}, bareEnvironment());
    ASSERT_TRUE(start.child);
    // Copied now, because after reset() there is no object left to ask.
    const pid_t pid = pid_t(start.child->pid());
    start.child.reset();
    // Runs whatever the destruction may have queued, so that a late kill would show in the next
    // check.
    QCoreApplication::processEvents();
    // Signal 0 sends nothing and only asks whether the pid exists. A zombie still counts as
    // existing, so the wait further down ends only once the killed child has been reaped.
    EXPECT_EQ(::kill(pid, 0), 0) << "the server outlives the object that started it";
    ::kill(pid, SIGKILL);
    // The abandoned child is still reaped: no zombie stays behind.
    EXPECT_TRUE(QTest::qWaitFor([pid] { return ::kill(pid, 0) != 0; }, 10000));
}

TEST(ProcessCommandRunner, RunsWithAnArgumentListAndCollectsOutput)
{
    SystemClock clock;
    ProcessCommandRunner runner(clock);
    // A shell metacharacter in an argument is just text.
    const auto result = oru::test::await(runner.run("echo", {"a;b", "$(id)"}, 10s));
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->succeeded());
    // echo puts one blank between its two arguments. A shell would have ended the command at the
    // semicolon and replaced $(id) with that program's output.
    EXPECT_EQ(result->standardOutput, "a;b $(id)\n");
}

TEST(ProcessCommandRunner, AMissingProgramDoesNotStart)
{
    SystemClock clock;
    ProcessCommandRunner runner(clock);
    const auto result = oru::test::await(runner.run("oru-no-such-program", {}, 10s));
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->started);
    EXPECT_FALSE(result->error.isEmpty());
}

TEST(ProcessCommandRunner, ARunPastItsLimitIsKilled)
{
    // The one-second limit runs on this clock and passes only with advance(); the kill and the
    // exit that follow take real time, hence the qWaitFor().
    oru::test::FakeClock clock;
    ProcessCommandRunner runner(clock);
    std::optional<CommandResult> result;
    // The lambda object is gone after this statement while the coroutine is still suspended, so it
    // takes parameters instead of captures. The references stay good because `runner` and `result`
    // belong to the test.
    [](ProcessCommandRunner& r, std::optional<CommandResult>& out) -> QCoro::Task<> {
        const QStringList args{QStringLiteral("30")};
        auto running = r.run(QStringLiteral("sleep"), args, std::chrono::seconds(1));
        out = co_await std::move(running);
    }(runner, result);
    EXPECT_FALSE(result);
    clock.advance(1s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
    EXPECT_TRUE(result->started);
    EXPECT_TRUE(result->timedOut);
    EXPECT_FALSE(result->succeeded());
}

// --- the desktop's opener ---------------------------------------------------------------------------------

using oru::test::FakeXdgOpen;

// A bus with nothing on it, not even a connection: no portal.
QDBusConnection noBus()
{
    // This constructor only looks a connection up by name; nothing registers this one, so the
    // result is not connected.
    return QDBusConnection(QStringLiteral("oru-no-bus"));
}

// Without a portal the address goes to xdg-open as its one argument (a folder as its path), and the exit
// status says whether it opened: anything but 0, or no xdg-open at all, is an address the desktop could not
// open.
TEST(DesktopOpener, XdgOpensExitStatusSaysWhetherTheAddressOpened)
{
    QTemporaryDir folder;
    struct Case {
        const char* name;
        QByteArray then; // empty: no xdg-open on PATH
        QUrl url;
        bool opened;
        QStringList arguments;
    };
    // The %20 shows that the address is handed over still encoded; decoded, it would hold a blank
    // and differ from the expected argument.
    const QUrl page(QStringLiteral("https://oru.example/terms?a=1&b=two%20words"));
    // In "killed" the script ends itself by a signal and so has no exit status of its own, which
    // must count as not opened, like the statuses 3 and 4.
    const Case cases[] = {
        {"opened", "exit 0", page, true, {page.toString(QUrl::FullyEncoded)}},
        {"no method available", "exit 3", page, false, {page.toString(QUrl::FullyEncoded)}},
        {"killed", "kill -9 $$", page, false, {page.toString(QUrl::FullyEncoded)}},
        {"a folder, as its path", "exit 0", QUrl::fromLocalFile(folder.path()), true, {folder.path()}},
        {"a folder nothing opens", "exit 4", QUrl::fromLocalFile(folder.path()), false, {folder.path()}},
        {"no xdg-open", "", page, false, {}},
    };
    oru::test::FakeClock clock;
    const Timings timings;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeXdgOpen xdgOpen(c.then);
        DesktopOpener opener(clock, timings, noBus());
        // Never on the fake clock: only the program's end answers.
        EXPECT_EQ(oru::test::await(opener.openUrl(c.url), 60s), std::optional<bool>(c.opened));
        EXPECT_EQ(xdgOpen.arguments(), c.arguments);
    }
    DesktopOpener opener(clock, timings, noBus());
    // Neither text gives a URL with a scheme, and the answer must be a plain false rather than no
    // answer.
    for (const char* nothing : {"", "no scheme"})
        EXPECT_EQ(oru::test::await(opener.openUrl(QUrl(QString::fromLatin1(nothing))), 60s),
                  std::optional<bool>(false));
}

// An xdg-open still running at the limit (waiting for the browser it started) is taken to have opened the
// address, and is left to run.
TEST(DesktopOpener, AnOpenerStillBusyAtTheLimitHasOpenedAndIsLeftRunning)
{
    // $$ is the shell's pid, and exec puts sleep in its place under the same pid, so the file
    // names the program that stays busy.
    FakeXdgOpen xdgOpen("echo $$ > \"$(dirname \"$0\")/pid\"\nexec sleep 600");
    oru::test::FakeClock clock;
    const Timings timings;
    DesktopOpener opener(clock, timings, noBus());
    std::optional<bool> opened;
    [](QCoro::Task<bool> opening, std::optional<bool>& out) -> QCoro::Task<> {
        out = co_await std::move(opening);
    }(opener.openUrl(QUrl(QStringLiteral("https://oru.example/"))), opened);
    QFile pidFile(xdgOpen.folder() + QStringLiteral("/pid"));
    // The shell creates the file before echo fills it, so existing is not enough: the size must be
    // above 0 too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pidFile.exists() && pidFile.size() > 0; }, 60000));
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const pid_t pid = pid_t(pidFile.readAll().trimmed().toLongLong());
    // An unreadable pid parses as 0, which kill() takes as the caller's own process group; the
    // test must stop here before it sends SIGKILL.
    ASSERT_GT(pid, 0);
    // Stops one millisecond short, so that the next advance() lands exactly on the limit.
    clock.advance(timings.openAnswerLimit - 1ms);
    QCoreApplication::processEvents();
    EXPECT_FALSE(opened) << "answered before the limit";
    clock.advance(1ms);
    // No wait stands in between: the answer must be there when advance() returns.
    EXPECT_EQ(opened, std::optional<bool>(true));
    EXPECT_EQ(::kill(pid, 0), 0) << "the program it started is left running";
    ::kill(pid, SIGKILL);
    EXPECT_TRUE(QTest::qWaitFor([pid] { return ::kill(pid, 0) != 0; }, 10000)) << "and reaped once it ends";
}

// The desktop portal's OpenURI on a bus of the test's own: it answers each call with its request's object,
// then says `response` there (0 opened, 2 failed), or refuses the call when it has no response.
class FakePortal final : public QDBusVirtualObject {
public:
    FakePortal(const QString& address, std::optional<uint> response)
        : m_bus(QDBusConnection::connectToBus(address, QStringLiteral("oru-fake-portal"))),
          m_response(response)
    {
        // The object is registered before the name, so whoever finds the service on the bus can
        // call it at once.
        m_bus.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), this);
        m_bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    // Qt keeps connections by name, and the test makes one portal after another under this one, so
    // each must give it up before the next connects.
    ~FakePortal() override { QDBusConnection::disconnectFromBus(QStringLiteral("oru-fake-portal")); }

    QStringList asked() const
    {
        std::lock_guard lock(m_mutex);
        return m_asked;
    }

    // Returning true means a reply has been sent here, be it an error or a request path; false
    // leaves the message to Qt as not handled.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != QLatin1String("org.freedesktop.portal.OpenURI") ||
            message.member() != QLatin1String("OpenURI"))
            return false;
        // OpenURI takes the parent window, the address and the options, in that order, hence the
        // indexes 2 here and 1 below.
        const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().value(2));
        {
            // Noted before the answer is chosen, so a refused call also shows up in asked().
            std::lock_guard lock(m_mutex);
            m_asked << message.arguments().value(1).toString();
        }
        if (!m_response) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                                     QStringLiteral("nothing opens it")));
            return true;
        }
        // Builds the path a caller can work out before it calls: sender ":1.42" becomes "1_42",
        // and with the token "t" the path ends in "/request/1_42/t".
        QString sender = message.service().mid(1);
        const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/") +
                                sender.replace(QLatin1Char('.'), QLatin1Char('_')) + QLatin1Char('/') +
                                options.value(QStringLiteral("handle_token")).toString();
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        // Follows the reply at once, so a caller that began to listen only after reading the reply
        // could miss it.
        QDBusMessage said = QDBusMessage::createSignal(
            request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        said << *m_response << QVariantMap();
        connection.send(said);
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

private:
    QDBusConnection m_bus;
    std::optional<uint> m_response;
    // Guards `m_asked`, which handleMessage() appends to and asked() copies; mutable, so that the
    // const asked() can lock it.
    mutable std::mutex m_mutex;
    QStringList m_asked;
};

// Where the session bus has a portal, a web or mail address goes to it and its answer says; a folder, a
// portal that refuses the call, or none on the bus, goes to xdg-open.
TEST(DesktopOpener, ThePortalOpensAddressesWhereThereIsOne)
{
    oru::test::PrivateBus bus;
    QString why;
    if (!bus.start(&why))
        GTEST_SKIP() << why.toStdString();
    // A connection apart from the portal's, so the calls cross the bus and the request path
    // carries the opener's own name.
    const QDBusConnection ours = QDBusConnection::connectToBus(bus.address(), QStringLiteral("oru-opener"));
    ASSERT_TRUE(ours.isConnected());
    QTemporaryDir folder;
    const QUrl page(QStringLiteral("https://oru.example/terms"));
    const QUrl mail(QStringLiteral("mailto:help@oru.example?subject=Hi"));
    struct Case {
        const char* name;
        bool portal;
        std::optional<uint> response; // none: the portal refuses the call
        QUrl url;
        bool opened;
        bool toPortal, toXdgOpen;
    };
    // Response 1 means the person dismissed the choice, which counts as opened; 2 counts as not
    // opened. Neither falls back to xdg-open, unlike a refused call.
    const Case cases[] = {
        {"the portal opened it", true, 0u, page, true, true, false},
        {"the portal opened a mail", true, 0u, mail, true, true, false},
        {"the portal could not", true, 2u, page, false, true, false},
        {"the person dismissed the portal's choice", true, 1u, page, true, true, false},
        {"the portal refused it: xdg-open", true, std::nullopt, page, true, true, true},
        {"no portal on the bus: xdg-open", false, 0u, page, true, false, true},
        {"a folder: xdg-open", true, 0u, QUrl::fromLocalFile(folder.path()), true, false, true},
    };
    // Never advanced, so no case can pass by reaching the limit, which would count as opened too.
    oru::test::FakeClock clock;
    const Timings timings;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeXdgOpen xdgOpen("exit 0");
        // Destroyed at the end of each case, so the case without a portal finds none left over
        // from those before it.
        std::unique_ptr<FakePortal> portal;
        if (c.portal)
            portal = std::make_unique<FakePortal>(bus.address(), c.response);
        DesktopOpener opener(clock, timings, ours);
        EXPECT_EQ(oru::test::await(opener.openUrl(c.url), 60s), std::optional<bool>(c.opened));
        // Comparing the whole list also catches an address sent to the portal twice.
        EXPECT_EQ(portal ? portal->asked() : QStringList(),
                  c.toPortal ? QStringList{c.url.toString(QUrl::FullyEncoded)} : QStringList());
        EXPECT_EQ(xdgOpen.ran(), c.toXdgOpen);
    }
    // Qt holds the connection under its name beyond the life of `ours`, so it has to be dropped by
    // name.
    QDBusConnection::disconnectFromBus(QStringLiteral("oru-opener"));
}

} // namespace
