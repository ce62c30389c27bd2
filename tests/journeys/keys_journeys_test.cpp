// Where the keys land when a path crosses windows, on a real X server: the X server, not the test, decides
// which window is active, and a key goes to the window it gave the input focus. Offscreen, every window
// counts as active as soon as a test says so, and these faults never show.
#include "app/core/bridge/routes.h"
#include "app/core/bridge/shell_bridge.h"
#include "app/core/desktop_state.h"
#include "app/pages/connect_page.h"
#include "app/pages/settings_page.h"
#include "app/setup/privacy_notice_gate.h"
#include "app/shell/controls/oru_switch.h"
#include "app/shell/focus/focus_ring.h"
#include "app/shell/glass/glass_modal.h"
#include "host/main_window.h"
#include "host/shell_host.h"
#include "journey_fixture.h"
#include "support/file_window.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QTest>
#include <QWindow>

namespace oru::test {
namespace {

QString nameOf(const QWidget* w)
{
    QAccessibleInterface* face = w ? QAccessible::queryAccessibleInterface(const_cast<QWidget*>(w)) : nullptr;
    return face ? face->text(QAccessible::Name) : QString();
}

// A control the keys may rest on after the app put them there: named, and no switch or box to tick that a
// Space right after would change. Judged here, not by the product's own rule.
bool safeAndNamed(const QWidget* w)
{
    const auto* button = qobject_cast<const QAbstractButton*>(w);
    return w && !nameOf(w).trimmed().isEmpty() && !qobject_cast<const OruSwitch*>(w) &&
           !(button && button->isCheckable());
}

class KeysJourney : public JourneyTest {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "no X server of our own (Xvfb, dbus-daemon: scripts/setup.sh)";
    }

    // A key as a keyboard gives it: to the window the X server gave the input focus.
    void key(Qt::Key k)
    {
        QWindow* focused = QGuiApplication::focusWindow();
        ASSERT_NE(focused, nullptr) << "no window has the keys";
        QTest::keyClick(focused, k);
    }
    void typeKeys(const QString& text)
    {
        for (const QChar c : text)
            QTest::keyClick(QGuiApplication::focusWindow(), c.toLatin1());
    }
    static QWidget* keysOn() { return QApplication::focusWidget(); }
    // Tab until the control named `name` has the keys; false after a round longer than any view's.
    bool tabTo(const QString& name)
    {
        for (int i = 0; i < 60; ++i) {
            if (nameOf(keysOn()) == name)
                return true;
            key(Qt::Key_Tab);
        }
        return false;
    }
    static bool active(QWidget* window)
    {
        return window && QGuiApplication::focusWindow() == window->windowHandle();
    }
    // The posted work of the turn that showed what was waited for.
    static void settle()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    static std::string describe(const QWidget* w)
    {
        return w ? (nameOf(w) + QStringLiteral(" (") + QLatin1String(w->metaObject()->className()) +
                    QLatin1Char(')'))
                       .toStdString()
                 : std::string("nowhere");
    }

    void signedIn()
    {
        startApp(QStringLiteral("household"));
        ASSERT_TRUE(waitFor([this] { return find(QStringLiteral("Password")) != nullptr; }, 60000))
            << shownTexts().join(QStringLiteral(" | ")).toStdString();
        signIn();
        ASSERT_TRUE(waitShows(QStringLiteral("Messages to Grandma Rosa are waiting"), shell().mainWindow()));
    }
    // Tabs to `entry` in the quick menu, which the X server made the active window, and presses Return.
    void returnInQuickMenu(const QString& entry)
    {
        openQuickMenu();
        ASSERT_TRUE(waitFor([this] { return active(shell().quickPanel()); }))
            << "the quick menu never took the keys";
        ASSERT_TRUE(tabTo(entry)) << "Tab never reached " << entry.toStdString();
        key(Qt::Key_Return);
    }
};

// Quick menu › "Connect a phone" by Return: the main window comes forward and the keys are inside the
// Connect page, ringed, not on the tab clicked earlier; Tab reaches the code as it is drawn.
TEST_F(KeysJourney, ConnectAPhoneByReturnPutsTheKeysInThePageRinged)
{
    signedIn();
    ASSERT_TRUE(click(QStringLiteral("Family"))); // the pointer left the keys on a tab
    returnInQuickMenu(QStringLiteral("Connect a phone"));
    QWidget* main = shell().mainWindow();
    ConnectPage* page = nullptr;
    ASSERT_TRUE(waitFor([&] {
        page = main->findChild<ConnectPage*>();
        return active(main) && page && page->isVisible();
    })) << "the Connect page never came forward";
    settle();
    QWidget* keys = keysOn();
    EXPECT_TRUE(page->isAncestorOf(keys)) << describe(keys);
    EXPECT_TRUE(safeAndNamed(keys)) << describe(keys);
    EXPECT_NE(FocusRing::shownFor(keys), nullptr) << "no ring on " << describe(keys);

    QWidget* code = nullptr;
    ASSERT_TRUE(waitFor([&] {
        code = find(QStringLiteral("Code to type"), false);
        code = code ? code : find(QStringLiteral("Pairing code"), false);
        return code && !code->accessibleDescription().isEmpty();
    })) << "no code came";
    ASSERT_TRUE(tabTo(nameOf(code))) << "Tab never reached the code";
    EXPECT_EQ(keysOn(), code);
    EXPECT_NE(FocusRing::shownFor(code), nullptr);
}

// Quick menu › "Settings…" by Return, nothing remembered there yet: the keys on a named control of the
// page that no Space can change a setting with, ringed.
TEST_F(KeysJourney, SettingsByReturnPutsTheKeysOnASafeControlOfThePage)
{
    signedIn();
    returnInQuickMenu(QStringLiteral("Settings\u2026"));
    QWidget* main = shell().mainWindow();
    SettingsPage* page = nullptr;
    ASSERT_TRUE(waitFor([&] {
        page = main->findChild<SettingsPage*>();
        return active(main) && page && page->isVisible() &&
               find(QStringLiteral("Save an encrypted copy\u2026")) != nullptr;
    })) << "the Settings page never came forward with its data";
    settle();
    QWidget* keys = keysOn();
    EXPECT_TRUE(page->isAncestorOf(keys)) << describe(keys);
    EXPECT_TRUE(safeAndNamed(keys)) << describe(keys);
    EXPECT_NE(FocusRing::shownFor(keys), nullptr) << "no ring on " << describe(keys);
}

// Settings › "Save an encrypted copy…" by keys: the own-folder notice opens while the Save window has just
// closed and the main window is not active yet; "Done" by Return gives the keys back to the control that
// asked, ringed, never to "Lock now" (where a Space locks the app).
TEST_F(KeysJourney, TheOwnFolderNoticeGivesTheKeysBackToTheExport)
{
    signedIn();
    QWidget* main = shell().mainWindow();
    ASSERT_TRUE(click(QStringLiteral("Settings")));
    const QString exportCopy = QStringLiteral("Save an encrypted copy\u2026");
    ASSERT_TRUE(waitFor([&] { return active(main) && find(exportCopy) != nullptr; }));
    // Where the page's questions open (a part of it may be drawn anew meanwhile, the page stays).
    QPointer<SettingsPage> inPage = main->findChild<SettingsPage*>();
    ASSERT_TRUE(inPage);
    ASSERT_TRUE(tabTo(exportCopy));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([] { return nameOf(keysOn()) == QStringLiteral("Password"); })) << describe(keysOn());
    typeKeys(kJourneyPassword);
    key(Qt::Key_Return);

    QFileDialog* save = nullptr;
    ASSERT_TRUE(waitFor([&] { return (save = shownFileWindow(0)) != nullptr && active(save); }))
        << "the Save window never took the keys";
    const QString folder = home.path() + QStringLiteral("/Backups");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(chooseInFileWindow(save, folder, QString()));
    GlassModal* notice = nullptr;
    ASSERT_TRUE(waitFor([&] { return (notice = GlassModal::topIn(inPage)) != nullptr; }))
        << shownTexts(main).join(QStringLiteral(" | ")).toStdString();
    ASSERT_TRUE(shows(QStringLiteral("own folder isn\u2019t inside the backup file"), main));
    ASSERT_FALSE(active(main)) << "the notice opened in an active window: the fault can't show";

    main->activateWindow(); // as a window manager gives the window its focus back
    ASSERT_TRUE(waitFor([&] { return active(main); }));
    ASSERT_TRUE(tabTo(QStringLiteral("Done")));
    ASSERT_TRUE(notice->isAncestorOf(keysOn()));
    key(Qt::Key_Return);
    ASSERT_EQ(GlassModal::topIn(inPage), nullptr) << "the notice stayed";
    settle();
    EXPECT_EQ(nameOf(keysOn()), exportCopy) << describe(keysOn());
    EXPECT_NE(FocusRing::shownFor(keysOn()), nullptr);
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).size() == 1) << "the copy was saved";
    expectNothingSecretLeaked();
}

// Unlocked by Return into the changed-terms notice: the keys on a named control of the notice, ringed, and
// the first Tab goes to another, never to an unnamed area the size of the window.
TEST_F(KeysJourney, UnlockingIntoTheChangedTermsPutsTheKeysInTheNotice)
{
    signedIn();
    QWidget* main = shell().mainWindow();
    ASSERT_TRUE(control("PATCH", "/_standin/state", Value{{"privacy", Value{{"current_version", 2}}}}));
    desktop().lockNow();
    ASSERT_TRUE(waitFor([&] { return active(main) && nameOf(keysOn()) == QStringLiteral("Password"); }))
        << describe(keysOn());
    typeKeys(kJourneyPassword);
    key(Qt::Key_Return);
    PrivacyNoticePanel* notice = nullptr;
    ASSERT_TRUE(waitFor([&] {
        notice = main->findChild<PrivacyNoticePanel*>();
        return notice && notice->isVisible();
    })) << shownTexts(main).join(QStringLiteral(" | ")).toStdString();
    ASSERT_TRUE(shows(QStringLiteral("Our terms and privacy policy have changed"), main));
    settle();
    QWidget* keys = keysOn();
    EXPECT_TRUE(notice->isAncestorOf(keys)) << describe(keys);
    EXPECT_TRUE(safeAndNamed(keys)) << describe(keys);
    EXPECT_NE(FocusRing::shownFor(keys), nullptr) << "no ring on " << describe(keys);
    key(Qt::Key_Tab);
    EXPECT_TRUE(notice->isAncestorOf(keysOn())) << describe(keysOn());
    EXPECT_FALSE(nameOf(keysOn()).trimmed().isEmpty()) << describe(keysOn());
}

} // namespace
} // namespace oru::test
