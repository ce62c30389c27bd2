#include "host/tray_item.h"
#include "support/private_bus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace oru::host {
namespace {

// A session bus of our own, and a second connection to it that plays the desktop's tray by owning its name.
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
        const QString address = QString::fromLocal8Bit(m_daemon.readLine()).trimmed();
        m_ours = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, m_name + "-app"));
        m_tray = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, m_name + "-tray"));
        ASSERT_TRUE(m_ours->isConnected() && m_tray->isConnected());
    }

    void TearDown() override
    {
        QDBusConnection::disconnectFromBus(m_name + "-app");
        QDBusConnection::disconnectFromBus(m_name + "-tray");
        m_daemon.kill();
        m_daemon.waitForFinished(3000);
    }

    // The tray's name taken or given up; true once our own connection sees it so.
    bool setTray(bool there)
    {
        const QString service = QString::fromLatin1(SystemTrayItem::kWatcherService);
        if (there ? !m_tray->registerService(service) : !m_tray->unregisterService(service))
            return false;
        return QTest::qWaitFor(
            [&] { return m_ours->interface()->isServiceRegistered(service).value() == there; }, 10000);
    }

    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_name = QStringLiteral("trayTest");
    std::unique_ptr<QDBusConnection> m_ours;
    std::unique_ptr<QDBusConnection> m_tray;
};

TEST_F(TrayBusFixture, FollowsTheTraysNameOnTheBusAndAsksOnlyWhenItChanges)
{
    bool there = false;
    int asked = 0;
    SystemTrayItem item(*m_ours, [&] {
        ++asked;
        return there;
    });
    QSignalSpy changes(&item, &TrayItem::availabilityChanged);
    EXPECT_FALSE(item.isAvailable());
    // Nothing wakes us to look again: the bus tells us.
    EXPECT_TRUE(item.findChildren<QTimer*>().isEmpty());

    struct Step {
        bool there;
        bool expected;
    };
    for (const Step step : {Step{true, true}, Step{false, false}, Step{true, true}}) {
        there = step.there;
        const int before = int(changes.size());
        ASSERT_TRUE(setTray(step.there));
        ASSERT_TRUE(QTest::qWaitFor([&] { return changes.size() > before; }, 10000));
        EXPECT_EQ(changes.last().at(0).toBool(), step.expected);
        EXPECT_EQ(item.isAvailable(), step.expected);
    }
    // Once when made, once per change the bus reported.
    EXPECT_EQ(asked, 4);
}

} // namespace
} // namespace oru::host
