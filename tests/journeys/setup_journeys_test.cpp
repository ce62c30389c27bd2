// A new household sets up Oru from the welcome card to the dashboard, and a household moves to a new Mac
// through an encrypted export and the restore way.
#include "app/core/bridge/shell_bridge.h"
#include "app/core/desktop_state.h"
#include "app/pages/platform_hooks.h"
#include "host/shell_host.h"
#include "journey_fixture.h"
#include "support/file_window.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

namespace oru::test {
namespace {

std::string joined(const QStringList& texts)
{
    return texts.join(QStringLiteral(" | ")).toStdString();
}

class FreshJourney : public JourneyTest {
protected:
    // With `pairPhone` the phone joins during the wizard; without it the person skips that step.
    void walk(Reach how, const QString& name, bool pairPhone = true);
};

TEST_F(FreshJourney, FreshHouseholdSetsUpOruAndReachesTheDashboard)
{
    walk(Reach::pointer, QStringLiteral("fresh"));
}

// From the welcome card to the dashboard by the keyboard alone, skipping the phone.
TEST_F(FreshJourney, ByKeysAlone)
{
    walk(Reach::keys, QStringLiteral("fresh-keys"), false);
}

// And by assistive technology's actions alone, skipping the phone.
TEST_F(FreshJourney, ByAccessibleActionsAlone)
{
    walk(Reach::assistive, QStringLiteral("fresh-assistive"), false);
}

void FreshJourney::walk(Reach how, const QString& name, bool pairPhone)
{
    reach = how;
    journey = name;
    startApp(QStringLiteral("fresh"));
    ASSERT_TRUE(waitShows(QStringLiteral("Welcome to Oru"), nullptr, 60000)) << joined(shownTexts());
    shoot(QStringLiteral("welcome"));
    ASSERT_TRUE(click(QStringLiteral("Set up a new Oru")));

    ASSERT_TRUE(waitShows(QStringLiteral("Your privacy choices")));
    ASSERT_TRUE(click(QStringLiteral("I agree to the Terms of Service and Privacy Policy")))
        << "the legal texts never loaded: " << joined(shownTexts());
    shoot(QStringLiteral("privacy"));
    ASSERT_TRUE(click(QStringLiteral("Continue")));

    ASSERT_TRUE(type(QStringLiteral("Your full name"), QStringLiteral("Ada Lovelace")))
        << joined(shownTexts());
    ASSERT_TRUE(type(QStringLiteral("Password"), kJourneyPassword));
    ASSERT_TRUE(type(QStringLiteral("Confirm password"), kJourneyPassword));
    shoot(QStringLiteral("account"));
    ASSERT_TRUE(click(QStringLiteral("Create account")));

    // The code the person writes down is a secret from here on.
    QString code;
    ASSERT_TRUE(waitFor([&] {
        code = readText(QStringLiteral("Recovery code"));
        if (code.isEmpty())
            code = readText(QStringLiteral("Recovery key"));
        return !code.isEmpty();
    })) << joined(shownTexts());
    secrets.insert(code);
    EXPECT_TRUE(shows(QStringLiteral("Save your recovery key")));
    shoot(QStringLiteral("recovery-key"));
    ASSERT_TRUE(click(QStringLiteral("I've saved it")));

    // The stand-in's download runs its course; its end moves the wizard on by itself.
    ASSERT_TRUE(waitShows(QStringLiteral("Choose your Oru model"))) << joined(shownTexts());
    shoot(QStringLiteral("model"));
    QWidget* setUp = nullptr;
    ASSERT_TRUE(waitFor([&] { return (setUp = findStarting(QStringLiteral("Set up "))) != nullptr; }));
    ASSERT_TRUE(click(QAccessible::queryAccessibleInterface(setUp)->text(QAccessible::Name)));
    ASSERT_TRUE(waitShows(QStringLiteral("Connect your phone")))
        << "the download never finished: " << joined(shownTexts());
    ASSERT_TRUE(waitShows(QStringLiteral("Waiting for your phone...")));
    // The typed pairing code is a secret too.
    for (const QString& text : shownTexts())
        if (QRegularExpression(QStringLiteral("^[0-9]{8}$")).match(text).hasMatch())
            secrets.insert(text);
    shoot(QStringLiteral("phone"));
    if (!pairPhone) {
        // Without a phone at hand the person goes on: the last step opens the dashboard.
        ASSERT_TRUE(click(QStringLiteral("Skip for now")));
        ASSERT_TRUE(click(QStringLiteral("Open Oru Server"))) << joined(shownTexts());
    } else {
        // The phone scans the code: the stand-in lets the device the wizard asked for join.
        QString device;
        ASSERT_TRUE(waitFor([&] {
            const auto state = control("GET", "/_standin/state");
            if (!state)
                return false;
            for (const Value& d : member(*state, "devices"))
                if (textOf(member(d, "status")) == QLatin1String("pending"))
                    device = textOf(member(d, "id"));
            return !device.isEmpty();
        })) << "the wizard asked for no pairing";
        ASSERT_TRUE(control("POST", "/_standin/devices/" + device.toStdString() + "/join"));
        // The wizard says the phone joined, unless its next look finds the household already set up and ends.
        const QString joinedText = QStringLiteral("Your phone is connected");
        ASSERT_TRUE(waitFor([&] { return shows(joinedText) || desktop().phase() == DeskPhase::ready; }))
            << joined(shownTexts());
        if (shows(joinedText))
            shoot(QStringLiteral("phone-joined"));
        // The phone finishes the family's setup, or the person goes on first: either ends the wizard.
        if (find(QStringLiteral("Open Oru Server")))
            click(QStringLiteral("Open Oru Server"));
    }

    ASSERT_TRUE(waitFor([this] { return desktop().phase() == DeskPhase::ready && !desktop().locked(); }))
        << phaseName(desktop().phase()).toStdString() << ": " << joined(shownTexts());
    EXPECT_TRUE(waitShows(QStringLiteral("Signed in as Ada"), shell().mainWindow()))
        << joined(shownTexts(shell().mainWindow()));
    EXPECT_TRUE(waitFor([this] { return find(QStringLiteral("Open Oru")) != nullptr; }))
        << "the status page never filled: " << joined(shownTexts(shell().mainWindow()));
    // Right after the wizard this page once drew blank until the person switched tabs; this picture keeps
    // watch on it.
    shoot(QStringLiteral("dashboard-first"));
    ASSERT_TRUE(click(QStringLiteral("Family")));
    ASSERT_TRUE(click(QStringLiteral("Status")));
    ASSERT_TRUE(waitFor([this] { return find(QStringLiteral("Open Oru")) != nullptr; }));
    shoot(QStringLiteral("dashboard"));

    expectNothingSecretLeaked();
}

TEST_F(JourneyTest, HouseholdMovesToANewMacThroughAnEncryptedExport)
{
    journey = QStringLiteral("restore");
    // The old Mac: the admin saves an encrypted copy from Settings into Downloads.
    startApp(QStringLiteral("household"));
    signIn();
    const QString downloads = home.path() + QStringLiteral("/Downloads");
    ASSERT_TRUE(QDir().mkpath(downloads));
    ASSERT_TRUE(click(QStringLiteral("Settings")));
    ASSERT_TRUE(click(QStringLiteral("Save an encrypted copy\u2026")));
    ASSERT_TRUE(type(QStringLiteral("Password"), kJourneyPassword));
    shoot(QStringLiteral("export-password"));
    ASSERT_TRUE(click(QStringLiteral("Continue")));
    // The save window (Qt's own here): the person goes to Downloads and keeps the suggested name.
    QFileDialog* saveWindow = nullptr;
    ASSERT_TRUE(waitFor([&] { return (saveWindow = shownFileWindow(0)) != nullptr; }))
        << joined(shownTexts());
    ASSERT_TRUE(chooseInFileWindow(saveWindow, downloads, QString()));
    ASSERT_TRUE(waitShows(QStringLiteral("Encrypted backup saved."))) << joined(shownTexts());
    shoot(QStringLiteral("exported"));
    // Each Vozur folder the file leaves out is named once; the person notes it and goes on.
    for (int i = 0; i < 5 && waitFor([this] { return find(QStringLiteral("Done")) != nullptr; }, 3000); ++i)
        ASSERT_TRUE(click(QStringLiteral("Done")));
    const QFileInfoList saved = QDir(downloads).entryInfoList({QStringLiteral("*.obx")}, QDir::Files);
    ASSERT_EQ(saved.size(), 1) << "the file is where the person put it";
    const QString backup = saved.first().filePath();
    ASSERT_TRUE(QFileInfo(backup).size() > 0) << backup.toStdString();
    expectNothingSecretLeaked();
    quitApp();

    // The new Mac holds nothing of the old one but the file the person carried over.
    const QDir root(home.path());
    for (const QFileInfo& entry :
         root.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (entry.fileName() == QLatin1String("Downloads"))
            continue;
        if (entry.isDir() && !entry.isSymLink()) {
            ASSERT_TRUE(QDir(entry.filePath()).removeRecursively()) << entry.filePath().toStdString();
        } else {
            ASSERT_TRUE(QFile::remove(entry.filePath())) << entry.filePath().toStdString();
        }
    }

    startApp(QStringLiteral("fresh"));
    ASSERT_TRUE(click(QStringLiteral("Moving from another Mac"))) << joined(shownTexts());
    ASSERT_TRUE(waitShows(QStringLiteral("Restore from your old Mac")));
    QWidget* found = nullptr;
    ASSERT_TRUE(waitFor([&] {
        return (found = findStarting(QStringLiteral("Use the backup from "))) != nullptr;
    })) << "the backup in Downloads was never offered: "
        << joined(shownTexts());
    EXPECT_TRUE(found->accessibleName().endsWith(QFileInfo(backup).fileName() + QLatin1Char(')')));
    // The person picks the file through the open window instead; a file that is no backup is refused first.
    const QString notes = downloads + QStringLiteral("/notes.obx");
    {
        QFile file(notes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("just some notes");
    }
    for (const QString& pick : {notes, backup}) {
        ASSERT_TRUE(click(QStringLiteral("Backup file. Drop a .obx file here or activate to choose one.")));
        QFileDialog* openWindow = nullptr;
        ASSERT_TRUE(waitFor([&] { return (openWindow = shownFileWindow(0)) != nullptr; }));
        ASSERT_TRUE(chooseInFileWindow(openWindow, downloads, QFileInfo(pick).fileName()));
        if (pick == notes) {
            ASSERT_TRUE(
                waitShows(QStringLiteral("That file isn't a Oru backup. Choose a file that ends in .obx, "
                                         "saved from Oru Server on your old Mac.")))
                << joined(shownTexts());
        }
    }
    ASSERT_TRUE(waitShows(QStringLiteral("Backup from "))) << joined(shownTexts());
    ASSERT_TRUE(type(QStringLiteral("Your Oru password"), kJourneyPassword));
    shoot(QStringLiteral("restore"));
    ASSERT_TRUE(click(QStringLiteral("Restore")));

    // The server restarts with the household; the wizard comes back to sign in to it.
    ASSERT_TRUE(waitShows(QStringLiteral("Your household is back on this Mac"), nullptr, 60000))
        << phaseName(desktop().phase()).toStdString() << ": " << joined(shownTexts());
    ASSERT_TRUE(click(QStringLiteral("Ada Park"))) << "who signs in is the person's choice";
    ASSERT_TRUE(type(QStringLiteral("Password"), kJourneyPassword));
    shoot(QStringLiteral("restored-sign-in"));
    ASSERT_TRUE(click(QStringLiteral("Log in")));

    // Models don't travel in a backup: this Mac sets one up, and the move goes on meanwhile.
    ASSERT_TRUE(waitFor([&] {
        return shows(QStringLiteral("Choose the model for this Mac")) ||
               shows(QStringLiteral("Everything is back"));
    })) << joined(shownTexts());
    if (shows(QStringLiteral("Choose the model for this Mac"))) {
        shoot(QStringLiteral("restored-model"));
        QWidget* setUp = nullptr;
        ASSERT_TRUE(waitFor([&] { return (setUp = findStarting(QStringLiteral("Set up "))) != nullptr; }));
        ASSERT_TRUE(click(QAccessible::queryAccessibleInterface(setUp)->text(QAccessible::Name)));
    }
    ASSERT_TRUE(waitShows(QStringLiteral("Everything is back"))) << joined(shownTexts());
    ASSERT_TRUE(waitShows(QStringLiteral("Your memories, conversations and settings are restored")));
    ASSERT_TRUE(waitFor([this] { return !shows(QStringLiteral("Checking whether your old Mac")); }))
        << "the old Mac's check never ended";
    shoot(QStringLiteral("moved"));
    ASSERT_TRUE(waitFor(
        [this] { return find(QStringLiteral("Open Oru Server")) || find(QStringLiteral("Continue")); }));
    ASSERT_TRUE(click(find(QStringLiteral("Open Oru Server")) ? QStringLiteral("Open Oru Server")
                                                              : QStringLiteral("Continue")));

    ASSERT_TRUE(waitFor([this] { return desktop().phase() == DeskPhase::ready && !desktop().locked(); }))
        << phaseName(desktop().phase()).toStdString() << ": " << joined(shownTexts());
    EXPECT_FALSE(desktop().restorePending);
    ASSERT_TRUE(click(QStringLiteral("Family")));
    EXPECT_TRUE(waitShows(QStringLiteral("Ben's phone"), shell().mainWindow()))
        << "the household's own data came back: " << joined(shownTexts(shell().mainWindow()));
    shoot(QStringLiteral("dashboard"));

    expectNothingSecretLeaked();
}

} // namespace
} // namespace oru::test
