/*
 * Builds Nook listings as JSON, hands them to the bridge and drives the page drawn from them,
 * checking its texts, buttons, dialogs, toasts and requests. Small builders make a person, a
 * folder and a whole Nook; the fixture puts that Nook into the bridge's listing before the page
 * for its id is created. Tests that send something script the POST reply first, press a button,
 * answer the dialog if there is one, then wait, because the reply arrives later. The reply is
 * itself a listing and replaces the one the bridge holds, so a test that needs its own data again
 * has to open the page again.
 */
#include "app/core/bridge/family_nooks.h"
#include "app/core/bridge/routes.h"
#include "app/core/bridge/server_actions.h"
#include "app/core/desktop_opener.h"
#include "app/pages/nook_listing.h"
#include "app/pages/nook_page.h"
#include "app/pairing/qr_code_view.h"
#include "pages/nook_pages_fixture.h"
#include "support/fake_xdg_open.h"
#include "support/picture_checks.h"

#include <QDir>
#include <QFile>

namespace oru::test {
namespace {

// The id and passes are Values rather than plain types so that a case can give them an unexpected
// type, such as passes as the string "2".
Value person(Value id, const std::string& name, const std::string& state, const std::string& role = "adult",
             Value passes = 0)
{
    return Value{{"id", std::move(id)}, {"name", name}, {"role", role}, {"state", state}, {"passes", passes}};
}

// Keys in extra win over the defaults and new keys are added: {"name", "Music"} replaces
// "Holidays", while {"files", 3} adds a count that the plain folder lacks.
Value folder(Value id, const std::string& kind, const std::string& state, Value extra = Value::object())
{
    Value f{
        {"id", std::move(id)}, {"kind", kind}, {"state", state}, {"name", "Holidays"}, {"path", "/nowhere"}};
    f.update(extra);
    return f;
}

// The merge is by top-level key, so passing "people" or "folders" replaces the whole default array
// instead of adding to it. The id has a slash in it on purpose: request targets must carry it as
// n%2F1, or it would split the path.
Value reels(Value extra = Value::object())
{
    Value n{
        {"id", "n/1"},
        {"name", "Reels"},
        {"version", "2.1"},
        {"made_by", "Brightlane"},
        {"state", "on"},
        {"open", "https://reels.example.home/a1"},
        {"people", Value::array({person("u1", "Ada Lovelace", "on"), person("u2", "Ben", "unset", "child")})},
        {"takes_folders", true},
        {"folders", Value::array({folder("own", "own", "ok", {{"files", 3}})})},
        {"space", "private"}};
    n.update(extra);
    return n;
}

// The same shape serves as the listing held by the bridge and as the body of a scripted reply,
// which lets tests compare the two directly.
Value listingWith(const Value& nook)
{
    return Value{{"yours", Value::array({nook})}, {"discover", Value::array()}};
}

// Requests and toasts pile up over several open() calls within one test, so tests either note the
// count beforehand or index from the first request on.
class NookPageTest : public NookPagesTest {
protected:
    // The listing must be in place before the page is built. The id goes through textOf, so a
    // numeric id such as 42 reaches the page as "42" while the listing keeps the number.
    NookPage* open(const Value& nook, bool dark = false)
    {
        hold(listingWith(nook));
        return show(new NookPage(*bridge, textOf(member(nook, "id"))), dark);
    }
    // Every POST answers with `listing` (or the error) from now on.
    void answerActs(const ScriptedAnswer& a)
    {
        // The answer is captured by value because the handler outlives this call. It stays in
        // force until the next answerActs, and anything but a POST gets a 404.
        http.onAny([a](const RecordedRequest& r) {
            return r.method == "POST" ? a : ScriptedAnswer::json(404, R"({"detail":"not scripted"})");
        });
    }
    // A body that doesn't parse becomes a null Value, so the comparison fails with a readable
    // message; an index past the last request throws from at().
    Value body(size_t i)
    {
        return parseJson(QByteArray::fromStdString(posts().at(i).body)).value_or(Value());
    }
};

TEST(NookFiles, CountsAsTheFolderSays)
{
    struct Case {
        Value folder;
        QString line;
    };
    // The singular is used for exactly one file, but "more" switches to the "The first N files"
    // wording, which keeps the plural even for 1. A count that is a string, or absent, gives an
    // empty line rather than a guess.
    const std::vector<Case> cases = {
        {Value{{"files", 1}}, "1 file"},       {Value{{"files", 1}, {"more", true}}, "The first 1 files"},
        {Value{{"files", 0}}, "No files yet"}, {Value{{"files", 1200}}, "1200 files"},
        {Value{{"files", "3"}}, ""},           {Value::object(), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nookFilesLine(c.folder), c.line) << c.folder.dump();
    EXPECT_EQ(firstWordOf("  Ada  Lovelace "), "Ada");
    EXPECT_EQ(firstWordOf("   "), "");
}

TEST_F(NookPageTest, AMissingNookShowsOnlyTheWayBack)
{
    // The first round has no listing held by this test, the second has one that contains only n/1;
    // the page must say the same in both.
    for (const bool anyListing : {false, true}) {
        if (anyListing)
            hold(listingWith(reels()));
        // Built directly instead of through open(), which would take the id from a Nook that is in
        // the listing.
        show(new NookPage(*bridge, "n/2"));
        EXPECT_TRUE(showsText("This Nook isn’t on this Mac."));
        EXPECT_FALSE(showsText("Who can use it"));
        // Set afresh in each round, since the press in the round before left the route at "Vozur"
        // and the check below would then pass without the button doing anything.
        bridge->routes().setRoute("Vozur/n/2");
        ASSERT_TRUE(press("Back to Vozur"));
        EXPECT_EQ(bridge->routes().route(), "Vozur");
    }
}

TEST_F(NookPageTest, ANumericIdFindsItsNook)
{
    // The listing holds the number 42 and the page is given the text "42", so the lookup has to
    // compare ids as text.
    open(reels({{"id", 42}}));
    EXPECT_TRUE(showsText("Made by Brightlane · Version 2.1"));
    EXPECT_TRUE(showsText("On · Running from this Mac"));
}

TEST_F(NookPageTest, BannersForSwitchedOffKeptAndBroken)
{
    const QString found = "Halvane found a problem with this Nook and withdrew its approval.";
    struct Case {
        Value extra;
        QString title;
        QString body;
        QString button;
    };
    // The body is put together from up to three parts: the finding, the reason if it isn't empty,
    // and the promise that nothing was deleted, which belongs to "off" only. Off without a reason
    // gives two lines, kept with a reason gives two, and off with a reason gives three.
    const std::vector<Case> cases = {
        {{{"state", "off"}, {"reason", ""}},
         "We switched off Reels",
         found + "\nNothing has been deleted.",
         "Keep using it anyway…"},
        {{{"state", "kept"}, {"reason", "It sent photos away."}},
         "You chose to keep using Reels",
         found + "\nWhy: It sent photos away.",
         "Switch it off"},
        {{{"state", "off"}, {"reason", "It sent photos away."}},
         "We switched off Reels",
         found + "\nWhy: It sent photos away.\nNothing has been deleted.",
         "Keep using it anyway…"},
    };
    for (const Case& c : cases) {
        open(reels(c.extra));
        EXPECT_TRUE(showsText(c.title));
        EXPECT_TRUE(showsText(c.body)) << texts().join(" | ").toStdString();
        for (OruText* t : window->findChildren<OruText*>())
            if (t->text() == c.body) {
                // At 2000 the text should break only at its own newlines, so the three-part body,
                // with two newlines, has to give 3 lines.
                EXPECT_EQ(t->linesAt(2000).size(), c.body.count('\n') + 1) << "each part on its own line";
            }
        EXPECT_TRUE(enabled(c.button));
    }
    open(reels({{"state", "broken"}}));
    EXPECT_TRUE(
        showsText("Oru couldn’t check Reels’s files, so it isn’t running. It comes back with the next Oru "
                  "Server update."));
}

TEST_F(NookPageTest, KeepingAndSwitchingOff)
{
    // Each POST in this test is answered with the Nook as "kept", which is what turns the banner's
    // button into "Switch it off" after the first request.
    answerActs(ScriptedAnswer::json(200, listingWith(reels({{"state", "kept"}})).dump()));
    open(reels({{"state", "off"}}));
    ASSERT_TRUE(press("Keep using it anyway…"));
    ASSERT_TRUE(answer("Cancel"));
    // Lets pending work run before checking that nothing was sent; an immediate check could pass
    // simply because a request had not gone out yet.
    settle();
    EXPECT_TRUE(posts().empty());

    ASSERT_TRUE(press("Keep using it anyway…"));
    ASSERT_TRUE(answer("Keep using it"));
    // Waiting for the request alone is not enough: it is recorded before its answer has redrawn
    // the page, and the next press needs the new button.
    ASSERT_TRUE(until([&] { return posts().size() == 1 && shown<Press>("Switch it off"); }));
    EXPECT_EQ(posts()[0].target, "/v1/nooks/n%2F1/keep");
    EXPECT_EQ(body(0), (Value{{"keep", true}}));

    ASSERT_TRUE(press("Switch it off"));
    ASSERT_TRUE(until([&] { return posts().size() == 2; }));
    EXPECT_EQ(dialog(), nullptr) << "switching off asks nothing";
    EXPECT_EQ(body(1), (Value{{"keep", false}}));
    EXPECT_TRUE(toasts.empty());
}

TEST_F(NookPageTest, PeopleRowsShowWhatEachMayDo)
{
    // The rows cover the rules for who gets a switch. With "unset" the role decides: Ada, an
    // adult, starts on, and Kit, a child, starts off. The last entry, 12, isn't an object at all
    // and must not upset the other rows.
    Value people =
        Value::array({person("a", "Ada", "unset"), person("k", "Kit", "unset", "child"),
                      person("o", "Otto", "off"), person("w", "Wren Smith", "waiting"),
                      Value{{"id", 7}, {"name", "Cy"}, {"state", "on"}, {"can_log_in", false}}, 12});
    open(reels({{"people", people}, {"cap_tripped", true}}));
    struct Case {
        QString id;
        bool on;
    };
    for (const Case& c : std::vector<Case>{{"a", true}, {"k", false}, {"o", false}}) {
        auto* toggle = window->findChild<OruSwitch*>("nook-access-" + c.id);
        ASSERT_NE(toggle, nullptr) << c.id.toStdString();
        EXPECT_EQ(toggle->value(), c.on) << c.id.toStdString();
    }
    // Cy's state is "on", yet there is no switch because he can't log in; Wren has "Decide" in
    // place of a switch.
    EXPECT_EQ(window->findChild<OruSwitch*>("nook-access-7"), nullptr);
    EXPECT_EQ(window->findChild<OruSwitch*>("nook-access-w"), nullptr);
    EXPECT_TRUE(showsText("Can’t log in to Oru yet"));
    EXPECT_TRUE(showsText("Asked to use it"));
    EXPECT_TRUE(enabled("Decide"));
    EXPECT_TRUE(
        showsText("Reels is getting more log-in attempts than a family makes. If this keeps up, give it a "
                  "new address."));
}

TEST_F(NookPageTest, TurningSomeoneOffWhoIsLoggedInAsksFirst)
{
    answerActs(ScriptedAnswer::json(200, listingWith(reels()).dump()));
    struct Case {
        Value person;
        bool asks;
        bool sentOn;
    };
    // sentOn is the opposite of what the switch showed. Kit is an unset child, so the switch goes
    // from off to on and sends true. Ada is on in the other three and sends false, but only a
    // numeric passes above zero brings up the question: 2 asks, while 0 and the string "2" do not.
    const std::vector<Case> cases = {
        {person("k", "Kit", "unset", "child"), false, true},
        {person("a", "Ada Lovelace", "unset", "adult", 2), true, false},
        {person("a", "Ada Lovelace", "on", "adult", 0), false, false},
        {person("a", "Ada Lovelace", "on", "adult", "2"), false, false},
    };
    for (const Case& c : cases) {
        const size_t before = posts().size();
        auto* page = open(reels({{"people", Value::array({c.person})}}));
        auto* toggle = window->findChild<OruSwitch*>("nook-access-" + nookText(c.person, "id"));
        ASSERT_NE(toggle, nullptr);
        toggle->toggle();
        if (c.asks) {
            ASSERT_TRUE(until([&] { return dialog() != nullptr; }));
            EXPECT_TRUE(shownTexts(dialog()).contains("Turn Reels off for Ada?"));
            EXPECT_TRUE(
                shownTexts(dialog()).contains("Ada is logged out of Reels everywhere and can’t log in until "
                                              "it’s turned back on. Nothing of theirs is deleted."));
            ASSERT_TRUE(answer("Cancel"));
            settle();
            EXPECT_EQ(posts().size(), before) << "a cancelled question sends nothing";
            // The switch is looked up again after the dialog instead of reusing the earlier
            // pointer. Cancelling must have left it on, because this second toggle has to ask
            // again and then send false. The fixed id works since the one case that asks is Ada's.
            toggle = window->findChild<OruSwitch*>("nook-access-a");
            toggle->toggle();
            ASSERT_TRUE(answer("Turn off"));
        }
        ASSERT_TRUE(until([&] { return posts().size() == before + 1; })) << c.person.dump();
        EXPECT_EQ(posts().back().target, "/v1/nooks/n%2F1/access");
        EXPECT_EQ(body(before),
                  (Value{{"user_id", textOf(member(c.person, "id")).toStdString()}, {"on", c.sentOn}}));
        // The reply replaces the bridge's listing, so it has to be dealt with before the next case
        // puts its own in; otherwise a late reply could overwrite that case's person.
        ASSERT_TRUE(until([&] { return !page->isBusy(); }));
    }
    EXPECT_TRUE(toasts.empty());
}

TEST_F(NookPageTest, DecidingSendsTheAnswerEvenWhenItIsNotNow)
{
    answerActs(ScriptedAnswer::json(200, listingWith(reels()).dump()));
    // "Not now" is a real answer and is sent as on = false, unlike cancelling a question, which
    // sends nothing.
    for (const auto& [button, on] :
         std::vector<std::pair<QString, bool>>{{"Not now", false}, {"Allow", true}}) {
        const size_t before = posts().size();
        auto* page = open(reels({{"people", Value::array({person("w", "Wren Smith", "waiting")})}}));
        ASSERT_TRUE(press("Decide"));
        ASSERT_TRUE(until([&] { return dialog() != nullptr; }));
        EXPECT_TRUE(shownTexts(dialog()).contains("Let Wren use Reels?"));
        EXPECT_TRUE(shownTexts(dialog()).contains("Asked from Reels.\n•  Wren uses Reels like the rest of "
                                                  "the family.\n•  What Wren writes in Reels, "
                                                  "grown-ups can read in Oru.\n•  Oru doesn’t learn from "
                                                  "Wren’s use until a parent turns that on."));
        ASSERT_TRUE(answer(button));
        ASSERT_TRUE(until([&] { return posts().size() == before + 1; }));
        EXPECT_EQ(body(before), (Value{{"user_id", "w"}, {"on", on}}));
        ASSERT_TRUE(until([&] { return !page->isBusy(); }));
    }
}

TEST_F(NookPageTest, FolderRowsSayWhatTheServerSees)
{
    const QString missing =
        "Oru can’t find this folder. It may have moved, or be on a disk that isn’t plugged in.";
    struct Case {
        Value folder;
        QString title;
        QString detail; // "" = no detail line
        QStringList buttons;
        bool showEnabled;
    };
    // The Nook's own folder offers "Show in Finder", greyed out when the folder is missing, and
    // can't be removed. An added folder offers "Remove" instead, plus "Find it…" when it is
    // missing. A null name falls back to "Folder", and a folder without a count has no detail
    // line.
    const std::vector<Case> cases = {
        {folder("own", "own", "missing"), "Reels’s own folder", missing, {"Show in Finder"}, false},
        {folder("own", "own", "ok", {{"connected", false}}),
         "Reels’s own folder",
         "Turned off in Reels",
         {"Show in Finder"},
         true},
        {folder("own", "own", "ok", {{"files", 0}}),
         "Reels’s own folder",
         "No files yet · Videos added from a phone land here. Moving from another Mac? Copy the videos you "
         "saved "
         "from Reels’s own folder into this folder.",
         {"Show in Finder"},
         true},
        {folder("own", "own", "ok", {{"files", 12}}),
         "Reels’s own folder",
         "12 files · Videos added from a phone land here",
         {"Show in Finder"},
         true},
        {folder("f1", "added", "ok", {{"files", 1}}), "Holidays", "1 file", {"Remove"}, false},
        {folder("f1", "added", "ok", {{"files", 1}, {"more", true}}),
         "Holidays",
         "The first 1 files",
         {"Remove"},
         false},
        {folder("f1", "added", "ok", {{"name", nullptr}}), "Folder", "", {"Remove"}, false},
        {folder("f1", "added", "missing"), "Holidays", missing, {"Find it…", "Remove"}, false},
        {folder("f1", "added", "not_allowed"),
         "Holidays",
         "Oru Server isn’t allowed to read this folder. Allow it in System Settings, Privacy & Security, "
         "Files and "
         "Folders.",
         {"Remove"},
         false},
    };
    for (const Case& c : cases) {
        open(reels({{"folders", Value::array({c.folder})}}));
        EXPECT_TRUE(showsText(c.title)) << c.folder.dump();
        if (!c.detail.isEmpty()) {
            EXPECT_TRUE(showsText(c.detail)) << c.folder.dump() << texts().join(" | ").toStdString();
        }
        EXPECT_EQ(shown<Press>("Find it…") != nullptr, c.buttons.contains("Find it…")) << c.folder.dump();
        EXPECT_EQ(shown<Press>("Remove") != nullptr, c.buttons.contains("Remove")) << c.folder.dump();
        EXPECT_EQ(shown<Press>("Show in Finder") != nullptr, c.buttons.contains("Show in Finder"));
        // showEnabled means something only for rows that have this button; for added folders it is
        // just filled in.
        if (c.buttons.contains("Show in Finder")) {
            EXPECT_EQ(enabled("Show in Finder"), c.showEnabled) << c.folder.dump();
        }
    }
    // The folder's id goes into the widget name unchanged, space included.
    open(reels({{"folders", Value::array({folder("f 9", "added", "missing")})}}));
    EXPECT_NE(window->findChild<QWidget*>("nook-find-f 9"), nullptr);
}

TEST_F(NookPageTest, ShowInFinderOpensOnlyAnExistingAbsoluteFolder)
{
    const QString dir = home.path() + "/Movies";
    QDir().mkpath(dir);
    QFile file(home.path() + "/note.txt");
    file.open(QIODevice::WriteOnly);
    file.close();
    // In order: a relative name, although a folder of that name exists in the home directory; a
    // name that looks like a command-line option; a file; a path that doesn't exist; and an empty
    // one. The state is "ok" in each case, so the button can be pressed and the path has to be
    // turned down at that moment.
    const std::vector<QString> hostile = {"Movies", "-x", home.path() + "/note.txt", home.path() + "/gone",
                                          ""};
    for (const QString& path : hostile) {
        open(reels({{"folders", Value::array({folder("own", "own", "ok", {{"path", toStd(path)}})})}}));
        ASSERT_TRUE(press("Show in Finder"));
        EXPECT_TRUE(hooks->shown.empty()) << path.toStdString();
    }
    open(reels({{"folders", Value::array({folder("own", "own", "ok", {{"path", toStd(dir)}})})}}));
    ASSERT_TRUE(press("Show in Finder"));
    // Comparing the whole list also shows that none of the earlier paths got through.
    EXPECT_EQ(hooks->shown, std::vector<QString>{dir});
}

// "Show in Finder" through the desktop's own opener: the folder goes to xdg-open as its path, and an
// xdg-open that fails is told, one that opens it is not, once its answer has come.
TEST_F(NookPageTest, AFolderTheDesktopCouldNotShowIsTold)
{
    const QString dir = home.path() + "/Movies";
    QDir().mkpath(dir);
    struct Case {
        const char* name;
        QByteArray then;
        std::vector<QString> told;
    };
    const Case cases[] = {
        {"xdg-open fails", "exit 3", {QStringLiteral("Couldn't open the folder.")}},
        {"xdg-open shows it", "exit 0", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeXdgOpen xdgOpen(c.then);
        // No bus connection is registered under this name, so the opener gets a disconnected one
        // and the test doesn't depend on the desktop it runs on.
        DesktopOpener desktop(clock, timings, QDBusConnection(QStringLiteral("oru-no-bus")));
        AnswerCounter opener(desktop);
        // The lambda holds opener by reference, so each round waits for the answer below before
        // opener goes out of scope, and the next round installs a new lambda.
        bridge->actions().openUrl = [&opener](QUrl url) { return opener.openUrl(std::move(url)); };
        setPlatformHooks(*bridge, desktopHooks(*bridge));
        // The failing case leaves a toast behind, which would otherwise be counted against the one
        // that succeeds.
        toasts.clear();
        open(reels({{"folders", Value::array({folder("own", "own", "ok", {{"path", toStd(dir)}})})}}));
        ASSERT_TRUE(press("Show in Finder"));
        // The counter is new in each round, so 1 means this press has been answered. The limit of
        // 60000 ms is an upper bound; the wait ends as soon as the answer comes.
        ASSERT_TRUE(QTest::qWaitFor([&] { return opener.answers == 1; }, 60000));
        EXPECT_EQ(xdgOpen.arguments(), QStringList{dir});
        EXPECT_EQ(toasts, c.told);
    }
}

TEST_F(NookPageTest, AddingAFolderPicksFirstAndACancelledPickSendsNothing)
{
    answerActs(ScriptedAnswer::json(200, listingWith(reels()).dump()));
    open(reels());
    // Three ways for a pick to end without a folder: no value, an empty path, and a chooser that
    // throws. None may send a request or show a toast.
    hooks->picked = std::nullopt;
    ASSERT_TRUE(press("Add a folder…"));
    hooks->picked = QString();
    ASSERT_TRUE(press("Add a folder…"));
    hooks->chooserThrows = true;
    ASSERT_TRUE(press("Add a folder…"));
    settle();
    // Proves the chooser really opened three times, so the silence checked next isn't due to a
    // dead button.
    EXPECT_EQ(hooks->chooserTitles.size(), 3u);
    EXPECT_TRUE(posts().empty());
    EXPECT_TRUE(toasts.empty());

    hooks->chooserThrows = false;
    hooks->picked = "/home/ada/Holiday films";
    ASSERT_TRUE(press("Add a folder…"));
    ASSERT_TRUE(until([&] { return !toasts.empty(); }));
    EXPECT_EQ(posts().at(0).target, "/v1/nooks/n%2F1/folders");
    EXPECT_EQ(body(0), (Value{{"path", "/home/ada/Holiday films"}}));
    EXPECT_EQ(toasts, std::vector<QString>{"Reels can show this folder now."});
}

TEST_F(NookPageTest, FindingAndRemovingAFolderAskFirst)
{
    answerActs(ScriptedAnswer::json(200, listingWith(reels()).dump()));
    // This id has a slash too, so both ids in the target must be encoded separately: n%2F1 and
    // f%2F2.
    const Value lost = folder("f/2", "added", "missing");
    open(reels({{"folders", Value::array({lost})}}));
    hooks->picked = "/media/ada/Disk/Holidays";
    // The folder is picked first and confirmed afterwards. Cancelling the question drops the pick,
    // and the next press goes through both steps again.
    ASSERT_TRUE(press("Find it…"));
    ASSERT_TRUE(until([&] { return dialog() != nullptr; }));
    EXPECT_TRUE(shownTexts(dialog()).contains("Use this folder for “Holidays”?"));
    ASSERT_TRUE(answer("Cancel"));
    settle();
    EXPECT_TRUE(posts().empty());

    ASSERT_TRUE(press("Find it…"));
    ASSERT_TRUE(answer("Use this folder"));
    ASSERT_TRUE(until([&] { return !toasts.empty(); }));
    EXPECT_EQ(posts().at(0).target, "/v1/nooks/n%2F1/folders/f%2F2/relink");
    EXPECT_EQ(body(0), (Value{{"path", "/media/ada/Disk/Holidays"}}));
    EXPECT_EQ(toasts.back(), "“Holidays” is back in Reels.");

    // The relink reply put the default Nook, with only its own folder, into the bridge, so the
    // lost folder has to be opened again before it can be removed.
    open(reels({{"folders", Value::array({lost})}}));
    ASSERT_TRUE(press("Remove"));
    ASSERT_TRUE(until([&] { return dialog() != nullptr; }));
    EXPECT_TRUE(shownTexts(dialog()).contains("Remove “Holidays” from Reels?"));
    ASSERT_TRUE(answer("Remove"));
    ASSERT_TRUE(until([&] { return toasts.size() == 2; }));
    EXPECT_EQ(posts().at(1).target, "/v1/nooks/n%2F1/folders/f%2F2/remove");
    // The target alone names the folder to remove, so the body stays empty.
    EXPECT_EQ(posts().at(1).body, "");
    EXPECT_EQ(toasts.back(), "Removed from Reels.");
}

// A phone runs whatever a QR code says: only a web address is drawn as one and offered to copy.
TEST_F(NookPageTest, OnlyAWebAddressIsDrawnAndOffered)
{
    // Having the right scheme is not enough: "https:" names no host and is refused, just as a bare
    // host without a scheme is. Plain http with a port and a numeric host is accepted.
    const struct {
        const char* address;
        bool offered;
    } cases[] = {
        {"https://reels.example.home/a1", true},
        {"http://192.168.1.20:8080/reels", true},
        {"javascript:alert(document.cookie)", false},
        {"file:///etc/passwd", false},
        {"smb://server/share", false},
        {"https:", false},
        {"reels.example.home/a1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        open(reels({{"open", c.address}}));
        // The code, its named holder and the copy button must appear or vanish together, so a
        // refused address leaves no way to pass it on.
        EXPECT_EQ(window->findChild<QWidget*>(QStringLiteral("nook-qr:") + c.address) != nullptr, c.offered);
        EXPECT_EQ(window->findChild<QrCodeView*>() != nullptr, c.offered);
        EXPECT_EQ(shown<Press>("Copy the address") != nullptr, c.offered);
    }
}

TEST_F(NookPageTest, NewAddressAndCopy)
{
    answerActs(ScriptedAnswer::json(200, listingWith(reels()).dump()));
    open(reels());
    EXPECT_NE(window->findChild<QWidget*>("nook-qr:https://reels.example.home/a1"), nullptr);
    ASSERT_TRUE(press("Copy the address"));
    EXPECT_EQ(hooks->copied, std::vector<QString>{"https://reels.example.home/a1"});
    EXPECT_EQ(toasts, std::vector<QString>{"Copied."});

    ASSERT_TRUE(press("Change…"));
    ASSERT_TRUE(until([&] { return dialog() != nullptr; }));
    EXPECT_TRUE(shownTexts(dialog()).contains("Give Reels a new address?"));
    ASSERT_TRUE(answer("New address"));
    // The first toast is "Copied.", so the second marks the end of the address change. Copying
    // sent no request, which is why the change is request 0.
    ASSERT_TRUE(until([&] { return toasts.size() == 2; }));
    EXPECT_EQ(posts().at(0).target, "/v1/nooks/n%2F1/new-address");
    EXPECT_EQ(toasts.back(), "Reels has a new address.");
}

TEST_F(NookPageTest, RemovingLeavesForTheListAndAFailureStays)
{
    // The message inside "detail" is shown to the user word for word. After the failure the route
    // is unchanged and the page is no longer busy, which the second attempt below relies on.
    answerActs(ScriptedAnswer::json(409, R"({"detail":{"message":"Reels is busy right now."}})"));
    bridge->routes().setRoute("Vozur/n/1");
    auto* page = open(reels());
    ASSERT_TRUE(press("Remove Reels"));
    ASSERT_TRUE(answer("Remove"));
    ASSERT_TRUE(until([&] { return !toasts.empty(); }));
    EXPECT_EQ(toasts, std::vector<QString>{"Reels is busy right now."});
    EXPECT_EQ(bridge->routes().route(), "Vozur/n/1");
    EXPECT_FALSE(page->isBusy());

    const Value gone{{"yours", Value::array()}, {"discover", Value::array()}};
    answerActs(ScriptedAnswer::json(200, gone.dump()));
    ASSERT_TRUE(press("Remove Reels"));
    ASSERT_TRUE(answer("Remove"));
    ASSERT_TRUE(until([&] { return toasts.size() == 2; }));
    // The reply no longer contains the Nook, yet the toast still has to name it.
    EXPECT_EQ(toasts.back(), "Reels is removed.");
    EXPECT_EQ(bridge->routes().route(), "Vozur");
    EXPECT_EQ(bridge->family().nooks(), gone);
}

TEST_F(NookPageTest, ALateAnswerStillReachesTheBridgeButShowsNothing)
{
    const Value after = listingWith(reels({{"name", "Reels 2"}}));
    // A held answer is kept back until http.release(), which gives the test time to look at the
    // busy page and then close it.
    ScriptedAnswer held = ScriptedAnswer::json(200, after.dump());
    held.hold = true;
    answerActs(held);
    auto* page = open(reels());
    ASSERT_TRUE(press("Change…"));
    ASSERT_TRUE(answer("New address"));
    ASSERT_TRUE(until([&] { return posts().size() == 1; }));
    EXPECT_TRUE(page->isBusy());
    // Actions that would send another request are blocked while one is under way; copying sends
    // nothing and stays available.
    EXPECT_FALSE(enabled("Remove Reels"));
    EXPECT_FALSE(enabled("Add a folder…"));
    EXPECT_TRUE(enabled("Copy the address")) << "copying stays open while busy";

    // The window has to go before the answer is released, so that the answer finds no page. The
    // bridge must still take in the new listing, or the next page would be drawn from the old one.
    closeWindow();
    http.release();
    ASSERT_TRUE(until([&] { return bridge->family().nooks() == after; }));
    // Gives a late toast the chance to appear before checking that there is none.
    settle();
    EXPECT_TRUE(toasts.empty());
}

TEST_F(NookPageTest, Pictures)
{
    // One person for each kind of row: logged in, switched off by default, waiting, and unable to
    // log in.
    const Value people =
        Value::array({person("u1", "Ada Lovelace", "on", "adult", 2), person("u2", "Ben", "unset", "child"),
                      person("u3", "Wren", "waiting"),
                      Value{{"id", "u4"}, {"name", "Cy"}, {"state", "on"}, {"can_log_in", false}}});
    const Value folders =
        Value::array({folder("own", "own", "ok", {{"files", 12}}), folder("f1", "added", "missing"),
                      folder("f2", "added", "ok", {{"name", "Music"}, {"files", 1}})});
    for (bool dark : {false, true}) {
        const QString mode = dark ? "-dark" : "-light";
        open(reels({{"people", people}, {"folders", folders}, {"cap_tripped", true}}), dark);
        expectPictureIn(png("nook-on" + mode), dark);
        for (const char* name : {"Ada Lovelace", "Ben", "Wren", "Cy", "Music"})
            EXPECT_TRUE(showsText(QString::fromUtf8(name))) << name;
        open(reels({{"state", "off"}, {"reason", "It sent photos to a server abroad."}, {"space", "shared"}}),
             dark);
        expectPictureIn(png("nook-off" + mode), dark);
        const QStringList offTexts = texts();
        EXPECT_TRUE(std::any_of(offTexts.begin(), offTexts.end(), [](const QString& t) {
            return t.contains(QStringLiteral("Why: It sent photos to a server abroad."));
        })) << "the reason it was switched off";
        // Null in place of the address and the people must still give a page, with no person rows.
        open(reels({{"state", "broken"}, {"open", nullptr}, {"people", nullptr}}), dark);
        expectPictureIn(png("nook-broken" + mode), dark);
        EXPECT_FALSE(showsText("Ada Lovelace"));
        // The listing from the step before is still held, so this shows that an unknown id doesn't
        // fall back to the Nook that is there.
        show(new NookPage(*bridge, "nothing"), dark);
        expectPictureIn(png("nook-missing" + mode), dark);
        EXPECT_FALSE(showsText("Reels"));
    }
}

} // namespace
} // namespace oru::test
