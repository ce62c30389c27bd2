#include "app/core/launch_proof.h"
#include "app/shell/nav_row.h"
#include "app/shell/oru_text.h"
#include "pages/settings_fixture.h"

#include <QDir>
#include <QFile>

namespace oru::test {
namespace {

Value remoteState(bool away, bool offline, bool rollout)
{
    return Value{
        {"remote", {{"remote_access", away}, {"offline_mode", offline}, {"direct", {{"rollout", rollout}}}}}};
}

// The stand-in's own record of the remote switches.
std::pair<bool, bool> serverRemote(BridgeRig& rig)
{
    const std::optional<OruRemoteStatus> status = rig.run(rig.state->client().vpnStatus());
    return {status && status->remoteAccess, status && status->offlineMode};
}

TEST_F(SettingsPageTest, PrivacyRowsFollowTheRemoteStatus)
{
    struct Case {
        bool away, offline, rollout;
        bool offlineRowShown;
        QString awayLine;
    } cases[] = {
        {true, false, true, false,
         QStringLiteral("On. Your phones reach Oru through the secure relay when away.")},
        {true, true, false, false,
         QStringLiteral("Paused while offline mode is on. Phones reach Oru only on your home Wi-Fi.")},
        {false, true, true, true,
         QStringLiteral("Off. Your phones reach Oru only on your home Wi-Fi. Connected "
                        "families can still reach you.")},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.awayLine.toStdString());
        ASSERT_TRUE(rig.patch(remoteState(c.away, c.offline, c.rollout)));
        ASSERT_TRUE(refresh());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_NE(switchNamed(QStringLiteral("Away-from-home access")), nullptr);
        EXPECT_EQ(switchNamed(QStringLiteral("Away-from-home access"))->value(), c.away);
        EXPECT_TRUE(switchNamed(QStringLiteral("Away-from-home access"))->hasAction());
        EXPECT_TRUE(shownTexts(page).contains(c.awayLine));
        OruSwitch* offline = switchNamed(QStringLiteral("Offline mode"));
        EXPECT_EQ(offline != nullptr, c.offlineRowShown);
        if (offline) {
            EXPECT_EQ(offline->value(), c.offline);
        }
        EXPECT_EQ(named(QStringLiteral("Advanced")) != nullptr, c.rollout);
    }
}

TEST_F(SettingsPageTest, PagesInLightAndDark)
{
    for (bool dark : {false, true}) {
        open(dark);
        ASSERT_TRUE(refresh());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(png(dark ? QStringLiteral("settings_page_dark") : QStringLiteral("settings_page_light"))
                         .isEmpty());
        TearDown();
    }
}

TEST_F(SettingsPageTest, OfflineModeAsksThenSendsAndToasts)
{
    ASSERT_TRUE(rig.patch(remoteState(false, false, true)));
    open();
    ASSERT_TRUE(refresh());

    // Cancelled: nothing sent, the switch as it was.
    switchNamed(QStringLiteral("Offline mode"))->toggle();
    ASSERT_EQ(dialogTitle(), QStringLiteral("Turn on offline mode?"));
    ASSERT_TRUE(settleAfter([&] { dialog()->cancelButton()->activate(); }));
    EXPECT_FALSE(serverRemote(rig).second);
    EXPECT_TRUE(toasts.isEmpty());

    switchNamed(QStringLiteral("Offline mode"))->toggle();
    ASSERT_TRUE(settleAfter([&] { dialog()->confirmButton()->activate(); }));
    EXPECT_TRUE(serverRemote(rig).second);
    EXPECT_EQ(toasts, QStringList{QStringLiteral("Offline mode on.")});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(switchNamed(QStringLiteral("Offline mode"))->value());

    // Turning it off sends at once.
    ASSERT_TRUE(settleAfter([&] { switchNamed(QStringLiteral("Offline mode"))->toggle(); }));
    EXPECT_FALSE(serverRemote(rig).second);
    EXPECT_EQ(toasts.last(), QStringLiteral("Offline mode off. Oru is back online."));
}

TEST_F(SettingsPageTest, AwayOnWhileOfflineTurnsOfflineOffFirst)
{
    ASSERT_TRUE(rig.patch(remoteState(false, true, true)));
    open();
    ASSERT_TRUE(refresh());

    // Offline mode can't be left: away access is not asked for and the switch stays off.
    ASSERT_TRUE(rig.fault(Value{{"method", "POST"}, {"path", "/v1/vpn/offline-mode"}, {"status", 500}}));
    ASSERT_TRUE(settleAfter([&] { switchNamed(QStringLiteral("Away-from-home access"))->toggle(); }));
    EXPECT_EQ(serverRemote(rig), std::make_pair(false, true));
    EXPECT_EQ(toasts, QStringList{QStringLiteral("Couldn\u2019t save. Try again in a moment.")});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(switchNamed(QStringLiteral("Away-from-home access"))->value());

    ASSERT_TRUE(clearFaults());
    ASSERT_TRUE(settleAfter([&] { switchNamed(QStringLiteral("Away-from-home access"))->toggle(); }));
    EXPECT_EQ(serverRemote(rig), std::make_pair(true, false));
    EXPECT_EQ(toasts.last(), QStringLiteral("Away-from-home access on."));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(switchNamed(QStringLiteral("Away-from-home access"))->value());
}

TEST_F(SettingsPageTest, ExportCancelOrEmptyPasswordSendsNothing)
{
    open();
    for (const QString& typed : {QString(), QStringLiteral("-")}) {
        ASSERT_TRUE(settleAfter([&] {
            named<SoftButton>(QStringLiteral("Save an encrypted copy\u2026"))->activate();
            if (typed.isEmpty())
                enterPassword(QString());
            else
                dialog()->cancelButton()->activate();
        }));
        EXPECT_FALSE(page->exporting());
        EXPECT_TRUE(hooks->suggested.empty());
        EXPECT_TRUE(toasts.isEmpty());
    }
}

TEST_F(SettingsPageTest, ExportRefusedShowsTheServersTextAndNoPanel)
{
    open();
    hooks->savePath = rig.home.path() + QStringLiteral("/never.obx");
    named<SoftButton>(QStringLiteral("Save an encrypted copy\u2026"))->activate();
    ASSERT_TRUE(settleAfter([&] { enterPassword(QStringLiteral("wrong password")); }));
    EXPECT_EQ(toasts, QStringList{QStringLiteral("That password isn't right.")});
    EXPECT_TRUE(hooks->suggested.empty());
    EXPECT_FALSE(page->exporting());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_NE(named(QStringLiteral("Save an encrypted copy\u2026")), nullptr);
}

TEST_F(SettingsPageTest, ExportAfterAFailedLaunchProofSendsNothing)
{
    open();
    ASSERT_TRUE(QFile::remove(rig.state->launchKeyPath()));
    named<SoftButton>(QStringLiteral("Save an encrypted copy\u2026"))->activate();
    ASSERT_TRUE(settleAfter([&] { enterPassword(QString::fromLatin1(kHouseholdPassword)); }));
    EXPECT_EQ(toasts, QStringList{DesktopState::kImpostorText});
    EXPECT_TRUE(hooks->suggested.empty());
    EXPECT_FALSE(page->exporting());
}

TEST_F(SettingsPageTest, ExportReplacesAnOlderFileAndShowsBusyMeanwhile)
{
    rig.clock.setTimeZone(QTimeZone("UTC"));
    rig.clock.setNow(QDateTime(QDate(2025, 3, 3), QTime(9, 5), Qt::UTC));
    open();
    const QString target = rig.home.path() + QStringLiteral("/oru-backup.obx");
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older backup");
    }
    hooks->savePath = target;
    named<SoftButton>(QStringLiteral("Save an encrypted copy\u2026"))->activate();
    enterPassword(QString::fromLatin1(kHouseholdPassword));
    ASSERT_TRUE(waitFor([&] { return page->exporting(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_NE(named(QStringLiteral("Preparing\u2026")), nullptr);
    ASSERT_TRUE(waitFor([&] { return !toasts.isEmpty(); }));

    EXPECT_EQ(toasts, QStringList{QStringLiteral("Encrypted backup saved.")});
    ASSERT_EQ(hooks->suggested.size(), 1u);
    EXPECT_TRUE(hooks->suggested[0].startsWith(QStringLiteral("oru-backup-20250303-09")));
    EXPECT_FALSE(page->exporting());
    QFile written(target);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    EXPECT_FALSE(bytes.isEmpty());
    EXPECT_NE(bytes, QByteArray("an older backup"));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(rig.home.path()).entryList({QStringLiteral("oru-backup*")}, QDir::Files),
              QStringList{QStringLiteral("oru-backup.obx")});
}

TEST_F(SettingsPageTest, ExportWriteFailureSaysSoAndFreesTheButton)
{
    open();
    hooks->savePath = rig.home.path() + QStringLiteral("/no such folder/oru.obx");
    named<SoftButton>(QStringLiteral("Save an encrypted copy\u2026"))->activate();
    ASSERT_TRUE(settleAfter([&] { enterPassword(QString::fromLatin1(kHouseholdPassword)); }));
    EXPECT_EQ(toasts, QStringList{QStringLiteral("Couldn\u2019t save the file to that location.")});
    EXPECT_FALSE(page->exporting());
    EXPECT_EQ(GlassModal::topIn(page), nullptr); // no reminder after a failed write
    EXPECT_TRUE(hooks->shown.empty());
}

} // namespace
} // namespace oru::test
