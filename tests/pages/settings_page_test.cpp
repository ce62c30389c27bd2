/*
 * Runs the real settings page in a window against an in-process server and checks both ends: what
 * the page shows, and what reached the server, the platform hooks or the desktop. A test sets the
 * server's state or a fault, refreshes the bridge, works controls found by name, and waits for a
 * flow to settle. The page replaces its rows when something changes, so tests flush deferred
 * deletes and look a control up again instead of keeping a pointer across a change. The hooks
 * script the save panel, and toasts gathers, in order, every message the bridge says.
 */
#include "app/core/bridge/desktop_settings.h"
#include "app/core/bridge/refresh.h"
#include "app/core/bridge/server_actions.h"
#include "app/core/launch_proof.h"
#include "app/pages/settings_lines.h"
#include "app/shell/look/oru_text.h"
#include "app/shell/rows/nav_row.h"
#include "pages/settings_fixture.h"
#include "support/accessible_walk.h"
#include "support/picture_checks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <sys/resource.h>

namespace oru::test {
namespace {

// Builds the part of the server's state that the privacy rows depend on. The rollout flag sits one
// level deeper, under "direct", and decides whether the Advanced row exists.
Value remoteState(bool away, bool offline, bool rollout)
{
    return Value{
        {"remote", {{"remote_access", away}, {"offline_mode", offline}, {"direct", {{"rollout", rollout}}}}}};
}

// The stand-in's own record of the remote switches.
std::pair<bool, bool> serverRemote(BridgeRig& rig)
{
    // Asks the server through the client and not through the page, so a switch that moved without
    // its request arriving is noticed. With no answer both halves are false.
    const std::optional<OruRemoteStatus> status = rig.run(rig.state->client().vpnStatus());
    return {status && status->remoteAccess, status && status->offlineMode};
}

// The page is opened once and the server changes under it, so each case tests a redraw and not a
// first drawing. The offline row is there only while away access is off: the second case has
// offline mode on and still hides it, because away access is on too and its line says "Paused".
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
        // Replaced rows leave by deferred delete. Flushing them here keeps the search by name from
        // finding a row of the drawing before.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_NE(switchNamed(QStringLiteral("Away-from-home access")), nullptr);
        EXPECT_EQ(switchNamed(QStringLiteral("Away-from-home access"))->value(), c.away);
        EXPECT_TRUE(switchNamed(QStringLiteral("Away-from-home access"))->hasAction());
        EXPECT_TRUE(shownTexts(page).contains(c.awayLine));
        OruSwitch* offline = switchNamed(QStringLiteral("Offline mode"));
        // Whether the row exists is checked first, since its value can be read only when it does.
        EXPECT_EQ(offline != nullptr, c.offlineRowShown);
        if (offline) {
            EXPECT_EQ(offline->value(), c.offline);
        }
        EXPECT_EQ(named(QStringLiteral("Advanced")) != nullptr, c.rollout);
    }
}

// The legal documents are read once per engine: a page made after that offers them from its first
// drawing, with nothing to wait for and nothing to lay out again.
TEST_F(SettingsPageTest, ALaterPageOffersTheDocumentsReadBefore)
{
    open();
    ASSERT_TRUE(page->docsLoaded());
    // Made on the same bridge and never shown. No events are processed before the checks, so what
    // it offers must have been known when it was built.
    SettingsPage later(*rig.bridge);
    EXPECT_TRUE(later.docsLoaded());
    auto* legal = findByName<NavRow>(&later, QStringLiteral("Privacy Policy and Terms"));
    ASSERT_NE(legal, nullptr);
    EXPECT_TRUE(legal->hasAction());
}

// Back on the page, it draws the privacy status the bridge holds now (another view read or changed it while
// the page was away), not the one of its own last visit, from the first frame before its own read answers.
TEST_F(SettingsPageTest, BackOnThePageItDrawsTheBridgesPrivacyStatus)
{
    open();
    ASSERT_TRUE(page->privacy());
    // The opposite of whatever the server first sent is used below, so the test doesn't depend on
    // the default.
    const bool before = page->privacy()->usageCounting;
    page->park();
    OruPrivacyStatus newer = *page->privacy();
    newer.usageCounting = !before;
    // Changes only what the bridge holds, not the server. The page's own read would therefore
    // bring the old value back, and the checks have to come before that answer can arrive.
    rig.bridge->refresh().setPrivacy(newer);
    page->unpark();
    // Drawn at once from what is known; the page's own read is still on its way.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Only deferred deletes have been delivered since unpark, so no network answer can have
    // reached the page yet.
    OruSwitch* counting = switchNamed(QStringLiteral("Help make Oru better"));
    ASSERT_NE(counting, nullptr);
    EXPECT_EQ(counting->value(), !before);
    const std::optional<QString> line = countingLine(newer);
    ASSERT_TRUE(line);
    EXPECT_TRUE(shownTexts(page).contains(*line));
}

TEST_F(SettingsPageTest, PagesInLightAndDark)
{
    for (bool dark : {false, true}) {
        open(dark);
        ASSERT_TRUE(refresh());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        expectPictureIn(
            png(dark ? QStringLiteral("settings_page_dark") : QStringLiteral("settings_page_light")), dark);
        // At the width the dashboard gives a page (its 440 window less the margins), nothing is cut.
        kit->window->resize(400, kit->window->height());
        // Lets the layout take the new width before it is measured.
        QCoreApplication::processEvents();
        // A page whose contents need more than 400 would hold the window wider, so this fails when
        // a row can't shrink enough.
        EXPECT_EQ(kit->window->width(), 400);
        png(dark ? QStringLiteral("settings_page_narrow_dark")
                 : QStringLiteral("settings_page_narrow_light"));
        // Called by hand to take the window down before the next round opens its own. The call
        // gtest makes at the end then finds no window and passes through harmlessly.
        TearDown();
    }
}

TEST_F(SettingsPageTest, OfflineModeAsksThenSendsAndToasts)
{
    // Away access has to be off here, because the offline row is not drawn otherwise.
    ASSERT_TRUE(rig.patch(remoteState(false, false, true)));
    open();
    ASSERT_TRUE(refresh());

    // Cancelled: nothing sent, the switch as it was.
    switchNamed(QStringLiteral("Offline mode"))->toggle();
    ASSERT_EQ(dialogTitle(), QStringLiteral("Turn on offline mode?"));
    // A cancelled flow settles too, so this wait ends although nothing is sent.
    ASSERT_TRUE(settleAfter([&] { dialog()->cancelButton()->activate(); }));
    EXPECT_FALSE(serverRemote(rig).second);
    EXPECT_TRUE(toasts.isEmpty());

    switchNamed(QStringLiteral("Offline mode"))->toggle();
    // The dialog is looked up after the toggle: dialog() waits for a modal to be on top, and the
    // cancelled one is not to be reused.
    ASSERT_TRUE(settleAfter([&] { dialog()->confirmButton()->activate(); }));
    EXPECT_TRUE(serverRemote(rig).second);
    // The whole list is compared, which also shows that the cancelled round said nothing.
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
    // Starts with away access off and offline mode on, so that one press has two settings to
    // change.
    ASSERT_TRUE(rig.patch(remoteState(false, true, true)));
    open();
    ASSERT_TRUE(refresh());

    // Offline mode can't be left: away access is not asked for and the switch stays off.
    ASSERT_TRUE(rig.fault(Value{{"method", "POST"}, {"path", "/v1/vpn/offline-mode"}, {"status", 500}}));
    ASSERT_TRUE(settleAfter([&] { switchNamed(QStringLiteral("Away-from-home access"))->toggle(); }));
    // The first request failed, so the second was not sent: away access is still off and offline
    // mode still on.
    EXPECT_EQ(serverRemote(rig), std::make_pair(false, true));
    EXPECT_EQ(toasts, QStringList{QStringLiteral("Couldn\u2019t save. Try again in a moment.")});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(switchNamed(QStringLiteral("Away-from-home access"))->value());

    // Takes the fault away so that the same press can now go through.
    ASSERT_TRUE(clearFaults());
    ASSERT_TRUE(settleAfter([&] { switchNamed(QStringLiteral("Away-from-home access"))->toggle(); }));
    // One press changed both: offline mode was left first, then away access was turned on.
    EXPECT_EQ(serverRemote(rig), std::make_pair(true, false));
    EXPECT_EQ(toasts.last(), QStringLiteral("Away-from-home access on."));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(switchNamed(QStringLiteral("Away-from-home access"))->value());
}

TEST_F(SettingsPageTest, ExportCancelOrEmptyPasswordSendsNothing)
{
    open();
    // Two ways of giving up. The empty string is really entered and confirmed; "-" is only a
    // marker for pressing Cancel and is not typed.
    for (const QString& typed : {QString(), QStringLiteral("-")}) {
        ASSERT_TRUE(settleAfter([&] {
            named<SoftButton>(QStringLiteral("Save an encrypted copy\u2026"))->activate();
            if (typed.isEmpty())
                enterPassword(QString());
            else
                dialog()->cancelButton()->activate();
        }));
        EXPECT_FALSE(page->exporting());
        // The save panel records every name suggested to it, so an empty list means that it was
        // not opened.
        EXPECT_TRUE(hooks->suggested.empty());
        EXPECT_TRUE(toasts.isEmpty());
    }
}

TEST_F(SettingsPageTest, ExportRefusedShowsTheServersTextAndNoPanel)
{
    open();
    // The panel is given an answer although it should not appear. If it did open, it would leave a
    // name in the suggested list and fail the check below.
    hooks->savePath = rig.home.path() + QStringLiteral("/never.obx");
    named<SoftButton>(QStringLiteral("Save an encrypted copy\u2026"))->activate();
    ASSERT_TRUE(settleAfter([&] { enterPassword(QStringLiteral("wrong password")); }));
    // The straight apostrophe belongs to the server's own text, passed on unchanged; the page's
    // own sentences use the curly one.
    EXPECT_EQ(toasts, QStringList{QStringLiteral("That password isn't right.")});
    EXPECT_TRUE(hooks->suggested.empty());
    EXPECT_FALSE(page->exporting());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The button is back under its idle name, so the person can try again.
    EXPECT_NE(named(QStringLiteral("Save an encrypted copy\u2026")), nullptr);
}

TEST_F(SettingsPageTest, ExportAfterAFailedLaunchProofSendsNothing)
{
    open();
    // The key file goes after sign-in, so the session is good and the password below is right.
    // What is left to fail is the proof made when the export starts.
    ASSERT_TRUE(QFile::remove(rig.state->launchKeyPath()));
    named<SoftButton>(QStringLiteral("Save an encrypted copy\u2026"))->activate();
    ASSERT_TRUE(settleAfter([&] { enterPassword(QString::fromLatin1(kHouseholdPassword)); }));
    EXPECT_EQ(toasts, QStringList{DesktopState::kImpostorText});
    EXPECT_TRUE(hooks->suggested.empty());
    EXPECT_FALSE(page->exporting());
}

// Follows one export from press to finished file. The clock is fixed because the suggested name is
// made from local time, and the older file is there to show that a save replaces it whole.
TEST_F(SettingsPageTest, ExportReplacesAnOlderFileAndShowsBusyMeanwhile)
{
    rig.clock.setTimeZone(QTimeZone("UTC"));
    rig.clock.setNow(QDateTime(QDate(2025, 3, 3), QTime(9, 5), Qt::UTC));
    open();
    const QString target = rig.home.path() + QStringLiteral("/oru-backup.obx");
    {
        // The inner scope closes the file, so the old contents are on disk before the export
        // begins.
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older backup");
    }
    hooks->savePath = target;
    named<SoftButton>(QStringLiteral("Save an encrypted copy\u2026"))->activate();
    enterPassword(QString::fromLatin1(kHouseholdPassword));
    // The busy state lies between the password and the toast, so the test waits for it here before
    // it looks for the busy button.
    ASSERT_TRUE(waitFor([&] { return page->exporting(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_NE(named(QStringLiteral("Preparing\u2026")), nullptr);
    ASSERT_TRUE(waitFor([&] { return !toasts.isEmpty(); }));

    EXPECT_EQ(toasts, QStringList{QStringLiteral("Encrypted backup saved.")});
    ASSERT_EQ(hooks->suggested.size(), 1u);
    // Compared only down to the hour, so minutes that pass on the clock before the panel opens
    // don't matter.
    EXPECT_TRUE(hooks->suggested[0].startsWith(QStringLiteral("oru-backup-20250303-09")));
    EXPECT_FALSE(page->exporting());
    QFile written(target);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    EXPECT_FALSE(bytes.isEmpty());
    // The file must be new as well as not empty; the older text left in place would pass the check
    // above.
    EXPECT_NE(bytes, QByteArray("an older backup"));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(rig.home.path()).entryList({QStringLiteral("oru-backup*")}, QDir::Files),
              QStringList{QStringLiteral("oru-backup.obx")});
}

// The server has done its part and the panel has answered before this fails, so the page must end
// its busy state on the late path too.
TEST_F(SettingsPageTest, ExportWriteFailureSaysSoAndFreesTheButton)
{
    open();
    // The parent folder doesn't exist, and the export does not create it.
    hooks->savePath = rig.home.path() + QStringLiteral("/no such folder/oru.obx");
    named<SoftButton>(QStringLiteral("Save an encrypted copy\u2026"))->activate();
    ASSERT_TRUE(settleAfter([&] { enterPassword(QString::fromLatin1(kHouseholdPassword)); }));
    EXPECT_EQ(toasts, QStringList{QStringLiteral("Couldn\u2019t save the file to that location.")});
    EXPECT_FALSE(page->exporting());
    EXPECT_EQ(GlassModal::topIn(page), nullptr); // no reminder after a failed write
    EXPECT_TRUE(hooks->shown.empty());
}

// Lowers the largest file this process may write, from the moment the save panel answers until it goes: the
// write then fails part-way, as on a full disk.
class FileSizeLimit {
public:
    // Saves the limit without lowering it yet. By default, writing past the limit raises SIGXFSZ,
    // which ends the process; with the signal ignored, the write returns an error that the code
    // under test can handle.
    FileSizeLimit()
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
    }
    // The limit goes back before the signal's handler does. In the other order a write in between
    // could still pass the low limit and end the test run.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_signal);
    }
    void apply(rlim_t bytes)
    {
        // Only the soft limit is lowered. The hard limit keeps its saved value, because an
        // ordinary process could not raise that again afterwards.
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }

private:
    rlimit m_saved{};
    void (*m_signal)(int) = nullptr;
};

// Answers like the recorder, but lowers the limit as it does. The guard is borrowed: the test owns
// it, and it must still exist when the panel is asked.
class LimitingHooks : public RecordingHooks {
public:
    explicit LimitingHooks(FileSizeLimit& limit) : m_limit(limit) {}
    QCoro::Task<std::optional<QString>> chooseSaveLocation(QWidget*, QString suggestedName, QString,
                                                           QString) override
    {
        suggested.push_back(suggestedName);
        // Eight bytes are fewer than any backup needs, so the write stops part-way. The limit
        // holds for the whole process, so lowering it earlier could also stop what the in-process
        // server writes while it makes the backup.
        m_limit.apply(8);
        // A copy: QCoro moves a returned lvalue, which would empty the scripted answer.
        co_return std::optional<QString>(savePath);
    }

private:
    FileSizeLimit& m_limit;
};

// A file that can't be opened reads as an empty string, so a target that has vanished fails the
// comparison just as a changed one does.
QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A save must not harm the older copy before the new one is complete. The write is made to break
// off part-way, and then the old text must still be there with nothing beside it.
TEST_F(SettingsPageTest, ExportWriteFailureKeepsTheOlderFile)
{
    open();
    const QString target = rig.home.path() + QStringLiteral("/oru-backup.obx");
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older backup");
    }
    FileSizeLimit limit;
    auto limiting = std::make_unique<LimitingHooks>(limit);
    // Set on the new object before it is handed over. The fixture's own hooks pointer still refers
    // to the recorder being replaced, so setting the path there would have no effect.
    limiting->savePath = target;
    setPlatformHooks(*rig.bridge, std::move(limiting));

    named<SoftButton>(QStringLiteral("Save an encrypted copy\u2026"))->activate();
    ASSERT_TRUE(settleAfter([&] { enterPassword(QString::fromLatin1(kHouseholdPassword)); }));
    EXPECT_EQ(toasts, QStringList{QStringLiteral("Couldn\u2019t save the file to that location.")});
    EXPECT_EQ(readAll(target), QStringLiteral("an older backup"));
    // Hidden files are included and the pattern starts with a star, so a temporary file with a
    // leading dot or another prefix is found as well.
    EXPECT_EQ(QDir(rig.home.path()).entryList({QStringLiteral("*oru-backup*")}, QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("oru-backup.obx")});
    EXPECT_EQ(GlassModal::topIn(page), nullptr);
}

// After a good save, each own folder that holds files gets its own dialog, one after the other.
// Confirm shows the folder and Cancel skips it, and the flow ends only when the last one is
// answered.
TEST_F(SettingsPageTest, ExportSuccessRemindsOfEachOwnFolderInTurn)
{
    const QString kitchen = rig.home.path() + QStringLiteral("/kitchen");
    ASSERT_TRUE(QDir().mkpath(kitchen));
    // Two folders qualify: Kitchen's with 1 file and Den's with 3. Den's shared folder and its
    // empty one must not bring up a dialog.
    const Value listing{
        {"nooks",
         {{{"name", "Kitchen"}, {"folders", {{{"kind", "own"}, {"files", 1}, {"path", toStd(kitchen)}}}}},
          {{"name", "Den"},
           {"folders",
            {{{"kind", "shared"}, {"files", 9}, {"path", "/srv/shared"}},
             {{"kind", "own"}, {"files", 0}, {"path", "/srv/empty"}},
             {{"kind", "own"}, {"files", 3}, {"path", "/srv/den"}}}}}}}};
    // A fault with status 200 is no failure here: it makes the server answer this request with the
    // given listing.
    ASSERT_TRUE(
        rig.fault(Value{{"method", "GET"}, {"path", "/v1/nooks"}, {"status", 200}, {"body", listing}}));
    open();
    const QString target = rig.home.path() + QStringLiteral("/copy.obx");
    hooks->savePath = target;
    named<SoftButton>(QStringLiteral("Save an encrypted copy\u2026"))->activate();
    enterPassword(QString::fromLatin1(kHouseholdPassword));
    // Waits for the toast and not for the flow to settle, because the flow stays open as long as a
    // reminder is waiting.
    ASSERT_TRUE(waitFor([&] { return !toasts.isEmpty(); }));
    EXPECT_EQ(toasts, QStringList{QStringLiteral("Encrypted backup saved.")});

    ASSERT_EQ(dialogTitle(), QStringLiteral("Kitchen\u2019s own folder isn\u2019t inside the backup file"));
    EXPECT_TRUE(shownTexts(dialog()).filter(QStringLiteral("It has 1 file, added from phones.")).size() == 1);
    dialog()->confirmButton()->activate();
    // The Kitchen dialog may still be on top for a moment after the press, so the title is asked
    // for again until Den's appears.
    ASSERT_TRUE(rig.drive([&] { return dialogTitle().startsWith(QStringLiteral("Den")); }));
    EXPECT_EQ(hooks->shown, std::vector<QString>{kitchen});
    EXPECT_TRUE(shownTexts(dialog()).filter(QStringLiteral("It has 3 files, added from phones.")).size() ==
                1);
    ASSERT_TRUE(settleAfter([&] { dialog()->cancelButton()->activate(); }));
    // Still only Kitchen's folder: cancelling Den's reminder opened nothing.
    EXPECT_EQ(hooks->shown.size(), 1u);
    EXPECT_EQ(GlassModal::topIn(page), nullptr);
    EXPECT_GT(QFileInfo(target).size(), 0);
}

// A button that turns busy under the keys keeps them under its busy name, and has them again when it is
// back; they never go on to the window's header.
// The export's password field is labelled by words above it that stay when the person types, readable
// against the dialog in either appearance.
// The appearance segment in use is announced as the selected one, and the choice moves with a press.
TEST_F(SettingsPageTest, TheAppearanceInUseReadsAsSelected)
{
    open();
    // Reads the state through the accessibility interface, as a screen reader would, and returns
    // the names of all the segments marked as selected.
    const auto selectedOnes = [&] {
        QStringList out;
        for (const char* name : {"System appearance", "Light appearance", "Dark appearance"}) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(named<Press>(name));
            EXPECT_NE(face, nullptr) << name;
            if (face && face->state().selected)
                out << name;
            // Every segment must be selectable, not only the one in use; otherwise the others
            // would not be announced as choices.
            if (face)
                EXPECT_TRUE(face->state().selectable) << name;
        }
        return out;
    };
    // Comparing the whole list also rules out two segments selected at once.
    EXPECT_EQ(selectedOnes(), QStringList{"System appearance"});
    // Pressed through its accessible action and not with the mouse, so the path an assistive tool
    // takes is the one tested.
    ASSERT_TRUE(doAccessibleAction(page, QStringLiteral("Dark appearance"),
                                   QAccessibleActionInterface::pressAction()));
    // Waits until the bridge holds the new setting, since the segments are drawn from it.
    ASSERT_TRUE(rig.drive([&] { return rig.bridge->settings().appearance() == QLatin1String("dark"); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(selectedOnes(), QStringList{"Dark appearance"});
}

TEST_F(SettingsPageTest, TheExportPasswordFieldHasAReadableLabel)
{
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        open(dark);
        named<SoftButton>(QStringLiteral("Save an encrypted copy\u2026"))->activate();
        GlassDialog* d = dialog();
        ASSERT_NE(d, nullptr);
        auto* field = findByName<QLineEdit>(d, QStringLiteral("Password"));
        ASSERT_NE(field, nullptr);
        // Searches the visible texts for the exact word. The field carries the same name, so
        // finding the field alone would not prove that there is a label.
        OruText* label = nullptr;
        for (OruText* text : d->findChildren<OruText*>())
            if (text->text() == QLatin1String("Password") && text->isVisible())
                label = text;
        ASSERT_NE(label, nullptr) << "a label, not only a placeholder";
        // Both positions are mapped to the dialog first, because a widget's own coordinates are
        // relative to its parent and could not be compared.
        EXPECT_LT(label->mapTo(d, QPoint(0, 0)).y(), field->mapTo(d, QPoint(0, 0)).y());
        // Typing hides a placeholder, so a field that relied on one would lose its label here.
        QTest::keyClicks(field, QStringLiteral("abc"));
        EXPECT_TRUE(label->isVisible()) << "still labelled once typed in";
        // The whole window is grabbed, so the contrast is measured against what is really drawn
        // behind the label, glass included.
        const QImage shot = kit->window->grab().toImage();
        const QRect box(label->mapTo(kit->window.get(), QPoint(0, 0)), label->size());
        // A ratio of 4.5 to 1 is the WCAG AA minimum for text of normal size.
        EXPECT_GE(measuredContrast(shot, box), 4.5);
        png(dark ? QStringLiteral("settings-export-password-dark")
                 : QStringLiteral("settings-export-password-light"));
        d->findChild<QLineEdit*>()->clear();
        // Ends the waiting export before the next round opens a new window in place of this one.
        while (GlassModal* modal = GlassModal::topIn(kit->window.get()))
            modal->dismiss();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Each button is pressed from the keyboard and followed through its busy state and back. The rows
// are redrawn both times, so focus has to be moved on to the new button and would otherwise fall
// to the header's "Lock now".
TEST_F(SettingsPageTest, BusyButtonsKeepTheKeys)
{
    open();
    ASSERT_TRUE(refresh());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The header above the page, as the dashboard draws it.
    kit->layout->insertWidget(0, new Press(
                                     new QWidget, [] {}, QStringLiteral("Lock now")));
    // Qt reports a focus widget only for the active window, so the checks below mean nothing until
    // this has happened.
    QApplication::setActiveWindow(kit->window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(kit->window.get()));
    hooks->savePath = rig.home.path() + QStringLiteral("/copy.obx");
    struct Case {
        const char* button;
        const char* busy;
        bool asksPassword;
    };
    const Case cases[] = {
        {"Back up now", "Backing up\u2026", false},
        {"Save an encrypted copy\u2026", "Preparing\u2026", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // Emptied so that the wait further down sees this round's message and not the last one's.
        toasts.clear();
        auto* button = named<SoftButton>(QString::fromUtf8(c.button));
        ASSERT_NE(button, nullptr);
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Return);
        if (c.asksPassword)
            ASSERT_TRUE(enterPassword(QString::fromLatin1(kHouseholdPassword)));
        // One wait serves both cases: whichever flag belongs to the button pressed will rise.
        ASSERT_TRUE(waitFor([&] { return page->backingUp() || page->exporting(); }));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(QApplication::focusWidget(), named<SoftButton>(QString::fromUtf8(c.busy)))
            << "the keys are on " << spokenName(QApplication::focusWidget()).toStdString();
        ASSERT_TRUE(waitFor([&] { return !toasts.isEmpty(); }));
        // A separate wait, because the toast may come before the flow has lowered its flag.
        ASSERT_TRUE(waitFor([&] { return !page->backingUp() && !page->exporting(); }));
        // An export can leave a reminder open, and a modal would hold the focus that is checked
        // next.
        while (GlassModal* modal = GlassModal::topIn(kit->window.get()))
            modal->dismiss();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(QApplication::focusWidget(), named<SoftButton>(QString::fromUtf8(c.button)));
    }
}

TEST_F(SettingsPageTest, BackUpNowIsBusyThenToastsAndRefreshesTheLine)
{
    open();
    ASSERT_TRUE(refresh());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Whatever number of backups the server starts with is the base; without a readable count it
    // is 0.
    const qint64 before = wholeNumber(member(rig.bridge->refresh().backupStatus(), "count")).value_or(0);

    named<SoftButton>(QStringLiteral("Back up now"))->activate();
    // Already true when the press returns, before any event is processed, so a second press can't
    // slip in between.
    EXPECT_TRUE(page->backingUp());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* busy = named<SoftButton>(QStringLiteral("Backing up\u2026"));
    ASSERT_NE(busy, nullptr);
    EXPECT_TRUE(busy->isBusy());
    ASSERT_TRUE(waitFor([&] { return !toasts.isEmpty(); }));
    EXPECT_EQ(toasts, QStringList{QStringLiteral("Backup complete.")});
    EXPECT_FALSE(page->backingUp());

    // The refresh that follows brings the new backup into the line.
    const QString kept = QStringLiteral(" \u00b7 %1 kept.").arg(before + 1);
    // The toast comes before the refresh has ended, so the line is polled. Each pass flushes
    // replaced rows first, and asking for exactly one match keeps an old line from counting beside
    // the new one. From 0 backups, the line must end in "1 kept."
    ASSERT_TRUE(waitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QStringList lines = shownTexts(page).filter(QStringLiteral("Last backup "));
        return lines.size() == 1 && lines[0].endsWith(kept);
    }));

    // Refused: the server's words, the button back.
    ASSERT_TRUE(rig.fault(Value{{"method", "POST"},
                                {"path", "/v1/backup/run"},
                                {"status", 507},
                                {"body", {{"detail", "The backup disk is full."}}}}));
    ASSERT_TRUE(settleAfter([&] { named<SoftButton>(QStringLiteral("Back up now"))->activate(); }));
    // The detail from the 507 answer is shown word for word.
    EXPECT_EQ(toasts.last(), QStringLiteral("The backup disk is full."));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_NE(named(QStringLiteral("Back up now")), nullptr);
}

TEST_F(SettingsPageTest, BackUpNowWaitsLongerThanAnOrdinaryRequest)
{
    open();
    // Ordinary requests give up after a second; the server takes several to make the backup.
    rig.timings.receiveTimeout = std::chrono::seconds(1);
    // The backup has a limit of its own, apart from the ordinary one lowered above. If the request
    // used the ordinary one, it would give up before the server answers.
    rig.timings.backupReceiveTimeout = std::chrono::hours(1);
    ASSERT_TRUE(rig.fault(Value{{"method", "POST"}, {"path", "/v1/backup/run"}, {"delay_ms", 300}}));
    named<SoftButton>(QStringLiteral("Back up now"))->activate();
    // Each step of 1500 ms is longer than the ordinary one-second limit. All 400 come to ten
    // minutes, well inside the hour allowed for backups.
    ASSERT_TRUE(rig.drive([&] { return !toasts.isEmpty(); }, std::chrono::milliseconds(1500), 400));
    rig.timings.receiveTimeout = std::chrono::hours(1);
    EXPECT_EQ(toasts.first(), QStringLiteral("Backup complete."));
}

// The switch works in one direction only: it can be turned on when the Mac supports it and sleeps.
// Once on, it shows its value but takes no press, because turning it off is left to System
// Settings.
TEST_F(SettingsPageTest, KeepAwakeIsOperableOnlyWhenSupportedAndAsleep)
{
    struct Case {
        Value power;
        bool value, operable;
    } cases[] = {
        {{{"supported", true}, {"sleep_minutes", 0}}, true, false},
        {{{"supported", true}}, false, true},
        {{{"supported", false}, {"sleep_minutes", 10}}, false, false},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.power.dump());
        // Patches are merged into the state, so the old power object is removed first. Otherwise
        // the second case, which leaves sleep_minutes out, would inherit the 0 of the first and
        // read as awake.
        ASSERT_TRUE(rig.patch(Value{{"settings", {{"power", nullptr}}}}));
        ASSERT_TRUE(rig.patch(Value{{"settings", {{"power", c.power}}}}));
        ASSERT_TRUE(refresh());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        OruSwitch* awake = switchNamed(QStringLiteral("Keep this Mac awake"));
        ASSERT_NE(awake, nullptr);
        EXPECT_EQ(awake->value(), c.value);
        EXPECT_EQ(awake->hasAction(), c.operable);
    }

    // Turning it on runs the fix; its text is the only thing shown, and success shows nothing.
    ASSERT_TRUE(rig.patch(Value{{"settings", {{"power", {{"supported", true}}}}}}));
    // Minutes left over from the last case don't matter here: 10 or none at all, the switch is off
    // and can be pressed.
    ASSERT_TRUE(refresh());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int fixes = 0;
    std::optional<QString> answer = QStringLiteral("No changes made.");
    // Takes the place of the real fix. The coroutine reads both locals by reference, so each press
    // has to settle before they change or go out of scope.
    rig.bridge->actions().keepAwakeFix = [&]() -> QCoro::Task<std::optional<QString>> {
        ++fixes;
        co_return answer;
    };
    ASSERT_TRUE(settleAfter([&] { switchNamed(QStringLiteral("Keep this Mac awake"))->toggle(); }));
    EXPECT_EQ(fixes, 1);
    EXPECT_EQ(toasts, QStringList{QStringLiteral("No changes made.")});
    // No text stands for success, and the count of toasts below must then stay at one.
    answer.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(settleAfter([&] { switchNamed(QStringLiteral("Keep this Mac awake"))->toggle(); }));
    EXPECT_EQ(fixes, 2);
    EXPECT_EQ(toasts.size(), 1);
}

// Leads the row through the statuses macOS can report. Two records are compared along the way: the
// calls made to the desktop, and the wish kept on the server, which holds what the person asked
// for even when macOS doesn't follow.
TEST_F(SettingsPageTest, StartAtLoginFollowsTheLoginItemStatus)
{
    const QString row = QStringLiteral("Start Oru when this Mac starts");
    // Picks the login item requests out of all the desktop calls and returns their arguments in
    // the order they were made.
    auto loginCalls = [&] {
        std::vector<QString> calls;
        for (const auto& [method, args] : rig.desktopCalls)
            if (method == QLatin1String("loginItem"))
                calls.push_back(textOf(args));
        return calls;
    };
    // Reads the server's state directly and not through the bridge. An unreadable answer gives a
    // null value, which equals neither true nor false, so the waits below go on.
    auto serverWish = [&] {
        httplib::Client control("127.0.0.1", rig.server->port());
        auto res = control.Get("/_standin/state");
        const auto state = res ? parseJson(QByteArray::fromStdString(res->body)) : std::nullopt;
        return state ? member(member(*state, "settings"), "start_at_login") : Value();
    };

    rig.loginItemWord = QStringLiteral("requiresApproval");
    // Done before the page opens, so its first drawing already has this status.
    ASSERT_TRUE(rig.run(rig.bridge->settings().reconcileLoginItem()));
    open();
    EXPECT_FALSE(switchNamed(row)->value());
    EXPECT_TRUE(
        shownTexts(page).contains(QStringLiteral("Needs your OK in System Settings \u203a General \u203a "
                                                 "Login Items before Oru can start with this Mac.")));
    ASSERT_NE(named(QStringLiteral("Open Login Items")), nullptr);

    // Waiting for approval: turning it on only opens the system settings.
    rig.desktopCalls.clear();
    ASSERT_TRUE(settleAfter([&] { switchNamed(row)->toggle(); }));
    // The full list is compared: nothing was registered, only the settings were opened.
    EXPECT_EQ(loginCalls(), std::vector<QString>{QStringLiteral("openSettings")});

    rig.loginItemWord = QStringLiteral("notFound");
    rig.desktopCalls.clear();
    // The status is read again after this press. It is now notFound, so there is nothing left to
    // approve and the button goes.
    ASSERT_TRUE(settleAfter([&] { named<Press>(QStringLiteral("Open Login Items"))->activate(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(named(QStringLiteral("Open Login Items")), nullptr);

    // Any other status registers; macOS may still not add it.
    rig.desktopCalls.clear();
    ASSERT_TRUE(settleAfter([&] { switchNamed(row)->toggle(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(loginCalls(), std::vector<QString>{QStringLiteral("register")});
    EXPECT_FALSE(switchNamed(row)->value());
    EXPECT_TRUE(
        shownTexts(page).contains(QStringLiteral("Off: macOS didn\u2019t add Oru to its Login Items. Keep "
                                                 "Oru Server in your Applications folder, then turn "
                                                 "this on.")));
    // The wish is saved as true although macOS added nothing. It reaches the server on its own
    // time, so the test waits for it.
    ASSERT_TRUE(rig.drive([&] { return serverWish() == Value(true); }));

    // Set before the press, so the status read after registering is the new one.
    rig.loginItemWord = QStringLiteral("enabled");
    ASSERT_TRUE(settleAfter([&] { switchNamed(row)->toggle(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(switchNamed(row)->value());
    EXPECT_TRUE(shownTexts(page).filter(QStringLiteral("On. Oru starts in the menu bar")).size() == 1);

    rig.loginItemWord = QStringLiteral("notRegistered");
    rig.desktopCalls.clear();
    // The switch is on at this point, so the same toggle now unregisters.
    ASSERT_TRUE(settleAfter([&] { switchNamed(row)->toggle(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(loginCalls(), std::vector<QString>{QStringLiteral("unregister")});
    EXPECT_TRUE(shownTexts(page).contains(QStringLiteral("Off. Oru starts only when someone opens it.")));
    // Turning it off is kept as a wish too, which is what separates the plain "Off" line from the
    // one that says macOS didn't add Oru.
    ASSERT_TRUE(rig.drive([&] { return serverWish() == Value(false); }));
}

} // namespace
} // namespace oru::test
