/*
 * Drives the setup wizard through restoring a backup and signing in afterwards, with a SetupScript
 * standing in for the server, the file system and the dialogs. A test fills the script with
 * answers, opens the wizard on the wanted step, acts through its buttons, fields and drops, then
 * reads the wizard's state, the visible texts and the calls the script recorded. Holding a
 * scripted call keeps the wizard in the middle of a step until the test releases it, which is how
 * overlapping and late answers are produced. Answers read on opening a step have to be in the
 * script before that step is entered.
 */
#include "app/shell/cards/account_chip.h"
#include "app/shell/controls/press.h"
#include "setup/wizard_fixture.h"
#include "support/bus_focus.h"
#include "support/view_check.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <gtest/gtest.h>

namespace {

using namespace oru;
using namespace oru::test;
using namespace std::chrono_literals;

const QString kNotABackup = QStringLiteral(
    "That file isn't a Oru backup. Choose a file that ends in .obx, saved from Oru Server on your old Mac.");
// Finds the drop target by its label. The same label has to work after a file is chosen too, since
// one test drops a second file over the first.
const QString kDropLabel = QStringLiteral("Backup file. Drop a .obx file here or activate to choose one.");

LoginUser person(const char* id, const char* name)
{
    LoginUser u;
    u.id = QString::fromLatin1(id);
    u.name = QString::fromLatin1(name);
    u.hasLogin = true;
    return u;
}

// The day tells one header from another, and the fixed time gives known button texts: madeAt(5)
// reads as "March 5, 3:07 PM" once the test clock is set to UTC.
ObxHeader madeAt(int day)
{
    return ObxHeader{QDateTime(QDate(2026, 3, day), QTime(15, 7), QTimeZone::utc())};
}

// Every pending queued answer and deleteLater runs; no time passes.
void settle()
{
    // Handling one event can queue the next, so a single round could stop halfway through a chain
    // of answers. Calls held by the script stay held; where a result may need real time, the tests
    // wait with reaches or qWaitFor instead.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Adds the gestures of the restore step to the wizard fixture. The helpers that return nothing use
// ASSERT, which leaves just the helper: the test itself runs on after such a failure, so later
// errors can follow from the first.
class RestoreWayTest : public WizardTest {
public:
    // Entering the step starts the search for a backup on this computer, so a scripted find, or a
    // hold on it, must be set before this call.
    void enterRestore(bool dark = false)
    {
        openReady(dark);
        wizard->enterRestoreStep();
        ASSERT_TRUE(reaches(Step::restore));
    }
    Press* dropTarget() { return shown<Press>(wizard, kDropLabel); }
    // A drag over the card and a drop of these addresses, as the window system sends them.
    void drop(const QList<QUrl>& urls)
    {
        auto* target = dropTarget();
        ASSERT_TRUE(target);
        // The events keep a pointer to this data and don't own it, so it has to outlive both
        // sendEvent calls.
        QMimeData data;
        data.setUrls(urls);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        // The card lights up for the drag whatever the addresses are, even a web address; whether
        // they are usable is decided at the drop. The drop must also end the dragging state in
        // every case, refused or not.
        EXPECT_TRUE(wizard->state().dragging);
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &dropped);
        EXPECT_FALSE(wizard->state().dragging);
        settle();
    }
    void type(const QString& field, const QString& text)
    {
        // The parameter hides the fixture's field method, so the call needs this->.
        QLineEdit* f = this->field(field);
        ASSERT_TRUE(f) << field.toStdString();
        f->setText(text);
    }
    // No error and an empty error both come back as an empty string, so comparing with "" means
    // that the person sees no error line.
    QString error() { return wizard->state().error.value_or(QString()); }
};

TEST_F(RestoreWayTest, DropsAdoptOnlyLocalBackups)
{
    struct Case {
        const char* name;
        QList<QUrl> urls;
        std::optional<QString> chosen;
        QString error;
    };
    const Case cases[] = {
        {"a local backup",
         {QUrl::fromLocalFile(QStringLiteral("/home/ana/good.obx"))},
         QStringLiteral("/home/ana/good.obx"),
         {}},
        {"a web address is no file",
         {QUrl(QStringLiteral("https://example.com/good.obx"))},
         std::nullopt,
         {}},
        {"the first local file of several",
         {QUrl(QStringLiteral("https://example.com/x.obx")),
          QUrl::fromLocalFile(QStringLiteral("/home/ana/good.obx")),
          QUrl::fromLocalFile(QStringLiteral("/home/ana/other.obx"))},
         QStringLiteral("/home/ana/good.obx"),
         {}},
        {"a local file that is no backup",
         {QUrl::fromLocalFile(QStringLiteral("/home/ana/photo.jpg"))},
         std::nullopt,
         kNotABackup},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new script for each case sets its recorded calls back to nothing, so the counts below
        // belong to this case alone.
        script = std::make_shared<SetupScript>();
        script->headers[QStringLiteral("/home/ana/good.obx")] = madeAt(5);
        script->headers[QStringLiteral("/home/ana/other.obx")] = madeAt(6);
        enterRestore();
        drop(c.urls);
        EXPECT_EQ(wizard->state().backupFile, c.chosen);
        EXPECT_EQ(error(), c.error);
        // A web address is dropped without any read. A local file costs one read, whether it turns
        // out to be a backup or not; with several files, the second local one isn't read at all.
        EXPECT_EQ(script->headerReads.size(), c.chosen || !c.error.isEmpty() ? 1u : 0u);
        if (c.chosen) {
            EXPECT_TRUE(says(QStringLiteral("good.obx")));
            EXPECT_TRUE(button(QStringLiteral("Change")));
        }
        // The window goes before the next case replaces the script and opens another one.
        win.reset();
    }
}

TEST_F(RestoreWayTest, OfTwoAdoptionsInFlightOnlyTheLatestApplies)
{
    const QString slow = QStringLiteral("/media/ana/usb/slow.obx");
    const QString picked = QStringLiteral("/home/ana/Downloads/picked.obx");
    script->headers[slow] = madeAt(1);
    script->headers[picked] = madeAt(2);
    script->picked = picked;
    enterRestore();
    // The hold names the path as well as the method, so the read of the slow file waits while the
    // read of the picked file goes through.
    script->hold(QStringLiteral("readBackupHeader:") + slow);
    drop({QUrl::fromLocalFile(slow)});
    click(QStringLiteral("Choose a file"));
    settle();
    ASSERT_EQ(wizard->state().backupFile, picked);
    // The older read now answers after the newer one has been applied. Its header is valid and
    // dated March 1, so if it were taken, both the path and the header checks below would show it.
    script->release(QStringLiteral("readBackupHeader:") + slow);
    settle();
    EXPECT_EQ(wizard->state().backupFile, picked);
    EXPECT_EQ(wizard->state().backupHeader, madeAt(2));
}

TEST_F(RestoreWayTest, AFileThatIsNoBackupDropsTheGoodOneToo)
{
    script->headers[QStringLiteral("/b/good.obx")] = madeAt(5);
    enterRestore();
    drop({QUrl::fromLocalFile(QStringLiteral("/b/good.obx"))});
    ASSERT_TRUE(wizard->state().backupFile);
    // This path has no header in the script, which makes it a file that is no backup. The earlier
    // choice must go with it: otherwise Restore would send a file other than the one just dropped.
    drop({QUrl::fromLocalFile(QStringLiteral("/b/notes.txt"))});
    EXPECT_EQ(error(), kNotABackup);
    EXPECT_FALSE(wizard->state().backupFile);
    EXPECT_FALSE(wizard->state().backupHeader);
    // With a password typed, the missing file is the one thing left to stop the restore.
    type(QStringLiteral("Your Oru password"), QStringLiteral("pw"));
    click(QStringLiteral("Restore"));
    EXPECT_EQ(error(), "Choose your backup file first.");
    EXPECT_TRUE(script->restores.empty());
}

// A right-to-left override in a found file's name would show "photo<RLO>xcod.obx" as "photoxbo.docx": the
// name is shown isolated from the sentence and without any direction control of its own.
TEST_F(RestoreWayTest, AFoundFilesNameCantTurnItsExtensionAround)
{
    const QString rlo(QChar(0x202E));
    script->found =
        FoundBackup{QStringLiteral("/home/ana/Downloads/photo") + rlo + QStringLiteral("xcod.obx"),
                    QDateTime(QDate(2026, 2, 9), QTime(8, 30), QTimeZone::utc()), madeAt(5)};
    script->headers[script->found->path] = madeAt(5);
    enterRestore();
    // The offer's date is worded by the wizard's clock and time zone. Both are set after the step
    // is open, so the rebuild is needed to word it again; without it the label could depend on the
    // machine's own date and zone.
    clock().setNow(QDateTime(QDate(2026, 3, 20), QTime(12, 0), QTimeZone::utc()));
    clock().setTimeZone(QTimeZone::utc());
    wizard->rebuild();
    QPushButton* offer = button("Use the backup from March 5, 3:07 PM (photoxcod.obx)");
    ASSERT_TRUE(offer) << texts().join(" | ").toStdString();
    EXPECT_FALSE(offer->text().contains(rlo));
    // U+2068 opens an isolated run of text and U+2069 closes it, so the name can't affect the
    // order of the words and the bracket around it. The label used to find the button above leaves
    // both characters out.
    EXPECT_TRUE(
        offer->text().endsWith(QChar(0x2068) + QStringLiteral("photoxcod.obx") + QChar(0x2069) + ")"));
}

TEST_F(RestoreWayTest, TheFoundBackupIsOfferedUntilItIsTheChosenOne)
{
    struct Case {
        const char* name;
        // A header can be present without a date, as ObxHeader{} is in the second case; the label
        // then falls back to the file's modified time, February 9.
        std::optional<ObxHeader> header;
        QString label;
    };
    const QDateTime modified(QDate(2026, 2, 9), QTime(8, 30), QTimeZone::utc());
    const Case cases[] = {
        {"dated by its header", madeAt(5), "Use the backup from March 5, 3:07 PM (old-mac.obx)"},
        {"no date in the header: the file's time", ObxHeader{},
         "Use the backup from February 9, 8:30 AM (old-mac.obx)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = std::make_shared<SetupScript>();
        script->found = FoundBackup{QStringLiteral("/home/ana/Downloads/old-mac.obx"), modified, c.header};
        // Choosing the offer reads the header from the path again, so the script needs it here as
        // well as in the found backup.
        script->headers[script->found->path] = c.header.value_or(ObxHeader{});
        enterRestore();
        clock().setNow(QDateTime(QDate(2026, 3, 20), QTime(12, 0), QTimeZone::utc()));
        clock().setTimeZone(QTimeZone::utc());
        wizard->rebuild();
        ASSERT_TRUE(button(c.label)) << texts().join(" | ").toStdString();
        click(c.label);
        settle();
        EXPECT_EQ(wizard->state().backupFile, script->found->path);
        // Once the found path is the chosen file, offering it again would do nothing, so the
        // button must be gone.
        EXPECT_FALSE(button(c.label));
        win.reset();
    }
}

TEST_F(RestoreWayTest, OfTwoSearchesOnlyTheLatestApplies)
{
    const auto find = [](const char* name, int day) {
        return FoundBackup{QStringLiteral("/home/ana/Downloads/") + QLatin1String(name),
                           QDateTime(QDate(2026, 3, day), QTime(9, 0), QTimeZone::utc()), madeAt(day)};
    };
    // The number after # is the order of the calls: entering the step makes the first search, and
    // going back and entering again makes the second. Both are held so the test can answer them in
    // reverse.
    script->hold(QStringLiteral("findBackup#1")); // a slow volume
    script->hold(QStringLiteral("findBackup#2"));
    enterRestore();
    click(QStringLiteral("Back"));
    wizard->enterRestoreStep();
    // The result is put in the script just before each release, so search 2 brings newer.obx and
    // search 1, released later, brings stale.obx.
    script->found = find("newer.obx", 6);
    script->release(QStringLiteral("findBackup#2"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(wizard->state().foundBackup); }, 3000));
    script->found = find("stale.obx", 1);
    script->release(QStringLiteral("findBackup#1"));
    // Gives the stale answer its chance to arrive; without this the check would pass before the
    // wizard had seen it.
    settle();
    EXPECT_EQ(wizard->state().foundBackup->fileName(), QStringLiteral("newer.obx"));
}

TEST_F(RestoreWayTest, RestoreChecksItsInputsAndTheServer)
{
    // The checks run in the order of the cases: file, password, the server's proof, then the
    // upload. A refusal at one of them leaves uploads at 0. Only the last case has an empty error,
    // and it alone may restart the server.
    struct Case {
        const char* name;
        bool file;
        QString password;
        std::optional<QString> refusal;
        OruRestoreResult answer;
        QString error; // empty: restored, and the server restarts
        int uploads;
    };
    const Case cases[] = {
        {"no file", false, "pw", std::nullopt, {true, {}, {}}, "Choose your backup file first.", 0},
        {"no password",
         true,
         "",
         std::nullopt,
         {true, {}, {}},
         "Enter your Oru password. It is the same one you use to log in.",
         0},
        {"the server fails its proof",
         true,
         "pw",
         QStringLiteral("This isn't the Oru Server this app started."),
         {true, {}, {}},
         "This isn't the Oru Server this app started.",
         0},
        {"a wrong password",
         true,
         " pw ",
         std::nullopt,
         {false, QStringLiteral("That password doesn't unlock this backup."), {}},
         "That password doesn't unlock this backup.",
         1},
        {"restored", true, " pw ", std::nullopt, {true, QStringLiteral("Restore complete."), {}}, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = std::make_shared<SetupScript>();
        script->headers[QStringLiteral("/b/home.obx")] = madeAt(5);
        // No value means that the server proves itself; a text is the reason it doesn't, and it
        // must be shown as it stands before the password is sent anywhere.
        script->confirmAnswer = c.refusal;
        script->restoreAnswer = c.answer;
        enterRestore();
        if (c.file)
            drop({QUrl::fromLocalFile(QStringLiteral("/b/home.obx"))});
        type(QStringLiteral("Your Oru password"), c.password);
        click(QStringLiteral("Restore"));
        settle();
        EXPECT_EQ(int(script->restores.size()), c.uploads);
        if (c.uploads) { // the password goes as typed, never trimmed
            EXPECT_EQ(script->restores.front(), std::pair(c.password, QStringLiteral("/b/home.obx")));
        }
        EXPECT_EQ(error(), c.error);
        EXPECT_EQ(script->count("restartServer"), c.error.isEmpty() ? 1 : 0);
        if (!c.error.isEmpty()) {
            // After a failure the person can correct one thing and try again, so the step, the
            // typed password and the chosen file must all survive.
            EXPECT_EQ(wizard->state().step, Step::restore);
            EXPECT_EQ(wizard->state().passphraseField, c.password); // what was typed stays
            EXPECT_EQ(wizard->state().backupFile.has_value(), c.file);
        }
        win.reset();
    }
}

TEST_F(RestoreWayTest, ASecondRestoreWhileOneRunsOrMayStillRunSendsNothing)
{
    const QString longer = QStringLiteral("The restore is taking longer than expected.");
    script->headers[QStringLiteral("/b/home.obx")] = madeAt(5);
    // The final true marks an answer after which the restore may still be running on the server.
    // It is what makes the later try below refuse, unlike an ordinary failure.
    script->restoreAnswer = OruRestoreResult{false, longer, std::nullopt, true};
    enterRestore();
    drop({QUrl::fromLocalFile(QStringLiteral("/b/home.obx"))});
    type(QStringLiteral("Your Oru password"), QStringLiteral("secret words"));
    script->hold(QStringLiteral("restoreBackup"));
    click(QStringLiteral("Restore"));
    ASSERT_EQ(wizard->state().step, Step::restoring);
    // Starts the action directly, since the Restore button belongs to the step that was just left.
    // The restoring step itself has to turn the second run away.
    wizard->runAction(wizard->restore()); // Return in the field, say
    settle();
    EXPECT_EQ(script->restores.size(), 1u);
    script->release(QStringLiteral("restoreBackup"));
    ASSERT_TRUE(reaches(Step::restore));
    EXPECT_EQ(error(), longer);

    // The server may still be restoring that upload: a new try says so again and sends nothing.
    click(QStringLiteral("Restore"));
    settle();
    EXPECT_EQ(script->restores.size(), 1u);
    // The count stays at 1 from the first try: the second click stops before the server is even
    // asked for its proof.
    EXPECT_EQ(script->count("confirmRealServer"), 1);
    EXPECT_EQ(error(), longer);
}

TEST_F(RestoreWayTest, AnUploadThatFailsOutrightGoesBackToTheRestoreStepWithItsErrorLine)
{
    script->headers[QStringLiteral("/b/home.obx")] = madeAt(5);
    // The upload throws instead of answering. The wizard has already moved on to the restoring
    // step by then, so it must come back by itself and show a general line, not the exception's
    // text.
    script->restoreThrows = true;
    enterRestore();
    drop({QUrl::fromLocalFile(QStringLiteral("/b/home.obx"))});
    type(QStringLiteral("Your Oru password"), QStringLiteral("secret words"));
    click(QStringLiteral("Restore"));
    ASSERT_TRUE(reaches(Step::restore));
    EXPECT_EQ(error(), QStringLiteral("That didn't work. Please try again."));
    EXPECT_TRUE(button(QStringLiteral("Restore"))) << "a way on";
    EXPECT_EQ(wizard->state().passphraseField, QStringLiteral("secret words"));
    EXPECT_EQ(script->count("restartServer"), 0);
}

// --- the restored way --------------------------------------------------------------------------------------

class RestoredWayTest : public RestoreWayTest {
public:
    void openRestored(bool dark = false)
    {
        // The pending restore has to be in the script before the wizard opens, because it is what
        // makes it start at the login step. The accounts are read then too: users added later
        // appear after "Try again".
        script->restorePending = true;
        openReady(dark);
        ASSERT_TRUE(reaches(Step::login));
    }
    AccountChip* chip(const QString& name) { return shown<AccountChip>(wizard, name); }
};

// Thrown by the scripted sign-in to say that the password was changed, which sends the wizard to
// the changed-password dialog instead of an error line.
OruPasswordChangedError changedError()
{
    return OruPasswordChangedError(QStringLiteral("2026-03-01T10:00:00Z"), QStringLiteral("Ana"),
                                   QStringLiteral("2026-03-08T10:00:00Z"), true);
}

TEST_F(RestoredWayTest, SignInOutcomes)
{
    struct Case {
        const char* name;
        // A sign-in can end in three ways: no value for success, a text for a refusal, or an
        // exception, whose type decides the wording.
        std::function<std::optional<QString>()> login;
        // No value here stands for a cancelled dialog. Cases that don't open the dialog leave it
        // empty too, and the dialogs count of 0 proves that it stayed shut.
        std::optional<LoginResult> dialog; // the changed-password dialog's sign-in
        std::optional<QString> adopt;      // the adoption's answer
        QString error;                     // empty: signed in
        int dialogs, adoptions;
    };
    // The dialog signs in by itself and gives back this result, which then has to be adopted. The
    // adoption can still fail, and in that case the person stays on the login step.
    LoginResult fresh;
    fresh.token = QStringLiteral("t-2");
    const Case cases[] = {
        {"signed in", [] { return std::optional<QString>(); }, std::nullopt, std::nullopt, {}, 0, 0},
        {"the desktop state's refusal",
         [] { return std::optional<QString>(QStringLiteral("Wrong password.")); }, std::nullopt, std::nullopt,
         "Wrong password.", 0, 0},
        {"a sign-in error's detail",
         []() -> std::optional<QString> { throw OruPausedError(QStringLiteral("This account is paused.")); },
         std::nullopt, std::nullopt, "This account is paused.", 0, 0},
        {"a connection error's message",
         []() -> std::optional<QString> {
             throw OruConnectionError(QStringLiteral("Oru Server isn't running."));
         },
         std::nullopt, std::nullopt, "Oru Server isn't running.", 0, 0},
        {"anything else", []() -> std::optional<QString> { throw std::runtime_error("boom"); }, std::nullopt,
         std::nullopt, "That didn't work. Check your password and try again.", 0, 0},
        {"changed password, dialog cancelled", []() -> std::optional<QString> { throw changedError(); },
         std::nullopt, std::nullopt, "Log in again with your current password.", 1, 0},
        {"changed password, signed in through the dialog",
         []() -> std::optional<QString> { throw changedError(); },
         fresh,
         std::nullopt,
         {},
         1,
         1},
        {"changed password, the adoption fails", []() -> std::optional<QString> { throw changedError(); },
         fresh, QStringLiteral("Couldn't open your account."), "Couldn't open your account.", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = std::make_shared<SetupScript>();
        script->users = {person("u1", "Ana Lima")};
        script->loginAnswer = c.login;
        script->changedAnswer = c.dialog;
        script->adoptAnswer = c.adopt;
        openRestored();
        ASSERT_TRUE(wizard->state().selectedUser); // the only account is chosen
        type(QStringLiteral("Password"), QStringLiteral(" old pass "));
        click(QStringLiteral("Log in"));
        settle();
        // One sign-in is sent, with its outer spaces kept, even when the dialog follows: the
        // dialog's own sign-in isn't recorded here.
        EXPECT_EQ(script->logins, (std::vector<std::pair<QString, QString>>{{"u1", " old pass "}}));
        EXPECT_EQ(script->count("passwordChanged"), c.dialogs);
        EXPECT_EQ(int(script->adopted.size()), c.adoptions);
        EXPECT_EQ(error(), c.error);
        EXPECT_FALSE(wizard->state().busy);
        // Signed in: the model gate reads the model (none here) and the moved step follows.
        EXPECT_EQ(wizard->state().step, c.error.isEmpty() ? Step::moved : Step::login);
        if (c.error.isEmpty()) {
            // However it signed in, the old Mac is told to stand down and the move is confirmed.
            EXPECT_EQ(script->count("migrationKnock"), 1);
            click(QStringLiteral("Open Oru Server"));
            settle();
            EXPECT_EQ(script->count("finishRestore"), 1);
        }
        win.reset();
    }
}

// The only account is chosen for the person; with two or more (an admin among them or not) nothing is, and
// "Log in" asks who is signing in before it asks for the password or sends anything. Once a chip is chosen,
// "Log in" signs that account in.
TEST_F(RestoredWayTest, OnlyASingleAccountIsChosenForThePerson)
{
    LoginUser admin = person("u2", "Ben Lima");
    admin.role = QStringLiteral("admin");
    const struct {
        const char* name;
        QList<LoginUser> users;
        QString chosen; // empty: the person chooses
    } cases[] = {
        {"one account", {person("u1", "Ana Lima")}, "u1"},
        {"the only account is the admin", {admin}, "u2"},
        {"an admin among three", {person("u1", "Ana Lima"), admin, person("u3", "Cy Lima")}, {}},
        {"two, no admin", {person("u1", "Ana Lima"), person("u3", "Cy Lima")}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script = std::make_shared<SetupScript>();
        script->users = c.users;
        openRestored();
        EXPECT_EQ(wizard->state().selectedUser.has_value(), !c.chosen.isEmpty());
        for (const LoginUser& user : c.users)
            EXPECT_EQ(chip(user.name)->isSelected(), user.id == c.chosen) << user.name.toStdString();
        type(QStringLiteral("Password"), QStringLiteral("pw"));
        QString expected = c.chosen;
        if (c.chosen.isEmpty()) {
            click(QStringLiteral("Log in"));
            settle();
            EXPECT_EQ(error(), "Choose who is signing in.");
            ASSERT_TRUE(script->logins.empty()) << "signed in without a choice";
            // The last account is picked because a wizard that silently fell back to the first
            // one, or to the admin, would then sign in the wrong person and fail the check below.
            expected = c.users.last().id;
            ASSERT_TRUE(chip(c.users.last().name));
            chip(c.users.last().name)->activate();
            EXPECT_EQ(error(), "");
        }
        click(QStringLiteral("Log in"));
        settle();
        // The password was typed once, before the choice was made, so this also shows that
        // choosing a chip doesn't clear the field.
        EXPECT_EQ(script->logins, (std::vector<std::pair<QString, QString>>{{expected, "pw"}}));
        EXPECT_EQ(error(), "");
        EXPECT_EQ(wizard->state().step, Step::moved);
        win.reset();
    }
}

// "Try again" that brings the accounts back chooses only a sole one, as the first read does.
TEST_F(RestoredWayTest, TryAgainChoosesOnlyASoleAccount)
{
    const struct {
        const char* name;
        QList<LoginUser> users;
        bool chosen;
    } cases[] = {
        {"one", {person("u1", "Ana Lima")}, true},
        {"two", {person("u1", "Ana Lima"), person("u2", "Ben Lima")}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script = std::make_shared<SetupScript>();
        // The script has no users yet, so the first read finds none and the step offers "Try
        // again".
        openRestored();
        script->users = c.users;
        click(QStringLiteral("Try again"));
        settle();
        ASSERT_TRUE(chip(c.users.first().name));
        EXPECT_EQ(wizard->state().selectedUser.has_value(), c.chosen);
        EXPECT_EQ(chip(c.users.first().name)->isSelected(), c.chosen);
        win.reset();
    }
}

TEST_F(RestoredWayTest, AnotherAccountCanBeChosenAndSignInStopsWhenThisMacStoodDown)
{
    script->users = {person("u1", "Ana Lima"), person("u2", "Ben Lima")};
    openRestored();
    EXPECT_FALSE(chip(QStringLiteral("Ana Lima"))->isSelected());
    AccountChip* ben = chip(QStringLiteral("Ben Lima"));
    ASSERT_TRUE(ben);
    ben->activate();
    EXPECT_EQ(error(), "");
    // The chips are looked up again instead of using the earlier pointer, so the check looks at
    // what is on screen after the choice.
    EXPECT_TRUE(chip(QStringLiteral("Ben Lima"))->isSelected());
    EXPECT_FALSE(chip(QStringLiteral("Ana Lima"))->isSelected());
    click(QStringLiteral("Log in"));
    EXPECT_EQ(error(), "Enter your Oru password.");
    EXPECT_TRUE(script->logins.empty());

    // The sign-in itself still succeeds, but this Mac has stood down in the meantime. The wizard
    // must then stop where it is, without asking about the model.
    script->retired = true;
    type(QStringLiteral("Password"), QStringLiteral("pw"));
    click(QStringLiteral("Log in"));
    settle();
    EXPECT_EQ(script->logins, (std::vector<std::pair<QString, QString>>{{"u2", "pw"}}));
    EXPECT_EQ(script->count("modelInfo"), 0); // the main window shows the retired view instead
    EXPECT_EQ(wizard->state().step, Step::login);
}

TEST_F(RestoredWayTest, NoAccountsOffersTryAgain)
{
    openRestored();
    // The first failed read is a plain notice with "yet" in it. A retry that finds nothing is
    // answered with an error line, and a later success must clear that line.
    EXPECT_TRUE(says("Couldn't load the accounts on this server yet."));
    click(QStringLiteral("Try again"));
    settle();
    EXPECT_EQ(error(),
              "Couldn't load the accounts on this server. Check that Oru Server is running, then try again.");
    script->users = {person("u1", "Ana Lima")};
    click(QStringLiteral("Try again"));
    settle();
    EXPECT_EQ(error(), "");
    ASSERT_TRUE(chip(QStringLiteral("Ana Lima")));
    EXPECT_TRUE(wizard->state().selectedUser);
}

TEST_F(RestoredWayTest, TheModelGate)
{
    struct Case {
        const char* name;
        std::optional<OruModelInfo> model;
        Value recommended;
        Step step;
        QString selected;
        int dots;
    };
    // The base case that opens the model step: the active tier isn't downloaded and there are
    // tiers to pick from. The large tier's last argument marks it as unsupported on this Mac, so
    // the first supported tier is small. The variants below each change one of these facts.
    OruModelInfo missing;
    missing.activeTier = QStringLiteral("large");
    missing.activeDisplayName = QStringLiteral("Oru large");
    missing.activeDownloaded = false;
    missing.tiers = {sampleTier("small", "Oru small", 5), sampleTier("mid", "Oru mid", 9),
                     sampleTier("large", "Oru large", 12, false)};
    OruModelInfo here = missing;
    here.activeDownloaded = true;
    OruModelInfo noTiers = missing;
    noTiers.tiers.clear();
    // The model step appears only for a readable model that isn't downloaded and has tiers; it
    // adds a third dot. A recommendation is taken when it names a listed tier, as "mid" does. With
    // none, or with "giant", the choice falls to the first supported tier, small, and not to the
    // active tier.
    const Case cases[] = {
        {"unreadable: the moved step", std::nullopt, nullptr, Step::moved, {}, 2},
        {"downloaded already", here, nullptr, Step::moved, {}, 2},
        {"no tiers listed", noTiers, nullptr, Step::moved, {}, 2},
        {"the recommended tier", missing, "mid", Step::model, "mid", 3},
        {"the active tier is refused here: the first supported", missing, nullptr, Step::model, "small", 3},
        {"an unknown recommendation: the first supported", missing, "giant", Step::model, "small", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = std::make_shared<SetupScript>();
        script->users = {person("u1", "Ana Lima")};
        script->model = c.model;
        script->hardware = {{"recommended_tier", c.recommended}};
        openRestored();
        type(QStringLiteral("Password"), QStringLiteral("pw"));
        click(QStringLiteral("Log in"));
        ASSERT_TRUE(reaches(c.step));
        EXPECT_EQ(wizard->dots()->count(), c.dots);
        if (c.step == Step::model) {
            EXPECT_EQ(wizard->state().selectedTier, c.selected);
            EXPECT_TRUE(
                says("Your old Mac ran Oru large. Pick the model for this Mac; we highlighted the one that "
                     "fits it best. Everything else came over already. You can change this any time."));
        }
        win.reset();
    }
}

TEST_F(RestoredWayTest, TheMovedStepKnocksOnlyWithoutASettledOutcome)
{
    struct Case {
        const char* name;
        Value status;
        int knocks;
        QString line;
        QString button;
    };
    // The same sentence serves an old Mac already known to be retired and one that has just been
    // told. The line alone can't tell the two apart, so each case also counts the knocks.
    const QString toldToStandDown =
        QStringLiteral("Your old Mac was still running Oru. It has been told to stand down.");
    // The two retired outcomes are settled, and no knock is sent. Everything else knocks,
    // including a status that isn't shaped as expected: the bare text "retired_peer" in place of a
    // map doesn't count as an outcome.
    const Case cases[] = {
        {"retired peer known",
         {{"last_standdown", {{"outcome", "retired_peer"}}}},
         0,
         toldToStandDown,
         "Open Oru Server"},
        {"this Mac stood down",
         {{"last_standdown", {{"outcome", "retired_self"}}}},
         0,
         "Another Oru server for your family is newer than this one, so this Mac has stood down. Open Oru "
         "Server on "
         "that Mac.",
         "Continue"},
        {"an unsettled outcome knocks",
         {{"last_standdown", {{"outcome", "refused"}}}},
         1,
         toldToStandDown,
         "Open Oru Server"},
        {"nothing known knocks", Value::object(), 1, toldToStandDown, "Open Oru Server"},
        {"a standdown that is no map knocks",
         {{"last_standdown", "retired_peer"}},
         1,
         toldToStandDown,
         "Open Oru Server"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = std::make_shared<SetupScript>();
        script->users = {person("u1", "Ana Lima")};
        script->migration = c.status;
        script->knockAnswer = {{"outcome", "standdown_sent"}};
        // Holding the status keeps the step in its checking state long enough to see the waiting
        // line and the disabled button.
        script->hold(QStringLiteral("migrationStatus"));
        openRestored();
        type(QStringLiteral("Password"), QStringLiteral("pw"));
        click(QStringLiteral("Log in"));
        ASSERT_TRUE(reaches(Step::moved));
        EXPECT_TRUE(says("Checking whether your old Mac is still running Oru..."));
        EXPECT_FALSE(wizard->card()->primaryButton()->isEnabled());
        script->release(QStringLiteral("migrationStatus"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !wizard->state().checkingOldMac; }, 3000));
        EXPECT_EQ(script->count("migrationKnock"), c.knocks);
        EXPECT_TRUE(says(c.line)) << texts().join(" | ").toStdString();
        EXPECT_TRUE(button(c.button));
        win.reset();
    }
}

// On the moved step the keys wait on the step's area while the old Mac is asked (its action has nothing to do
// yet); once "Open Oru Server" can act they go to it, so a key opens the server. One object on the bus
// reports the focus at each stage.
TEST_F(RestoredWayTest, TheKeysGoToTheMovedStepsActionWhenItComes)
{
    script->users = {person("u1", "Ana Lima")};
    script->migration = Value::object();
    script->knockAnswer = {{"outcome", "standdown_sent"}};
    script->hold(QStringLiteral("migrationStatus"));
    openRestored();
    // Qt reports a focus widget only for the active window, so the focus checks need the window to
    // be active first.
    QApplication::setActiveWindow(win->window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(win->window.get()));
    QLineEdit* password = field(QStringLiteral("Password"));
    ASSERT_TRUE(password);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == password; }, 2000));
    QTest::keyClicks(password, QStringLiteral("pw"));
    // Return in the password field logs in, so the button is never clicked and the focus comes
    // from the keyboard path alone.
    QTest::keyClick(password, Qt::Key_Return);
    ASSERT_TRUE(reaches(Step::moved));
    settle();
    QWidget* area = QApplication::focusWidget();
    // The password field is gone with its step. If the focus weren't moved to the new step's area,
    // the keys and a screen reader would be left with nothing.
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->accessibleName(), "Everything is back");
    EXPECT_TRUE(area->isAncestorOf(wizard->card()));
    EXPECT_EQ(focusedOnTheBus(win->window.get()), QStringList{"Everything is back"});

    script->release(QStringLiteral("migrationStatus"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !wizard->state().checkingOldMac; }, 3000));
    settle();
    // Qt's focus and the one reported on the accessibility bus are checked separately, since a
    // screen reader follows the second.
    EXPECT_EQ(QApplication::focusWidget(), button(QStringLiteral("Open Oru Server")));
    EXPECT_EQ(focusedOnTheBus(win->window.get()), QStringList{"Open Oru Server"});
    // Space here: Return reaches a focused button through the app's shell, not in this bare window.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    settle();
    EXPECT_EQ(script->count("finishRestore"), 1);
}

TEST_F(RestoredWayTest, AFailedFinishStaysOnTheMovedStep)
{
    script->users = {person("u1", "Ana Lima")};
    script->finishRestoreAnswer = QStringLiteral("Couldn't confirm the move. Try again.");
    openRestored();
    type(QStringLiteral("Password"), QStringLiteral("pw"));
    click(QStringLiteral("Log in"));
    ASSERT_TRUE(reaches(Step::moved));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !wizard->state().checkingOldMac; }, 3000));
    click(QStringLiteral("Open Oru Server"));
    settle();
    EXPECT_EQ(script->count("finishRestore"), 1);
    EXPECT_TRUE(says("Couldn't confirm the move. Try again."));
    // The button has to be enabled again after the refusal, or the person couldn't retry and would
    // be stuck on this step.
    EXPECT_TRUE(wizard->card()->primaryButton()->isEnabled());
}

TEST(OldMacLine, EveryOutcomeHasItsSentence)
{
    const QString unreachable =
        QStringLiteral("We couldn't reach your old Mac. If it comes back online with remote access on, it "
                       "will stand down on its "
                       "own. If remote access is off there, quit Oru Server on that Mac.");
    const QString toldToStandDown =
        QStringLiteral("Your old Mac was still running Oru. It has been told to stand down.");
    // The unreachable sentence is also the fallback: a differently cased name, a number, an empty
    // map and no value at all must give it. A new outcome without a sentence of its own would
    // therefore tell the person that the old Mac couldn't be reached.
    const std::pair<Value, QString> cases[] = {
        {Value{{"outcome", "retired_peer"}}, toldToStandDown},
        {Value{{"outcome", "standdown_sent"}}, toldToStandDown},
        {Value{{"outcome", "retired_self"}},
         "Another Oru server for your family is newer than this one, so this Mac has stood down. Open Oru "
         "Server on that Mac."},
        {Value{{"outcome", "peer_retired"}}, "Your old Mac had already stood down."},
        {Value{{"outcome", "self"}},
         "Your old Mac isn't online right now. If it comes back online with remote access on, it will stand "
         "down on its own. If remote access is off there, quit Oru Server on that Mac."},
        {Value{{"outcome", "refused"}},
         "Your old Mac is still running Oru and did not accept the request to stand down. Quit Oru Server on "
         "that Mac."},
        {Value{{"outcome", "no_delegation"}},
         "This Mac couldn't check on your old Mac yet. If Oru Server is still running there, quit it."},
        {Value{{"outcome", "unverified_newer"}},
         "Another Oru server for your family answered but could not be verified, so nothing was changed. If "
         "that's your old Mac, update Oru Server there and log in once."},
        {Value{{"outcome", "peer_outdated"}}, "Your old Mac is still running an older Oru Server, so it "
                                              "couldn't be told to stand down. Update Oru "
                                              "Server there, or quit it."},
        {Value{{"outcome", "unverifiable_peer"}},
         "Your old Mac is still running Oru but couldn't verify this Mac. Update Oru Server there and log in "
         "once, or quit it there."},
        {Value{{"outcome", "no_relay"}}, "Remote access is off, so Oru couldn't check on your old Mac. If "
                                         "Oru Server is still running there, quit "
                                         "it."},
        {Value{{"outcome", "unreachable"}}, unreachable},
        {Value{{"outcome", "Self"}}, unreachable}, // outcomes are matched exactly
        {Value{{"outcome", 3}}, unreachable},
        {Value::object(), unreachable},
    };
    for (const auto& [standdown, line] : cases)
        EXPECT_EQ(oldMacLine(standdown), line) << standdown.dump();
    EXPECT_EQ(oldMacLine(std::nullopt), unreachable);
}

// --- pictures ----------------------------------------------------------------------------------------------

TEST_F(RestoredWayTest, PicturesOfTheRestoreSteps)
{
    struct Shot {
        const char* name;
        std::function<void(bool dark)> drive;
    };
    // Fills the script before entering the step, so the found backup is there for the first
    // search. The file to be dropped gets its header whether it is dropped or not.
    const auto restoreWith = [this](bool dark, bool chosen, bool found) {
        script->headers[QStringLiteral("/home/ana/Downloads/oru-backup-2026-03-05.obx")] = madeAt(5);
        if (found)
            script->found =
                FoundBackup{QStringLiteral("/media/ana/usb/oru-backup-2026-03-01.obx"),
                            QDateTime(QDate(2026, 3, 1), QTime(9, 0), QTimeZone::utc()), madeAt(1)};
        enterRestore(dark);
        if (chosen)
            drop({QUrl::fromLocalFile(QStringLiteral("/home/ana/Downloads/oru-backup-2026-03-05.obx"))});
        settle();
    };
    const Shot shots[] = {
        {"restore-empty", [&](bool dark) { restoreWith(dark, false, true); }},
        {"restore-chosen", [&](bool dark) { restoreWith(dark, true, true); }},
        {"restore-error",
         [&](bool dark) {
             restoreWith(dark, false, false);
             drop({QUrl::fromLocalFile(QStringLiteral("/home/ana/notes.txt"))});
         }},
        {"restoring",
         [&](bool dark) {
             restoreWith(dark, true, false);
             // Held after the file has been adopted and before the click, so the upload stays in
             // flight and the picture catches the restoring step.
             script->hold(QStringLiteral("restoreBackup"));
             type(QStringLiteral("Your Oru password"), QStringLiteral("pw"));
             click(QStringLiteral("Restore"));
         }},
        {"login",
         [this](bool dark) {
             script->users = {person("u1", "Ana Lima"), person("u2", "Ben Lima"), person("u3", "Caro Lima")};
             openRestored(dark);
             chip(QStringLiteral("Ben Lima"))->activate();
             type(QStringLiteral("Password"), QStringLiteral("pw"));
         }},
        {"login-none", [this](bool dark) { openRestored(dark); }},
        {"moved-checking",
         [this](bool dark) {
             script->users = {person("u1", "Ana Lima")};
             script->hold(QStringLiteral("migrationStatus"));
             openRestored(dark);
             type(QStringLiteral("Password"), QStringLiteral("pw"));
             click(QStringLiteral("Log in"));
         }},
        {"moved",
         [this](bool dark) {
             script->users = {person("u1", "Ana Lima")};
             // The knock's answer picks the sentence in the picture: "self" gives the line saying
             // that the old Mac isn't online.
             script->knockAnswer = {{"outcome", "self"}};
             openRestored(dark);
             type(QStringLiteral("Password"), QStringLiteral("pw"));
             click(QStringLiteral("Log in"));
         }},
    };
    for (bool dark : {false, true}) {
        for (const Shot& shot : shots) {
            SCOPED_TRACE(shot.name);
            // Each picture starts from an empty script, so holds and users set by one shot don't
            // reach the next.
            script = std::make_shared<SetupScript>();
            shot.drive(dark);
            settle();
            // The file name joins the shot and the ground, as in wizard-restore-empty-light.
            viewPng(win->window.get(),
                    QStringLiteral("wizard-%1-%2").arg(shot.name, dark ? "dark" : "light"));
            // The window is closed before the held answers are released, so they can no longer
            // change a step on screen.
            win.reset();
            // Answers held for the picture end now, so no task is left waiting.
            for (const QString& method : std::set<QString>(script->held))
                script->release(method);
            settle();
        }
    }
}

} // namespace
