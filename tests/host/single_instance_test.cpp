#include "host/single_instance.h"
#include "support/fake_clock.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using oru::host::SingleInstance;

TEST(SingleInstance, SecondLaunchAsksTheFirstToShowAndStepsBack)
{
    oru::test::TempHome home;
    const QString path = SingleInstance::socketPathFor(home.path(), home.path());
    SingleInstance first(path);
    ASSERT_EQ(oru::test::await(first.claim()), true);
    QSignalSpy shown(&first, &SingleInstance::showRequested);

    SingleInstance second(path);
    EXPECT_EQ(oru::test::await(second.claim()), false);
    EXPECT_TRUE(shown.count() == 1 || shown.wait(5000));
}

TEST(SingleInstance, ASocketLeftByACrashedInstanceDoesNotBlockTheNextOne)
{
    oru::test::TempHome home;
    const QString path = SingleInstance::socketPathFor(home.path(), home.path());
    QFile stale(path);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    SingleInstance next(path);
    EXPECT_EQ(oru::test::await(next.claim()), true);
}

TEST(SingleInstance, EachHomeHasItsOwnInstance)
{
    EXPECT_NE(SingleInstance::socketPathFor("/run/user/1", "/home/a"),
              SingleInstance::socketPathFor("/run/user/1", "/home/b"));
}

// Another local user must not be able to turn our launches away from a shared folder.
TEST(SingleInstance, TheSocketLivesOnlyInAFolderNobodyElseMayEnter)
{
    oru::test::TempHome home;
    const QString runtime = home.path() + QStringLiteral("/runtime");
    const QString fallback = home.path() + QStringLiteral("/.cache/oru-server");
    auto makeRuntime = [&](mode_t mode) {
        QDir().mkpath(runtime);
        ::chmod(QFile::encodeName(runtime).constData(), mode);
    };
    const struct {
        const char* name;
        std::function<void()> setUp;
        QString runtimeDir;
        QString chosen;
    } cases[] = {
        {"a private runtime folder", [&] { makeRuntime(0700); }, runtime, runtime},
        {"a runtime folder everyone may write", [&] { makeRuntime(01777); }, runtime, fallback},
        {"a runtime folder the group may enter", [&] { makeRuntime(0750); }, runtime, fallback},
        {"a symlink to a private folder",
         [&] {
             makeRuntime(0700);
             QFile::link(runtime, home.path() + QStringLiteral("/link"));
         },
         home.path() + QStringLiteral("/link"), fallback},
        {"no runtime folder", [] {}, QString(), fallback},
        {"the shared temp folder", [] {}, QDir::tempPath(), fallback},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.setUp();
        EXPECT_EQ(SingleInstance::privateFolder(c.runtimeDir, home.path()), c.chosen);
        QFileInfo chosen(c.chosen);
        EXPECT_EQ(chosen.permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                  QFile::Permissions());
    }

    // Our own fallback folder left with a wider mode is narrowed; a file in its place is not used.
    ::chmod(QFile::encodeName(fallback).constData(), 0755);
    EXPECT_EQ(SingleInstance::privateFolder(QString(), home.path()), fallback);
    QDir(fallback).removeRecursively();
    QFile blocker(fallback);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(SingleInstance::privateFolder(QString(), home.path()), QString());
}

TEST(SingleInstance, AnInstanceOfAnotherUserIsNeitherObeyedNorAsked)
{
    oru::test::TempHome home;
    const QString path = SingleInstance::socketPathFor(home.path(), home.path());
    SingleInstance first(path);
    ASSERT_EQ(oru::test::await(first.claim()), true);
    QSignalSpy shown(&first, &SingleInstance::showRequested);

    // Seen from another user, the one listening is a stranger: the launch goes on and listens itself.
    SingleInstance stranger(path);
    stranger.setOwner(::geteuid() + 1);
    EXPECT_EQ(oru::test::await(stranger.claim()), true);
    EXPECT_EQ(shown.count(), 0);

    // And a stranger knocking is turned away without a window shown (here the listener plays the other user).
    oru::test::TempHome other;
    const QString otherPath = SingleInstance::socketPathFor(other.path(), other.path());
    SingleInstance guarded(otherPath);
    guarded.setOwner(::geteuid() + 1);
    ASSERT_EQ(oru::test::await(guarded.claim()), true);
    QSignalSpy guardedShown(&guarded, &SingleInstance::showRequested);
    SingleInstance knocking(otherPath);
    EXPECT_EQ(oru::test::await(knocking.claim()), false) << "it found the listener its own";
    EXPECT_EQ(guardedShown.count(), 0);
}

TEST(SingleInstance, WithoutAPrivateFolderTheLaunchGoesOnAlone)
{
    SingleInstance alone{QString()};
    EXPECT_EQ(oru::test::await(alone.claim()), true);
}

} // namespace

namespace {

// Peers that connect and say nothing: the first instance keeps only a few and lets each go after the idle
// limit, so a crowd can't hold connections open, and a real launch still gets through.
TEST(SingleInstance, IdleConnectionsAreFewAndLetGo)
{
    oru::test::FakeClock clock;
    oru::test::TempHome home;
    const QString path = SingleInstance::socketPathFor(home.path(), home.path());
    SingleInstance first(path);
    first.setIdleLimit(clock, std::chrono::seconds(5));
    ASSERT_EQ(oru::test::await(first.claim()), true);

    std::vector<std::unique_ptr<QLocalSocket>> crowd;
    for (int i = 0; i < 12; ++i) {
        crowd.push_back(std::make_unique<QLocalSocket>());
        crowd.back()->connectToServer(path);
        ASSERT_TRUE(crowd.back()->waitForConnected(5000));
    }
    const auto dropped = [&] {
        return int(std::count_if(crowd.begin(), crowd.end(),
                                 [](const auto& s) { return s->state() == QLocalSocket::UnconnectedState; }));
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return dropped() == 12 - SingleInstance::kMaxWaiting; }, 5000))
        << dropped() << " dropped";
    EXPECT_EQ(first.waitingConnections(), SingleInstance::kMaxWaiting);

    // Quiet for just under the limit: still there. At the limit: gone.
    clock.advance(std::chrono::milliseconds(4900));
    EXPECT_EQ(first.waitingConnections(), SingleInstance::kMaxWaiting);
    clock.advance(std::chrono::milliseconds(100));
    EXPECT_TRUE(QTest::qWaitFor([&] { return dropped() == 12; }, 5000)) << dropped() << " dropped";
    EXPECT_EQ(first.waitingConnections(), 0);

    // A peer that talks on and on without a line end is let go as well.
    QLocalSocket chatty;
    chatty.connectToServer(path);
    ASSERT_TRUE(chatty.waitForConnected(5000));
    chatty.write(QByteArray(4096, 'x'));
    EXPECT_TRUE(QTest::qWaitFor([&] { return chatty.state() == QLocalSocket::UnconnectedState; }, 5000));

    QSignalSpy shown(&first, &SingleInstance::showRequested);
    SingleInstance second(path);
    EXPECT_EQ(oru::test::await(second.claim()), false);
    EXPECT_TRUE(shown.count() == 1 || shown.wait(5000));
}

} // namespace
