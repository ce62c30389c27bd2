/*
 * Plays the App side of the desktop channel against QuitProtocol and checks when a quit request is
 * let through, cancelled or held. Without a channel a request ends at once; with one, App gets a
 * notice and decides by calling methods back. If terminating is allowed, the request is held until
 * finishTerminate or a time-out. Time comes from a fake clock and exits are recorded as codes, so
 * a test can go on after the process would have ended.
 */
#include "host/companion_app.h"
#include "host/desktop_channel.h"
#include "host/host_defaults.h"
#include "host/login_item.h"
#include "host/quit_protocol.h"
#include "host_fakes.h"
#include "support/fake_clock.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using oru::MethodCall;
using oru::MethodChannel;
using oru::MethodReply;
using oru::Value;
using oru::host::QuitProtocol;
using Reply = QuitProtocol::Reply;

// The quit protocol against a fake App side: the main engine's end of the desktop channel, which records
// the host's notices and sends the quit methods back as App would.
class QuitFixture : public ::testing::Test {
protected:
    QuitFixture()
    {
        quit.setBringForward([this] { ++broughtForward; });
        auto [hostEnd, appEnd] = MethodChannel::createPair(QStringLiteral("oru/desktop"));
        hostEnd->setHandler(
            [this](const MethodCall& call, const MethodReply& reply) { desktop.handle(call, reply); });
        // App's end acknowledges a notice at once but never acts on it. What App does next is up
        // to the test, through app().
        appEnd->setHandler([this](const MethodCall& call, const MethodReply& reply) {
            notices.push_back(call.method);
            noticeArgs.push_back(call.args);
            reply.success();
        });
        m_hostEnd = std::move(hostEnd);
        m_appEnd = std::move(appEnd);
    }

    // Kept out of the constructor so that a test can also run without a channel.
    void connectApp() { quit.setDesktopChannel(m_hostEnd.get()); }

    // App calls a desktop method and waits for its answer.
    void app(const QString& method, Value args = nullptr)
    {
        // The desktop methods called here answer with null, so success is the whole message. A
        // failed ASSERT returns from this helper, not from the test.
        auto result = oru::test::await(m_appEnd->invoke(method, std::move(args)));
        ASSERT_TRUE(result && result->isSuccess()) << method.toStdString();
        EXPECT_TRUE(result->value.is_null());
    }

    // Handling one event can post another, such as a notice and then its reply, so the queue is
    // run several times.
    void settle()
    {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }

    oru::test::FakeClock clock;
    oru::Timings timings;
    oru::host::test::RecordingExit exit;
    // Takes clock, timings and exit from above, and desktop below takes quit and the three objects
    // before it, so the order of declaration matters.
    QuitProtocol quit{clock, timings, exit};
    oru::test::TempHome home;
    oru::host::HostDefaults defaults{home.path() + QStringLiteral("/.config/Oru/OruServer.ini")};
    oru::host::LoginItem loginItem{home.path() + QStringLiteral("/.config"), QStringLiteral("/bin/true"), {}};
    oru::host::CompanionApp companion{QStringLiteral("absent.desktop"), {}};
    oru::host::DesktopChannel desktop{quit, defaults, loginItem, companion, {}};
    std::vector<QString> notices;
    std::vector<Value> noticeArgs;
    int broughtForward = 0;

private:
    // Declared last, the two ends are destroyed before the objects their handlers reach.
    std::unique_ptr<MethodChannel> m_hostEnd;
    std::unique_ptr<MethodChannel> m_appEnd;
};

// shouldTerminate gives just a verdict; requestTerminate also acts on it. That is why one exit
// code is recorded after three requests.
TEST_F(QuitFixture, WithoutDesktopChannelEveryRequestEndsAtOnce)
{
    EXPECT_EQ(quit.shouldTerminate(), Reply::Now);
    quit.setAllowTerminate(true);
    EXPECT_EQ(quit.shouldTerminate(), Reply::Now);
    quit.requestTerminate();
    EXPECT_EQ(exit.codes, std::vector<int>{0});
}

TEST_F(QuitFixture, NormalQuitIsCancelledAndAppIsAskedWithTheMainWindowInFront)
{
    connectApp();
    quit.requestTerminate();
    settle();
    EXPECT_TRUE(exit.codes.empty()) << "the process keeps running";
    EXPECT_EQ(broughtForward, 1);
    EXPECT_EQ(notices, std::vector<QString>{"onQuitRequested"});

    // App never answers: nothing further happens, and a later request asks again.
    clock.advance(std::chrono::minutes(5));
    // Five minutes without a decision ended nothing, so an ordinary quit has no time-out. This
    // request sends a second notice, not blocked by the unanswered first.
    quit.requestTerminate();
    settle();
    EXPECT_TRUE(exit.codes.empty());
    EXPECT_EQ(notices.size(), 2u);
}

// A signal or the session ending: App quits without asking, and no window comes forward for it.
TEST_F(QuitFixture, ASystemQuitTellsAppNotToAskAndBringsNothingForward)
{
    connectApp();
    quit.requestTerminateWithoutAsking();
    settle();
    EXPECT_TRUE(exit.codes.empty()) << "App stops its server first";
    EXPECT_EQ(broughtForward, 0);
    EXPECT_EQ(notices, std::vector<QString>{"onQuitRequested"});
    // The notice is the same as for a person's quit; the ask argument is what tells them apart.
    EXPECT_EQ(noticeArgs, (std::vector<Value>{Value{{"ask", false}}}));

    quit.requestTerminate();
    settle();
    EXPECT_EQ(broughtForward, 1);
    EXPECT_EQ(noticeArgs.back(), Value(nullptr)) << "a person's quit is asked about as before";

    // performQuit adds the first exit code and the request after it the second, without a settle
    // in between.
    app("performQuit");
    settle();
    quit.requestTerminateWithoutAsking();
    EXPECT_EQ(exit.codes, (std::vector<int>{0, 0})) << "once the server is stopped, at once";
}

TEST_F(QuitFixture, PerformQuitEndsTheProcessAfterItsReplyAndLetsEveryLaterRequestThrough)
{
    connectApp();
    quit.requestTerminate();
    settle();
    app(QStringLiteral("performQuit"));
    // app() returns as soon as the reply is in, and the exit may follow in a later turn of the
    // event loop.
    settle();
    EXPECT_TRUE(quit.serverStopped());
    EXPECT_TRUE(quit.allowTerminate());
    EXPECT_EQ(exit.codes, std::vector<int>{0});
    EXPECT_EQ(quit.shouldTerminate(), Reply::Now);
    EXPECT_EQ(notices, std::vector<QString>{"onQuitRequested"}) << "no further message to App";
}

TEST_F(QuitFixture, UpdateQuitIsHeldUntilAppFinishes)
{
    connectApp();
    app(QStringLiteral("setAllowTerminate"), true);
    // Later means the process waits with the reply owed, which terminateReplyPending shows until
    // it is given.
    EXPECT_EQ(quit.shouldTerminate(), Reply::Later);
    settle();
    EXPECT_EQ(notices, std::vector<QString>{"onUpdateQuit"});
    EXPECT_TRUE(quit.terminateReplyPending());
    EXPECT_TRUE(exit.codes.empty());

    app(QStringLiteral("finishTerminate"));
    EXPECT_EQ(exit.codes, std::vector<int>{0});
    EXPECT_TRUE(quit.serverStopped());
    EXPECT_FALSE(quit.terminateReplyPending());

    // The hold's time-out finds nothing left to answer.
    clock.advance(timings.updateQuitHold);
    // A hold that still fired after finishTerminate would add a second exit code here.
    EXPECT_EQ(exit.codes.size(), 1u);
}

TEST_F(QuitFixture, HeldQuitEndsAfterTheHoldWhenAppNeverAnswers)
{
    connectApp();
    quit.setAllowTerminate(true);
    quit.requestTerminate();
    // Stopping one millisecond short and then taking that last step pins the end to exactly
    // updateQuitHold. No settle is needed, because the time-out runs while the clock advances.
    clock.advance(timings.updateQuitHold - std::chrono::milliseconds(1));
    EXPECT_TRUE(exit.codes.empty());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(exit.codes, std::vector<int>{0});
    // The end of the hold counts as the server being stopped, just as finishTerminate does, though
    // App never said so.
    EXPECT_TRUE(quit.serverStopped());

    // A late finishTerminate changes nothing.
    app(QStringLiteral("finishTerminate"));
    EXPECT_EQ(exit.codes.size(), 1u);
}

TEST_F(QuitFixture, SecondRequestWhileHeldEndsAtOnceWithoutAnotherNotice)
{
    connectApp();
    quit.setAllowTerminate(true);
    EXPECT_EQ(quit.shouldTerminate(), Reply::Later);
    // A second request doesn't join the wait: it goes through at once, and App isn't told again.
    EXPECT_EQ(quit.shouldTerminate(), Reply::Now);
    settle();
    EXPECT_EQ(notices, std::vector<QString>{"onUpdateQuit"});
}

TEST_F(QuitFixture, ClearingAllowTerminateLeavesAHeldRequestInPlace)
{
    connectApp();
    quit.setAllowTerminate(true);
    quit.requestTerminate();
    // The flag is read when a request arrives, so clearing it affects later requests and not the
    // one already held.
    app(QStringLiteral("setAllowTerminate"), false);
    EXPECT_TRUE(quit.terminateReplyPending());
    app(QStringLiteral("finishTerminate"));
    EXPECT_EQ(exit.codes, std::vector<int>{0});
}

TEST_F(QuitFixture, FinishTerminateWithoutAHeldRequestChangesNothing)
{
    connectApp();
    app(QStringLiteral("finishTerminate"));
    // If a stray finishTerminate marked the server as stopped, the next quit would pass without
    // App being asked. The Cancel below shows that it still is.
    EXPECT_FALSE(quit.serverStopped());
    EXPECT_TRUE(exit.codes.empty());
    EXPECT_EQ(quit.shouldTerminate(), Reply::Cancel);
}

struct AllowCase {
    const char* label;
    Value argument;
    bool allowed;
};

// WithParamInterface adds just the parameter; TestWithParam would bring in a second Test base
// beside the fixture's.
class SetAllowTerminate : public QuitFixture, public ::testing::WithParamInterface<AllowCase> {};

TEST_P(SetAllowTerminate, OnlyTheBoolTrueAllows)
{
    connectApp();
    // Starting from true shows that a wrong argument clears the flag and isn't merely ignored.
    quit.setAllowTerminate(true);
    app(QStringLiteral("setAllowTerminate"), GetParam().argument);
    EXPECT_EQ(quit.allowTerminate(), GetParam().allowed) << GetParam().label;
}

// There is no conversion: the number 1, the text "true", a map and a missing argument all count as
// false.
INSTANTIATE_TEST_SUITE_P(Arguments, SetAllowTerminate,
                         ::testing::Values(AllowCase{"true", true, true}, AllowCase{"false", false, false},
                                           AllowCase{"missing", nullptr, false}, AllowCase{"one", 1, false},
                                           AllowCase{"text", "true", false},
                                           AllowCase{"map", Value{{"on", true}}, false}));

} // namespace
