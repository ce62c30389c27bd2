#include "host/tray_announcements.h"
#include "host/tray_item.h"
#include "host/xembed_tray_watch.h"
#include "support/fake_clock.h"
#include "support/private_bus.h"

#include <QAbstractEventDispatcher>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>
#include <xcb/xcb.h>

namespace oru::host {
namespace {

const QString kWatcher = QString::fromLatin1(SystemTrayItem::kWatcherService);
const QString kWatcherPath = QString::fromLatin1(SystemTrayItem::kWatcherPath);
const QString kSentinel = QStringLiteral("org.oru.test.Sentinel");

// The desktop's tray watcher as a test scripts it, on a connection and a thread of its own so that it answers
// while the test's thread waits. It answers whether a panel shows items with `answer`, or, while holding,
// keeps every call unanswered until the test answers it (or never).
class ScriptedWatcher final : public QDBusVirtualObject {
public:
    ScriptedWatcher(const QString& address, const QString& name)
        : m_name(name), m_bus(QDBusConnection::connectToBus(address, name))
    {
        m_thread.start();
        moveToThread(&m_thread);
        m_bus.registerVirtualObject(kWatcherPath, this);
    }
    ~ScriptedWatcher() override
    {
        m_bus.unregisterObject(kWatcherPath);
        QDBusConnection::disconnectFromBus(m_name);
        m_thread.quit();
        m_thread.wait();
    }

    bool isConnected() const { return m_bus.isConnected(); }
    QString uniqueName() const { return m_bus.baseService(); }
    bool take() { return m_bus.registerService(kWatcher); }
    bool give() { return m_bus.unregisterService(kWatcher); }
    void say(const char* member)
    {
        m_bus.send(QDBusMessage::createSignal(kWatcherPath, kWatcher, QString::fromLatin1(member)));
    }
    // Everything this watcher sent before is delivered once the test sees the sentinel's name come.
    bool sentinel() { return m_bus.registerService(kSentinel) && m_bus.unregisterService(kSentinel); }

    void setAnswer(const QVariant& answer)
    {
        std::lock_guard lock(m_mutex);
        m_answer = answer;
    }
    void setHolding(bool holding)
    {
        std::lock_guard lock(m_mutex);
        m_holding = holding;
    }
    int asks() const
    {
        std::lock_guard lock(m_mutex);
        return m_asks;
    }
    // Answers every held ask, and every ask from now on, with `answer`.
    void release(const QVariant& answer)
    {
        std::lock_guard lock(m_mutex);
        m_holding = false;
        m_answer = answer;
        for (const QDBusMessage& held : m_held)
            m_bus.send(held.createReply(QVariant::fromValue(QDBusVariant(answer))));
        m_held.clear();
    }
    // Answers the held ask `index` (in the order they came) now.
    void answerHeld(size_t index, const QVariant& answer)
    {
        std::lock_guard lock(m_mutex);
        ASSERT_LT(index, m_held.size());
        m_bus.send(m_held[index].createReply(QVariant::fromValue(QDBusVariant(answer))));
    }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.type() != QDBusMessage::MethodCallMessage)
            return false;
        std::lock_guard lock(m_mutex);
        const bool isAsk =
            message.interface() == QLatin1String("org.freedesktop.DBus.Properties") &&
            message.member() == QLatin1String("Get") &&
            message.arguments().value(1).toString() == QLatin1String("IsStatusNotifierHostRegistered");
        if (isAsk)
            ++m_asks;
        if (isAsk && m_holding) {
            message.setDelayedReply(true);
            m_held.push_back(message);
        } else if (isAsk) {
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(m_answer))));
        } else {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, message.member()));
        }
        return true;
    }

private:
    QString m_name;
    QDBusConnection m_bus;
    QThread m_thread;
    mutable std::mutex m_mutex;
    QVariant m_answer = true;
    bool m_holding = false;
    int m_asks = 0;
    std::vector<QDBusMessage> m_held;
};

// A session bus of our own, our connection to it, and watchers the tests put on it.
class TrayBusFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed (scripts/setup.sh)";
        QFile config(m_dir.filePath(QStringLiteral("bus.conf")));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(oru::test::kPrivateBusConfig);
        config.close();
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1")});
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_daemon.canReadLine(); }, 10000));
        m_address = QString::fromLocal8Bit(m_daemon.readLine()).trimmed();
        m_ours = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_address, m_name + "-app"));
        ASSERT_TRUE(m_ours->isConnected());
        m_sentinels = std::make_unique<QDBusServiceWatcher>(kSentinel, *m_ours,
                                                            QDBusServiceWatcher::WatchForRegistration);
        m_sentinelSpy =
            std::make_unique<QSignalSpy>(m_sentinels.get(), &QDBusServiceWatcher::serviceRegistered);
    }

    void TearDown() override
    {
        m_watchers.clear();
        m_sentinelSpy.reset();
        m_sentinels.reset();
        QDBusConnection::disconnectFromBus(m_name + "-app");
        m_daemon.kill();
        m_daemon.waitForFinished(3000);
    }

    ScriptedWatcher& watcher()
    {
        m_watchers.push_back(std::make_unique<ScriptedWatcher>(
            m_address, m_name + "-watcher" + QString::number(m_watchers.size())));
        EXPECT_TRUE(m_watchers.back()->isConnected());
        return *m_watchers.back();
    }

    std::unique_ptr<SystemTrayItem> item()
    {
        return std::make_unique<SystemTrayItem>(m_clock, *m_ours, nullptr);
    }

    // Once true, the item has heard everything `from` sent before.
    bool heardAll(ScriptedWatcher& from)
    {
        const qsizetype before = m_sentinelSpy->size();
        return from.sentinel() && QTest::qWaitFor([&] { return m_sentinelSpy->size() > before; }, 10000);
    }

    // The asks the item sent so far, all received by `to`.
    int asksSoFar(ScriptedWatcher& to)
    {
        // Sent after them on the same connection, so answered after they came.
        m_ours->call(QDBusMessage::createMethodCall(
            to.uniqueName(), kWatcherPath, QStringLiteral("org.oru.test.Ping"), QStringLiteral("Ping")));
        return to.asks();
    }

    // The changes heard make their one ask.
    void endBurst() { m_clock.advance(SystemTrayItem::kBurstWindow); }

    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QString m_name = QStringLiteral("trayTest");
    oru::test::FakeClock m_clock;
    std::unique_ptr<QDBusConnection> m_ours;
    std::unique_ptr<QDBusServiceWatcher> m_sentinels;
    std::unique_ptr<QSignalSpy> m_sentinelSpy;
    std::vector<std::unique_ptr<ScriptedWatcher>> m_watchers;
};

// A watcher that answers only once the UI thread has had its next turn: its answer is heard only when the ask
// did not hold that turn up (one waited for on the UI thread would have timed out first, and the answer after
// it would not count).
TEST_F(TrayBusFixture, TheUIThreadTurnsWhileTheWatcherHasNotAnswered)
{
    ScriptedWatcher& slow = watcher();
    slow.setHolding(true);
    ASSERT_TRUE(slow.take());

    std::vector<QString> order;
    QTimer::singleShot(0, [&] {
        order.push_back("turn");
        slow.release(true);
    });
    auto tray = item();
    QObject::connect(tray.get(), &TrayItem::known, [&] { order.push_back("known"); });
    EXPECT_FALSE(tray->isAvailable()) << "no tray until one says so";
    ASSERT_TRUE(QTest::qWaitFor([&] { return tray->isKnown(); }, 10000));
    EXPECT_EQ(order, (std::vector<QString>{"turn", "known"}));
    EXPECT_TRUE(tray->isAvailable()) << "the answer given after the UI thread's turn was heard";
    EXPECT_EQ(slow.asks(), 1);
}

// A working panel at launch, then one that never answers takes the name: the tray stays while the ask is
// out, goes when its time is up, and the hung panel's answer coming after that changes nothing.
TEST_F(TrayBusFixture, AWatcherHungAfterAWorkingOneIsNoTrayOnlyWhenItsTimeIsUp)
{
    ScriptedWatcher& working = watcher();
    ASSERT_TRUE(working.take());
    auto tray = item();
    QSignalSpy changes(tray.get(), &TrayItem::availabilityChanged);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tray->isAvailable(); }, 10000));

    ScriptedWatcher& hung = watcher();
    hung.setHolding(true);
    ASSERT_TRUE(working.give());
    ASSERT_TRUE(hung.take());
    hung.say("StatusNotifierHostRegistered");
    ASSERT_TRUE(heardAll(hung));
    endBurst();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hung.asks() == 1; }, 10000));
    ASSERT_TRUE(heardAll(hung));
    EXPECT_TRUE(tray->isAvailable()) << "nothing is decided while the ask is out";
    EXPECT_EQ(changes.size(), 1);

    ASSERT_TRUE(QTest::qWaitFor([&] { return changes.size() == 2; }, 10000));
    EXPECT_FALSE(changes.last().at(0).toBool());
    hung.answerHeld(0, true);
    ASSERT_TRUE(heardAll(hung));
    EXPECT_FALSE(tray->isAvailable()) << "an answer after the ask's time is not heard";
    EXPECT_EQ(changes.size(), 2);
}

// What the watcher answers decides, whoever has its name, as it comes and goes.
TEST_F(TrayBusFixture, FollowsTheWatchersAnswerAsItsNameComesAndGoes)
{
    ScriptedWatcher& panel = watcher();
    auto tray = item();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tray->isKnown(); }, 10000));
    EXPECT_FALSE(tray->isAvailable()) << "nobody has the name";

    enum class Act { Take, Give, Registered, Unregistered };
    struct Step {
        const char* what;
        QVariant answer;
        Act act;
        bool expected;
    };
    const Step steps[] = {
        {"a panel comes", true, Act::Take, true},
        {"the name goes", true, Act::Give, false},
        {"a watcher without a panel", false, Act::Take, false},
        {"its panel registers", true, Act::Registered, true},
        {"its panel goes", false, Act::Unregistered, false},
        {"an answer that is no yes", QStringLiteral("true"), Act::Registered, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        panel.setAnswer(step.answer);
        const int asks = panel.asks();
        switch (step.act) {
        case Act::Take:
            ASSERT_TRUE(panel.take());
            break;
        case Act::Give:
            ASSERT_TRUE(panel.give());
            break;
        case Act::Registered:
            panel.say("StatusNotifierHostRegistered");
            break;
        case Act::Unregistered:
            panel.say("StatusNotifierHostUnregistered");
            break;
        }
        ASSERT_TRUE(heardAll(panel));
        endBurst();
        if (step.act != Act::Give)
            ASSERT_TRUE(QTest::qWaitFor([&] { return panel.asks() == asks + 1; }, 10000));
        // Without an owner the bus answers the ask itself.
        ASSERT_TRUE(QTest::qWaitFor([&] { return tray->isAvailable() == step.expected; }, 10000));
        ASSERT_TRUE(heardAll(panel));
        EXPECT_EQ(tray->isAvailable(), step.expected);
    }
}

// A panel restarting says several things at once: one ask for them all, sent when the burst is over.
TEST_F(TrayBusFixture, ABurstOfChangesMakesOneAsk)
{
    ScriptedWatcher& panel = watcher();
    panel.setAnswer(false);
    ASSERT_TRUE(panel.take());
    auto tray = item();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tray->isKnown(); }, 10000));
    ASSERT_EQ(panel.asks(), 1);

    for (int burst = 1; burst <= 2; ++burst) {
        SCOPED_TRACE(burst);
        panel.setAnswer(burst == 1);
        ASSERT_TRUE(panel.give());
        ASSERT_TRUE(panel.take());
        panel.say("StatusNotifierHostUnregistered");
        panel.say("StatusNotifierHostRegistered");
        ASSERT_TRUE(heardAll(panel));
        EXPECT_EQ(asksSoFar(panel), burst) << "no ask before the burst is over";
        endBurst();
        ASSERT_TRUE(QTest::qWaitFor([&] { return tray->isAvailable() == (burst == 1); }, 10000));
        ASSERT_TRUE(heardAll(panel));
        EXPECT_EQ(asksSoFar(panel), burst + 1);
    }
}

// An ask still out when something changes is stale: its answer, however late, never overrides a newer one.
TEST_F(TrayBusFixture, ALateAnswerToAnOlderAskNeverOverridesANewerOne)
{
    ScriptedWatcher& slow = watcher();
    slow.setHolding(true);
    ASSERT_TRUE(slow.take());
    auto tray = item();
    QSignalSpy changes(tray.get(), &TrayItem::availabilityChanged);
    ASSERT_TRUE(QTest::qWaitFor([&] { return slow.asks() == 1; }, 10000));

    slow.say("StatusNotifierHostUnregistered");
    ASSERT_TRUE(heardAll(slow));
    endBurst();
    ASSERT_TRUE(QTest::qWaitFor([&] { return slow.asks() == 2; }, 10000));
    slow.answerHeld(1, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tray->isKnown(); }, 10000));
    slow.answerHeld(0, true);
    ASSERT_TRUE(heardAll(slow));
    EXPECT_FALSE(tray->isAvailable());
    EXPECT_EQ(changes.size(), 0);
}

// An X server of our own, for the older kind of tray: whoever owns _NET_SYSTEM_TRAY_S0.
class XTrayFixture : public TrayBusFixture {
protected:
    void SetUp() override
    {
        TrayBusFixture::SetUp();
        if (IsSkipped())
            return;
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            GTEST_SKIP() << "Xvfb is not installed (scripts/setup.sh)";
        m_x.start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                   QStringLiteral("tcp"), QStringLiteral("-noreset"), QStringLiteral("-screen"),
                   QStringLiteral("0"), QStringLiteral("64x64x24")});
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_x.canReadLine(); }, 20000));
        m_display = ":" + m_x.readLine().trimmed();
    }

    void TearDown() override
    {
        m_x.kill();
        m_x.waitForFinished(3000);
        TrayBusFixture::TearDown();
    }

    // A tray on its own X connection taking the selection; null when the server refused.
    struct XTray {
        xcb_connection_t* connection = nullptr;
        xcb_window_t window = 0;
        xcb_atom_t selection = 0;
        ~XTray()
        {
            if (connection)
                xcb_disconnect(connection);
        }
    };
    std::unique_ptr<XTray> xTray()
    {
        auto tray = std::make_unique<XTray>();
        tray->connection = xcb_connect(m_display.constData(), nullptr);
        if (xcb_connection_has_error(tray->connection))
            return nullptr;
        xcb_connection_t* c = tray->connection;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        tray->window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, tray->window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const char* name = "_NET_SYSTEM_TRAY_S0";
        xcb_intern_atom_reply_t* atom =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
        if (!atom)
            return nullptr;
        tray->selection = atom->atom;
        std::free(atom);
        xcb_set_selection_owner(c, tray->window, tray->selection, XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        return tray;
    }

    std::unique_ptr<SystemTrayItem> itemOnX(xcb_connection_t* application = nullptr)
    {
        return std::make_unique<SystemTrayItem>(m_clock, *m_ours,
                                                std::make_unique<XEmbedTrayWatch>(m_display), application);
    }

    // An X client listening on the root window, as every application with a tray icon does: Qt's
    // connection, or anyone else's.
    struct XListener {
        xcb_connection_t* connection = nullptr;
        std::vector<xcb_client_message_event_t> messages;
        explicit XListener(const QByteArray& display) : connection(xcb_connect(display.constData(), nullptr))
        {
            if (xcb_connection_has_error(connection))
                return;
            const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
            const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            // Checked, so the server has it before anyone announces.
            std::free(xcb_request_check(connection, xcb_change_window_attributes_checked(
                                                        connection, screen->root, XCB_CW_EVENT_MASK, &mask)));
        }
        ~XListener() { xcb_disconnect(connection); }
        // Takes in the client messages that have come; with `sync`, first everything sent before now.
        void read(bool sync = false)
        {
            if (sync)
                std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
                if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE)
                    messages.push_back(*reinterpret_cast<xcb_client_message_event_t*>(event));
                std::free(event);
            }
        }
    };

    // A tray says it is there: MANAGER to the root window, for every client listening there.
    static void announce(const XTray& tray)
    {
        xcb_connection_t* c = tray.connection;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        xcb_intern_atom_reply_t* manager =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 7, "MANAGER"), nullptr);
        ASSERT_TRUE(manager);
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = screen->root;
        event.type = manager->atom;
        event.data.data32[0] = XCB_CURRENT_TIME;
        event.data.data32[1] = tray.selection;
        event.data.data32[2] = tray.window;
        std::free(manager);
        xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(c);
    }

    QProcess m_x;
    QByteArray m_display;
};

// No watcher on the bus: the X selection alone decides, from the start and as its owner comes and goes,
// however it goes.
TEST_F(XTrayFixture, AnXEmbedTrayIsFollowedAsItComesAndGoes)
{
    enum class Gone { OwnerNone, WindowDestroyed, ClientClosed };
    for (const Gone gone : {Gone::OwnerNone, Gone::WindowDestroyed, Gone::ClientClosed}) {
        SCOPED_TRACE(int(gone));
        auto onX = itemOnX();
        ASSERT_TRUE(QTest::qWaitFor([&] { return onX->isKnown(); }, 10000));
        EXPECT_FALSE(onX->isAvailable());

        std::unique_ptr<XTray> x = xTray();
        ASSERT_TRUE(x);
        ASSERT_TRUE(QTest::qWaitFor([&] { return onX->isAvailable(); }, 10000));

        switch (gone) {
        case Gone::OwnerNone:
            xcb_set_selection_owner(x->connection, XCB_NONE, x->selection, XCB_CURRENT_TIME);
            xcb_flush(x->connection);
            break;
        case Gone::WindowDestroyed:
            xcb_destroy_window(x->connection, x->window);
            xcb_flush(x->connection);
            break;
        case Gone::ClientClosed:
            x.reset();
            break;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !onX->isAvailable(); }, 10000));

        // One already there when the item is made counts from the start.
        x = xTray();
        ASSERT_TRUE(x);
        auto later = itemOnX();
        QSignalSpy known(later.get(), &TrayItem::known);
        ASSERT_TRUE(known.wait(10000));
        EXPECT_TRUE(later->isAvailable());
    }
}

// Qt hears a tray's announcements through the item's filter, one copy a burst, sent to a window of Qt's own
// connection alone: every other client on the display hears each announcement once, as the tray sent it.
TEST_F(XTrayFixture, ATraysAnnouncementReachesQtOnceAndNobodyElseTwice)
{
    // Stands in for Qt's connection: its events go through the application's native filters, as Qt's do.
    XListener qt(m_display);
    XListener other(m_display);
    ASSERT_FALSE(xcb_connection_has_error(qt.connection));
    ASSERT_FALSE(xcb_connection_has_error(other.connection));
    const auto reachesQt = [](xcb_client_message_event_t event) {
        qintptr result = 0;
        return !QAbstractEventDispatcher::instance()->filterNativeEvent("xcb_generic_event_t", &event,
                                                                        &result);
    };
    auto onX = itemOnX(qt.connection);
    // The item knows the tray's atoms by the time it knows whether there is a tray: their answers come first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return onX->isKnown(); }, 10000));

    std::unique_ptr<XTray> tray = xTray();
    ASSERT_TRUE(tray);
    announce(*tray);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            qt.read();
            return !qt.messages.empty();
        },
        10000));
    EXPECT_FALSE(reachesQt(qt.messages.front())) << "the announcement is held back from Qt";

    m_clock.advance(TrayAnnouncements::kSettle);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            qt.read();
            return qt.messages.size() == 2;
        },
        10000));
    const xcb_client_message_event_t copy = qt.messages.back();
    EXPECT_EQ(copy.data.data32[1], tray->selection);
    EXPECT_EQ(copy.data.data32[2], tray->window) << "the tray's own words";
    EXPECT_TRUE(reachesQt(copy)) << "the copy is let through to Qt's tray";

    // The copy has come to Qt: anything sent to the other client with it is in its queue after a round trip.
    other.read(true);
    EXPECT_EQ(other.messages.size(), 1u) << "another application hears the tray's announcement once";
    qt.read(true);
    EXPECT_EQ(qt.messages.size(), 2u);
}

TEST(XEmbedTrayWatch, ADisplayThatCantBeReachedHasNoTray)
{
    XEmbedTrayWatch watch(":65529");
    EXPECT_TRUE(watch.isKnown());
    EXPECT_FALSE(watch.isOwned());
}

} // namespace
} // namespace oru::host
