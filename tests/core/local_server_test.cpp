/*
 * Tests LocalServer without real processes: a fake launcher hands out fake children, a recorder
 * answers external commands, and a fake clock replaces waiting. The first two tests cover the
 * static helpers that pick process ids from a listing and cut down an environment. The fixture
 * tests take a server through starting, replacing and stopping its child, where a stop first
 * removes the child from the server with takeHeldChild and then passes it to stopChild.
 */
#include "app/core/command_runner.h"
#include "app/core/local_server.h"
#include "core_fakes.h"
#include "engine/timings.h"
#include "support/fake_clock.h"
#include "support/test_env.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace oru;
using namespace std::chrono_literals;
using oru::test::FakeChild;
using oru::test::FakeChildLauncher;
using oru::test::FakeClock;

namespace {

TEST(OrphanServerPids, TakesLoopbackListenersAndOurServerOnEveryAddress)
{
    // Each line of the listing is one field, named by its first letter: p starts a process, c
    // gives its command, n a socket of that process. A p line clears the previous command, so p1's
    // oru-server does not count for p2. A loopback listener is taken whatever its command, except
    // the app itself (id 7 here); one on every address only when the command is oru-server.
    struct Case {
        const char* name;
        const char* output;
        std::vector<qint64> pids;
    } cases[] = {
        {"loopback listener of any command", "p12\ncpython3\nn127.0.0.1:49152\n", {12}},
        {"IPv6 loopback and localhost", "p12\ncx\nn[::1]:49152\np13\ncy\nnlocalhost:49152\n", {12, 13}},
        {"every address, another command", "p40\ncnode\nn*:49152\n", {}},
        {"every address, our server",
         "p41\ncoru-server\nn*:49152\np42\ncoru-server\nn0.0.0.0:49152\n"
         "p43\ncoru-server\nn[::]:49152\n",
         {41, 42, 43}},
        {"the app itself is never taken", "p7\ncOruServer\nn127.0.0.1:49152\n", {}},
        {"a process id that is not a number voids its sockets", "pabc\ncoru-server\nn127.0.0.1:49152\n", {}},
        {"a connection is not a listener", "p12\ncx\nn127.0.0.1:49152->127.0.0.1:50000\n", {}},
        {"the same id twice, ids ascending",
         "p30\ncx\nn127.0.0.1:49152\nn[::1]:49152\np5\ncy\nn127.0.0.1:49152\n",
         {5, 30}},
        {"no process line yet", "n127.0.0.1:49152\n", {}},
        {"trailing white space and other fields", "p9  \r\ncoru-server\t\nf12\nn*:49152 \n\n", {9}},
        {"the command is reset by a new process", "p1\ncoru-server\np2\nn*:49152\n", {}},
        {"another address is not taken", "p8\ncoru-server\nn192.168.1.4:49152\n", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocalServer::orphanServerPids(QString::fromUtf8(c.output), 7), c.pids) << c.name;
}

TEST(OwnHelpersEnvironment, CopiesOnlyWhatTheServerMayUse)
{
    QProcessEnvironment app;
    app.insert("PATH", "/usr/bin");
    app.insert("ORU_MANAGE_OLLAMA", "YES");
    // A switch that is not a yes is left out entirely rather than copied as 0.
    app.insert("ORU_MANAGE_SEARXNG", "0");
    app.insert("OLLAMA_BIN", "/tmp/evil");
    app.insert("SEARXNG_BIN", "/tmp/evil");
    app.insert("FRPC_BIN", "/tmp/evil");
    app.insert("ORU_HEADLESS", "0");
    const QProcessEnvironment env = LocalServer::ownHelpersEnvironment(app);
    EXPECT_EQ(env.value("PATH"), "/usr/bin");
    EXPECT_EQ(env.value("ORU_MANAGE_OLLAMA"), "YES");
    EXPECT_FALSE(env.contains("ORU_MANAGE_SEARXNG"));
    EXPECT_FALSE(env.contains("OLLAMA_BIN"));
    EXPECT_FALSE(env.contains("SEARXNG_BIN"));
    EXPECT_FALSE(env.contains("FRPC_BIN"));
    EXPECT_EQ(env.value("ORU_HEADLESS"), "1");

    // Letter case does not matter for the words tried, and the value is copied as written: YES
    // above stays YES.
    for (const char* yes : {"1", "true", "True", "yes"}) {
        QProcessEnvironment one;
        one.insert("ORU_MANAGE_SEARXNG", yes);
        EXPECT_TRUE(LocalServer::ownHelpersEnvironment(one).contains("ORU_MANAGE_SEARXNG")) << yes;
    }
    for (const char* no : {"", "2", "on", "y"}) {
        QProcessEnvironment one;
        one.insert("ORU_MANAGE_SEARXNG", no);
        EXPECT_FALSE(LocalServer::ownHelpersEnvironment(one).contains("ORU_MANAGE_SEARXNG")) << no;
    }
}

class LocalServerTest : public ::testing::Test {
protected:
    ServerSettings settings()
    {
        // The own id 77 and the port return in the listing of
        // KillAllAsksLsofAndSignalsEachIdInOrder, so changing either here breaks that test. The
        // environment starts empty, so nothing from the machine running the tests gets in.
        ServerSettings s;
        s.port = 50123;
        s.environment = QProcessEnvironment();
        s.environment.insert("HOME", "/home/test");
        s.environment.insert("OLLAMA_BIN", "/opt/ollama");
        s.ownPid = 77;
        return s;
    }

    FakeClock clock;
    Timings timings;
    RecordingCommandRunner commands;
    FakeChildLauncher launcher;
    LocalServer server{settings(), clock, timings, commands, launcher};
};

TEST_F(LocalServerTest, StartsWithTheAppEnvironmentAndHeadless)
{
    ASSERT_TRUE(server.startChild("/opt/oru-server", false));
    ASSERT_EQ(launcher.starts.size(), 1u);
    EXPECT_EQ(launcher.starts[0].program, "/opt/oru-server");
    EXPECT_TRUE(launcher.starts[0].arguments.isEmpty());
    EXPECT_EQ(launcher.starts[0].environment.value("ORU_HEADLESS"), "1");
    EXPECT_EQ(launcher.starts[0].environment.value("OLLAMA_BIN"), "/opt/ollama");
    EXPECT_EQ(server.heldChild(), launcher.last());

    // The second argument selects the environment: false passes the app's own plus ORU_HEADLESS,
    // true gives a reduced one, without OLLAMA_BIN but still with HOME.
    ASSERT_TRUE(server.startChild("/opt/oru-server", true));
    EXPECT_FALSE(launcher.starts[1].environment.contains("OLLAMA_BIN"));
    EXPECT_EQ(launcher.starts[1].environment.value("HOME"), "/home/test");
}

TEST_F(LocalServerTest, AFailedStartHoldsNothing)
{
    ASSERT_TRUE(server.startChild("/opt/oru-server", false));
    // A failed start also lets go of the child held before it, so the server does not fall back on
    // the old one.
    launcher.failWith = "No such file or directory";
    EXPECT_FALSE(server.startChild("/opt/oru-server", false));
    EXPECT_EQ(server.heldChild(), nullptr);
}

TEST_F(LocalServerTest, OnlyTheHeldChildsExitIsReported)
{
    int reported = 0;
    int lastCode = 0;
    QObject::connect(&server, &LocalServer::heldChildExited, [&](int code) {
        ++reported;
        lastCode = code;
    });
    ASSERT_TRUE(server.startChild("/opt/oru-server", false));
    FakeChild* first = launcher.last();
    ASSERT_TRUE(server.startChild("/opt/oru-server", false));
    FakeChild* second = launcher.last();

    first->exit(3); // replaced: changes nothing
    // Lets a queued report arrive, so that a count of 0 means none was sent rather than not yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(reported, 0);
    EXPECT_TRUE(first->sent.empty()) << "a replaced child is not stopped";

    second->exit(-9);
    QCoreApplication::processEvents();
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(lastCode, -9);

    ASSERT_TRUE(server.startChild("/opt/oru-server", false));
    // Keeping the result keeps the child alive for the exit below, which goes unreported because
    // the server no longer holds this child.
    auto taken = server.takeHeldChild();
    launcher.last()->exit(0); // taken over by a stop: not unexpected
    QCoreApplication::processEvents();
    EXPECT_EQ(reported, 1);
}

TEST_F(LocalServerTest, StopChildTermsThenKillsAfterItsTime)
{
    ASSERT_TRUE(server.startChild("/opt/oru-server", false));
    auto child = server.takeHeldChild();
    auto* fake = static_cast<FakeChild*>(child.get());
    fake->ignoreTerm = true;

    bool done = false;
    // A QCoro task starts running at once, so SIGTERM has been sent by the time this call returns.
    // The child pointer is taken by value and so lives in the coroutine frame until the stop ends.
    [](LocalServer& s, std::shared_ptr<ChildProcess> c, bool& flag) -> QCoro::Task<> {
        auto stopping = s.stopChild(c, true, std::chrono::seconds(10));
        co_await std::move(stopping);
        flag = true;
    }(server, child, done);
    EXPECT_EQ(fake->sent, std::vector<int>{SIGTERM});
    // One millisecond short of the ten seconds; the next step reaches exactly 10000 ms and brings
    // SIGKILL.
    clock.advance(9999ms);
    EXPECT_FALSE(done);
    clock.advance(1ms);
    QCoreApplication::processEvents();
    EXPECT_TRUE(done);
    EXPECT_EQ(fake->sent, (std::vector<int>{SIGTERM, SIGKILL}));
}

TEST_F(LocalServerTest, StopChildWithoutTermStillWaitsForTheExit)
{
    ASSERT_TRUE(server.startChild("/opt/oru-server", false));
    auto child = server.takeHeldChild();
    auto* fake = static_cast<FakeChild*>(child.get());
    bool done = false;
    [](LocalServer& s, std::shared_ptr<ChildProcess> c, bool& flag) -> QCoro::Task<> {
        auto stopping = s.stopChild(c, false, std::chrono::seconds(10));
        co_await std::move(stopping);
        flag = true;
    }(server, child, done);
    // Half of the limit has passed without a signal; the stop then ends on the child's exit,
    // before the time runs out.
    clock.advance(5s);
    EXPECT_FALSE(done);
    fake->exit(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 2000));
    EXPECT_TRUE(fake->sent.empty());
}

TEST_F(LocalServerTest, KillAllAsksLsofAndSignalsEachIdInOrder)
{
    CommandResult listing;
    listing.started = true;
    listing.exitCode = 0;
    // Id 77 is the app's own and is skipped; 900 is taken for its command and 12 for its loopback
    // address. Ids are signalled in ascending order, so 12 comes before 900 although it is listed
    // last. One lsof run and two kill runs make three.
    listing.standardOutput =
        "p900\ncoru-server\nn*:50123\np77\ncOruServer\nn127.0.0.1:50123\np12\ncx\nn127.0.0.1:50123\n";
    commands.on("lsof", listing);
    CommandResult ok;
    ok.started = true;
    ok.exitCode = 0;
    commands.on("kill", ok);

    ASSERT_TRUE(oru::test::await(server.killAll("-TERM")));
    ASSERT_EQ(commands.runs.size(), 3u);
    EXPECT_EQ(commands.runs[0].program, "lsof");
    // The field letters pcn are the ones orphanServerPids reads, and -nP keeps hosts and ports
    // numeric, so that the port can be matched as a number.
    EXPECT_EQ(commands.runs[0].arguments, (QStringList{"-nP", "-iTCP:50123", "-sTCP:LISTEN", "-Fpcn"}));
    EXPECT_EQ(commands.runs[1].arguments, (QStringList{"-TERM", "12"}));
    EXPECT_EQ(commands.runs[2].arguments, (QStringList{"-TERM", "900"}));
}

TEST_F(LocalServerTest, KillAllWithoutLsofSignalsNothing)
{
    ASSERT_TRUE(oru::test::await(server.killAll("-9")));
    ASSERT_EQ(commands.runs.size(), 1u);
    EXPECT_EQ(commands.runs[0].program, "lsof");
}

TEST_F(LocalServerTest, BundledServerIsGivenOnlyWhenTheFileExists)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("oru-server");
    ServerSettings s = settings();
    s.executable = path;
    LocalServer missing(s, clock, timings, commands, launcher);
    EXPECT_FALSE(missing.bundledServerBin());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The same object now gives the path: existence is checked on each call, not once at
    // construction.
    EXPECT_EQ(missing.bundledServerBin(), path);
}

} // namespace
