// A household's admin signs in, looks through the whole dashboard, changes a setting, uses the quick menu
// and both pop-outs, walks away until the app locks, and comes back.
#include "app/core/bridge/shell_bridge.h"
#include "app/core/desktop_state.h"
#include "host/main_window.h"
#include "host/shell_host.h"
#include "journey_fixture.h"
#include "support/file_window.h"

#include <QAccessible>
#include <QDir>
#include <QFileDialog>

namespace oru::test {
namespace {

bool checked(QWidget* control)
{
    QAccessibleInterface* face = control ? QAccessible::queryAccessibleInterface(control) : nullptr;
    return face && face->state().checked;
}

// Each tab with a line only the stand-in's household can have put there.
struct TabCase {
    const char* tab;
    const char* live;
};
constexpr TabCase kTabs[] = {
    {"Family", "Ben · Ben's phone"}, // the member found for the device
    {"Vozur", "Story Corner"},
    {"Models", "Standard"},
    {"Settings", "Away-from-home access"},
    {"Status", "Messages to Grandma Rosa are waiting"},
};

class HouseholdJourney : public JourneyTest {
protected:
    void walk(Reach how, const QString& name);
};

TEST_F(HouseholdJourney, HouseholdUsesTheWholeDashboardLocksWhenIdleAndUnlocks)
{
    walk(Reach::pointer, QStringLiteral("household"));
}

// The same day by the keyboard alone: Tab and Shift+Tab to each control, Space and Return on it.
TEST_F(HouseholdJourney, ByKeysAlone)
{
    walk(Reach::keys, QStringLiteral("household-keys"));
}

// And by assistive technology alone: every control found by its accessible name and used by its action.
TEST_F(HouseholdJourney, ByAccessibleActionsAlone)
{
    walk(Reach::assistive, QStringLiteral("household-assistive"));
}

void HouseholdJourney::walk(Reach how, const QString& name)
{
    reach = how;
    journey = name;
    startApp(QStringLiteral("household"));
    ASSERT_TRUE(waitFor([this] { return find(QStringLiteral("Password")) != nullptr; }, 60000))
        << shownTexts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(shows(QStringLiteral("amber otter meadow")));
    shoot(QStringLiteral("sign-in"));
    signIn();
    QWidget* main = shell().mainWindow();
    ASSERT_TRUE(waitShows(QStringLiteral("Signed in as Ada"), main))
        << shownTexts(main).join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(shell().phase(), "panel") << "the window took the dashboard's size";
    ASSERT_TRUE(waitShows(QStringLiteral("Messages to Grandma Rosa are waiting"), main));
    shoot(QStringLiteral("dashboard-first"));

    for (const TabCase& c : kTabs) {
        ASSERT_TRUE(click(QString::fromLatin1(c.tab))) << c.tab;
        EXPECT_TRUE(waitShows(QString::fromUtf8(c.live), main))
            << c.tab << ": " << shownTexts(main).join(QStringLiteral(" | ")).toStdString();
        shoot(QStringLiteral("tab-") + QString::fromLatin1(c.tab).toLower());
    }

    // A folder for a Vozur add-on, chosen in the folder window (Qt's own here), reaches the server.
    ASSERT_TRUE(click(QStringLiteral("Vozur")));
    ASSERT_TRUE(click(QStringLiteral("Story Corner")));
    const QString pictures = home.path() + QStringLiteral("/Pictures");
    ASSERT_TRUE(QDir().mkpath(pictures + QStringLiteral("/Family videos")));
    ASSERT_TRUE(control("DELETE", "/_standin/requests"));
    ASSERT_TRUE(click(QStringLiteral("Add a folder\u2026")))
        << shownTexts(main).join(QStringLiteral(" | ")).toStdString();
    QFileDialog* folderWindow = nullptr;
    ASSERT_TRUE(waitFor([&] { return (folderWindow = shownFileWindow(0)) != nullptr; }));
    shoot(QStringLiteral("nook-folder-window"));
    ASSERT_TRUE(chooseInFileWindow(folderWindow, pictures, QStringLiteral("Family videos")));
    bool added = false;
    ASSERT_TRUE(waitFor([&] {
        for (const Value& r : requestLog())
            if (textOf(member(r, "path")).endsWith(QLatin1String("/folders")) &&
                textOf(member(r, "method")) == QLatin1String("POST"))
                added =
                    textOf(member(member(r, "body"), "path")) == pictures + QStringLiteral("/Family videos");
        return added;
    })) << "the folder never reached the server";

    // A setting changed on the Settings page reaches the server, and the quick menu shows the new state.
    ASSERT_TRUE(click(QStringLiteral("Settings")));
    ASSERT_TRUE(control("DELETE", "/_standin/requests"));
    QWidget* away = nullptr;
    ASSERT_TRUE(waitFor([&] {
        away = find(QStringLiteral("Away-from-home access"));
        return away && checked(away);
    })) << "the household starts with away access on";
    ASSERT_TRUE(click(QStringLiteral("Away-from-home access")));
    shoot(QStringLiteral("settings-confirm-away"));
    ASSERT_TRUE(click(QStringLiteral("Turn off")));
    ASSERT_TRUE(waitFor([&] {
        away = find(QStringLiteral("Away-from-home access"));
        return away && !checked(away);
    }));
    bool reached = false;
    for (const Value& r : requestLog())
        if (textOf(member(r, "path")) == QLatin1String("/v1/vpn/remote-access") &&
            textOf(member(r, "method")) == QLatin1String("POST")) {
            reached = member(member(r, "body"), "enabled") == Value(false);
            EXPECT_EQ(member(r, "window_ok"), Value(true)) << "sent with the window pass";
        }
    EXPECT_TRUE(reached) << "the server was never asked to turn away access off";
    ASSERT_TRUE(control("GET", "/_standin/state"));

    // A settings view and back: by keys, they are on the row that opened it (ringed), never on the switch
    // above it.
    ASSERT_TRUE(click(QStringLiteral("Software updates")));
    ASSERT_TRUE(click(QStringLiteral("Back to Settings")));
    ASSERT_TRUE(waitFor([&] { return find(QStringLiteral("Away-from-home access")) != nullptr; }));
    if (how == Reach::keys) {
        const auto keysOn = [main] {
            QWidget* w = main->focusWidget();
            QAccessibleInterface* face = w ? QAccessible::queryAccessibleInterface(w) : nullptr;
            return face ? face->text(QAccessible::Name) : QString();
        };
        EXPECT_TRUE(waitFor([&] { return keysOn() == QStringLiteral("Software updates"); }))
            << keysOn().toStdString();
        shoot(QStringLiteral("settings-back-from-updates"));
    }

    openQuickMenu();
    QWidget* quick = shell().quickPanel();
    EXPECT_TRUE(waitShows(QStringLiteral("Signed in as Ada"), quick));
    // The menu redraws from every view model, so its switch is looked up afresh each time.
    auto quickAway = [quick]() -> QWidget* {
        for (QWidget* w : quick->findChildren<QWidget*>())
            if (w->isVisibleTo(quick) &&
                QAccessible::queryAccessibleInterface(w)->role() == QAccessible::CheckBox)
                return w;
        return nullptr;
    };
    ASSERT_TRUE(waitFor([&] { return quickAway() != nullptr; }, 10000)) << "no away switch in the quick menu";
    EXPECT_TRUE(waitFor([&] { return quickAway() && !checked(quickAway()); }, 10000))
        << "the quick menu shows what the settings page set";
    shoot(QStringLiteral("quick-menu"));

    // Both pop-outs, opened where a person finds them.
    ASSERT_TRUE(click(QStringLiteral("Settings\u2026"))); // the gear: back to the main window's settings
    ASSERT_TRUE(click(QStringLiteral("Troubleshooting")));
    ASSERT_TRUE(
        waitFor([this] { return windows().contains(shell().popout(QStringLiteral("troubleshooting"))); }));
    ASSERT_TRUE(click(QStringLiteral("Status")));
    ASSERT_TRUE(click(QStringLiteral("Show all activity")));
    ASSERT_TRUE(waitFor([this] { return windows().contains(shell().popout(QStringLiteral("activity"))); }));
    QWidget* activity = shell().popout(QStringLiteral("activity"));
    EXPECT_TRUE(waitShows(QStringLiteral("Looked up bus times"), activity))
        << shownTexts(activity).join(QStringLiteral(" | ")).toStdString();
    QWidget* troubleshooting = shell().popout(QStringLiteral("troubleshooting"));
    EXPECT_TRUE(waitShows(QStringLiteral("Oru Standard"), troubleshooting))
        << shownTexts(troubleshooting).join(QStringLiteral(" | ")).toStdString();
    shoot(QStringLiteral("pop-outs"));

    // Left alone past the idle time, every window locks; the password unlocks it again.
    clock.skip(timings->idleLockAfter + timings->idleCheck);
    ASSERT_TRUE(waitFor([this] { return desktop().locked(); })) << "never locked";
    ASSERT_TRUE(waitFor([this] { return find(QStringLiteral("Unlock")) != nullptr; }));
    openQuickMenu();
    EXPECT_TRUE(waitShows(QStringLiteral("Locked"), quick))
        << shownTexts(quick).join(QStringLiteral(" | ")).toStdString();
    shoot(QStringLiteral("locked"));
    ASSERT_TRUE(type(QStringLiteral("Password"), kJourneyPassword));
    pressKey(Qt::Key_Return); // the field's own submit, as a person types it
    ASSERT_TRUE(waitFor([this] { return !desktop().locked() && desktop().phase() == DeskPhase::ready; }))
        << shownTexts().join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(waitShows(QStringLiteral("Messages to Grandma Rosa are waiting"), main));
    openQuickMenu();
    EXPECT_TRUE(waitShows(QStringLiteral("Signed in as Ada"), quick));
    shoot(QStringLiteral("unlocked"));

    expectNothingSecretLeaked();
}

} // namespace
} // namespace oru::test
