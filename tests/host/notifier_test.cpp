/*
 * Posts notices through FreedesktopNotifier to a fake bus and checks what is shown, replaced, or
 * passed on to the tray or the log. A post first needs the service's capabilities, which decide
 * whether the body is escaped, and then calls notify, whose answer carries the id used for
 * replacing and for clicks. The fake answers within the call unless told to hold, so most tests
 * need no event loop. The last test asks the real session service.
 */
#include "host/host_defaults.h"
#include "host/log_escaping.h"
#include "host/notifier.h"
#include "support/test_env.h"

#include <QDBusConnection>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using oru::host::FreedesktopNotifier;
using oru::host::NotificationBus;

// The notification service as the test wants it: absent, with or without markup, refusing.
class FakeNotificationBus final : public NotificationBus {
public:
    // One notify call the service accepted; refused calls leave no trace here.
    struct Shown {
        QString title;
        QString body;
        uint replaces;
    };

    // No list (nullopt) stands for an absent service, and such asks are counted too.
    void capabilities(std::function<void(std::optional<QStringList>)> done) override
    {
        ++asked;
        done(running ? std::optional<QStringList>(caps) : std::nullopt);
    }
    void notify(const QString& title, const QString& body, uint replaces,
                std::function<void(std::optional<uint>)> done) override
    {
        if (refuse) {
            done(std::nullopt);
            return;
        }
        shown.push_back({title, body, replaces});
        // The id is taken when the call arrives, even if its answer is held, so ids follow the
        // order of calls. A replacement gets a new number as well.
        const uint id = nextId++;
        if (hold)
            held.push_back([done, id] { done(id); });
        else
            done(id);
    }
    void release()
    {
        // An answer can make the notifier call notify again, which adds to held while hold is set.
        // Moving the list out first keeps the loop valid, and the new answers wait for the next
        // release().
        auto answers = std::move(held);
        held.clear();
        for (auto& answer : answers)
            answer();
    }
    void answer(uint id) { emit actionInvoked(id, QStringLiteral("default")); }

    // This affects the capabilities alone; notify looks at refuse and hold.
    bool running = true;
    bool refuse = false;
    bool hold = false; // keep Notify's answers back until release()
    std::vector<std::function<void()>> held;
    QStringList caps = {QStringLiteral("actions"), QStringLiteral("body")};
    int asked = 0;
    // Starting above zero matters because a replaces value of 0 means that nothing is replaced.
    uint nextId = 40;
    std::vector<Shown> shown;
};

struct NoticeFixture {
    // The notifier owns the bus, and the raw pointer is kept for the tests to steer it. Members
    // are initialised in the order they are declared, so defaults and bus must stay above
    // notifier.
    NoticeFixture() : bus(new FakeNotificationBus), notifier(defaults, std::unique_ptr<NotificationBus>(bus))
    {
        // The result says whether the tray took the notice; false sends it on to the log.
        notifier.setFallback([this](const QString& title, const QString& body) {
            if (!trayTakes)
                return false;
            tray.push_back(title + QStringLiteral(" / ") + body);
            return true;
        });
    }

    oru::test::TempHome home;
    oru::host::HostDefaults defaults{home.path() + QStringLiteral("/defaults.ini")};
    FakeNotificationBus* bus;
    FreedesktopNotifier notifier;
    bool trayTakes = true;
    QStringList tray;
};

// A server's text must never turn into markup, and must not show entities to a service that reads none.
TEST(Notifications, BodyIsEscapedOnlyForAServiceThatReadsMarkup)
{
    struct Case {
        const char* what;
        QStringList caps;
        const char* body;
    };
    const QString raw = QStringLiteral("Disk <b>full</b> & \"slow\"");
    const std::vector<Case> cases = {
        {"markup", {"body", "body-markup"}, "Disk &lt;b&gt;full&lt;/b&gt; &amp; &quot;slow&quot;"},
        {"plain text", {"body"}, "Disk <b>full</b> & \"slow\""},
    };
    // Capabilities are kept after the first ask, so each case needs a fixture of its own.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NoticeFixture f;
        f.bus->caps = c.caps;
        f.notifier.post(QStringLiteral("p1"), QStringLiteral("Backups <paused>"), raw);
        ASSERT_EQ(f.bus->shown.size(), 1u);
        EXPECT_EQ(f.bus->shown[0].title, "Backups <paused>") << "a summary is always plain text";
        EXPECT_EQ(f.bus->shown[0].body.toStdString(), c.body);
    }
}

TEST(Notifications, ALaterNoticeWithTheSameIdReplacesTheEarlierOne)
{
    NoticeFixture f;
    // The ids run 40 for the first update, 41 for the problem and 42 for the second update, which
    // replaces 40.
    f.notifier.post(QStringLiteral("update"), QStringLiteral("Update"), QStringLiteral("1.5"));
    f.notifier.post(QStringLiteral("problem"), QStringLiteral("Problem"), QString());
    f.notifier.post(QStringLiteral("update"), QStringLiteral("Update"), QStringLiteral("1.6"));
    ASSERT_EQ(f.bus->shown.size(), 3u);
    EXPECT_EQ(f.bus->shown[0].replaces, 0u);
    EXPECT_EQ(f.bus->shown[1].replaces, 0u);
    EXPECT_EQ(f.bus->shown[2].replaces, 40u);
    EXPECT_EQ(f.bus->asked, 1) << "the capabilities are asked once";

    // Posted again before the service has answered the first: the later one waits, then replaces it.
    f.bus->hold = true;
    // The first goes out as id 43 and its answer is held. The second and third can't name an id to
    // replace yet, so they wait, and the third takes the second's place.
    f.notifier.post(QStringLiteral("fresh"), QStringLiteral("Problem"), QStringLiteral("one"));
    f.notifier.post(QStringLiteral("fresh"), QStringLiteral("Problem"), QStringLiteral("two"));
    f.notifier.post(QStringLiteral("fresh"), QStringLiteral("Problem"), QStringLiteral("three"));
    ASSERT_EQ(f.bus->shown.size(), 4u);
    f.bus->release();
    ASSERT_EQ(f.bus->shown.size(), 5u) << "only the latest of the waiting ones";
    EXPECT_EQ(f.bus->shown[4].body, "three");
    // The last notice took 44, so nextId is 45 and 45 - 2 gives 43, the id of the first one.
    EXPECT_EQ(f.bus->shown[4].replaces, f.bus->nextId - 2);
}

TEST(Notifications, OnlyAClickOnOurOwnNotificationOpensTheApp)
{
    NoticeFixture f;
    QSignalSpy activated(&f.notifier, &oru::host::Notifier::activated);
    f.notifier.post(QStringLiteral("a"), QStringLiteral("A"), QString());
    f.bus->answer(7); // another program's notification
    EXPECT_EQ(activated.count(), 0);
    f.bus->answer(40);
    EXPECT_EQ(activated.count(), 1);
}

TEST(Notifications, SwitchedOffNothingIsAskedOrShown)
{
    NoticeFixture f;
    // The setting changes after the notifier was built, so it has to be read when a notice is
    // posted.
    f.defaults.setValue(QStringLiteral("OruNotify"), false);
    f.notifier.post(QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("b"));
    EXPECT_EQ(f.bus->asked, 0);
    EXPECT_TRUE(f.bus->shown.empty());
    EXPECT_TRUE(f.tray.isEmpty()) << "off means off, not the tray instead";

    f.defaults.setValue(QStringLiteral("OruNotify"), "yes");
    EXPECT_TRUE(f.notifier.enabled()) << "anything but a bool counts as on";
}

namespace {
// Qt's message handler is a plain function pointer and can't carry state, so the lines go into a
// global that each test clears first.
QStringList g_log;
void recordLog(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_log << message;
}
} // namespace

// No service, or one that refuses: the tray's balloon, else the log. Never a silent drop.
TEST(Notifications, WithoutAServiceTheTrayOrTheLogTakesTheNotice)
{
    NoticeFixture f;
    f.bus->running = false;
    f.notifier.post(QStringLiteral("a"), QStringLiteral("Server stopped"), QStringLiteral("Start it again"));
    EXPECT_EQ(f.tray, QStringList({"Server stopped / Start it again"}));
    EXPECT_TRUE(f.bus->shown.empty());

    f.trayTakes = false;
    g_log.clear();
    // The recorder is in place for the post alone and removed before the checks, so it doesn't
    // swallow messages from later tests.
    QtMessageHandler previous = qInstallMessageHandler(recordLog);
    f.notifier.post(QStringLiteral("b"), QStringLiteral("Update"), QStringLiteral("1.6 is ready"));
    qInstallMessageHandler(previous);
    EXPECT_TRUE(g_log.contains("notice: Update: 1.6 is ready")) << g_log.join('\n').toStdString();

    // The service comes up later, then refuses one notice: that one falls back, and the next asks afresh.
    f.bus->running = true;
    f.trayTakes = true;
    // The earlier failure must not stick: with the service running, this notice is shown instead
    // of going to the tray.
    f.notifier.post(QStringLiteral("c"), QStringLiteral("C"), QString());
    EXPECT_EQ(f.bus->shown.size(), 1u);
    f.bus->refuse = true;
    f.notifier.post(QStringLiteral("d"), QStringLiteral("D"), QStringLiteral("d"));
    EXPECT_EQ(f.tray.back(), "D / d");
    // Taken after the refusal, so the one extra ask below belongs to the next post and shows that
    // the known capabilities were dropped.
    const int asked = f.bus->asked;
    f.bus->refuse = false;
    f.notifier.post(QStringLiteral("e"), QStringLiteral("E"), QString());
    EXPECT_EQ(f.bus->asked, asked + 1);
    EXPECT_EQ(f.bus->shown.back().title, "E");
}

// An update's version comes from the server: in the log it stays on its own line and sends the terminal
// nothing.
TEST(Notifications, ANoticeInTheLogStaysOneVisibleLine)
{
    NoticeFixture f;
    f.bus->running = false;
    f.trayTakes = false;
    g_log.clear();
    QtMessageHandler previous = qInstallMessageHandler(recordLog);
    // Must come after the recorder is installed, since the escaping passes its text on to the
    // handler it finds; the other way round the recorder would replace it. Restoring the previous
    // handler below removes both.
    oru::host::installLogEscaping();
    // Printed raw, the line break would make the rest look like a log line of its own, and the
    // escape sequence would clear a terminal.
    f.notifier.post(QStringLiteral("a"), QStringLiteral("Update"),
                    QStringLiteral("1.6\r\nupdater: installed 9.9\x07"
                                   "\x1B[2J is ready"));
    qInstallMessageHandler(previous);
    EXPECT_EQ(g_log, QStringList{"notice: Update: 1.6\\r\\nupdater: installed 9.9\\a\\e[2J is ready"});
}

// The real session service, where this machine has one: it answers, or says plainly that it isn't there.
TEST(Notifications, SessionServiceAnswersOrIsAbsent)
{
    if (!QDBusConnection::sessionBus().isConnected()) {
        GTEST_SKIP() << "no session bus here";
    }
    oru::host::SessionNotificationBus bus;
    bool answered = false;
    std::optional<QStringList> caps;
    bus.capabilities([&](std::optional<QStringList> c) {
        caps = std::move(c);
        answered = true;
    });
    // The answer arrives through the event loop, which this wait keeps running for up to five
    // seconds. The separate flag is needed because an answer without capabilities is valid too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 5000));
    if (!caps) {
        GTEST_SKIP() << "no notification service on this session bus";
    }
    EXPECT_TRUE(caps->contains(QStringLiteral("body")));
}

} // namespace
