/*
 * Checks how a listing of Nooks becomes rows, tabs, dialogs and icons, by driving the real page in
 * a shown window against scripted HTTP answers. A listing reaches the page in one of two ways:
 * serve() scripts what the next read gets, while hold() puts it straight on the bridge. Showing
 * the page starts a read, so answers are scripted before open(). The bridge outlives each page
 * within a test, and with it the held listing, the route and the icon cache. Answers marked hold
 * stay out until http.release(), which lets a test look at the page halfway through a request.
 */
#include "app/core/bridge/family_nooks.h"
#include "app/core/bridge/routes.h"
#include "app/pages/nook_icon.h"
#include "app/pages/nook_listing.h"
#include "app/pages/nook_page.h"
#include "app/pages/nooks_page.h"
#include "app/pages/page_flow.h"
#include "app/pages/page_registry.h"
#include "app/pages/state_line.h"
#include "app/shell/controls/loader.h"
#include "pages/nook_pages_fixture.h"
#include "support/held_decodes.h"
#include "support/hostile_pictures.h"
#include "support/picture_checks.h"
#include "support/windows_shown.h"

#include <QBuffer>

namespace oru::test {
namespace {

Value nook(Value id, const std::string& name, const std::string& state = "on",
           const std::string& version = "1.0")
{
    return Value{{"id", std::move(id)},
                 {"name", name},
                 {"version", version},
                 {"made_by", "Brightlane"},
                 {"state", state}};
}

QByteArray nookIconPng(int side, QColor color)
{
    return oru::test::onePng(QSize(side, side), color);
}

// Gives just the three keys that most tests need. Beta, notices and the reason for a refused add
// are left out, so a test that wants them sets them on the result or writes the whole map itself.
Value listingOf(Value yours, Value discover = Value::array(), bool canAdd = true)
{
    return Value{{"yours", std::move(yours)}, {"discover", std::move(discover)}, {"can_add", canAdd}};
}

// Each open() builds a new page and closes the window before it, which owns the earlier page. A
// page, row or icon pointer taken before a second open() is therefore dangling afterwards, while
// the bridge and what it holds carry over.
class NooksPageTest : public NookPagesTest {
protected:
    NooksPage* open(bool dark = false) { return show(new NooksPage(*bridge), dark); }
};

TEST(NookListing, ListsSkipWhatIsNotAMapAndIdsCompareAsText)
{
    // Of the five entries, the number, the string and the null are dropped, which leaves two: the
    // Nook with the numeric id 42 and the one with a slash in its id.
    const Value listing{{"yours", Value::array({7, "x", nook(42, "Reels"), nullptr, nook("a/b", "Slash")})}};
    EXPECT_EQ(nookList(member(listing, "yours")).size(), 2u);
    EXPECT_TRUE(nookList(Value("not a list")).empty());
    // The id was given as a number and is asked for as text. The assertion has to stop the test
    // here, because the next line dereferences the result.
    ASSERT_TRUE(findNook(listing, "42"));
    EXPECT_EQ(nookText(*findNook(listing, "42"), "name"), "Reels");
    EXPECT_TRUE(findNook(listing, "a/b"));
    // The listing does contain a bare 7, but an entry that is not a map has no id to match.
    EXPECT_FALSE(findNook(listing, "7"));
    EXPECT_FALSE(findNook(Value::object(), "42"));
}

TEST(NookListing, StateWordsAndTones)
{
    struct Case {
        QString state;
        QString words;
        ColorRole text;
        ColorRole dot;
    };
    // "broken" and an unknown state share their words and dot but not their text colour: a known
    // "broken" is Sub, while an empty or unheard-of state such as "paused" is WarnText. Merging
    // the two branches would fail here.
    const std::vector<Case> cases = {
        {"on", "On · Running from this Mac", ColorRole::OkText, ColorRole::Ok},
        {"kept", "On · You chose to keep using it", ColorRole::WarnText, ColorRole::Warn},
        {"off", "Switched off by Halvane", ColorRole::WarnText, ColorRole::Warn},
        {"broken", "Not available right now", ColorRole::Sub, ColorRole::Warn},
        {"", "Not available right now", ColorRole::WarnText, ColorRole::Warn},
        {"paused", "Not available right now", ColorRole::WarnText, ColorRole::Warn},
    };
    for (const Case& c : cases) {
        const NookStateLook look = nookStateLook(c.state);
        EXPECT_EQ(look.words, c.words) << c.state.toStdString();
        EXPECT_EQ(look.text, c.text) << c.state.toStdString();
        EXPECT_EQ(look.dot, c.dot) << c.state.toStdString();
    }
}

// What follows "Vozur/" is taken as the id unchanged, spaces included. The pages are made without
// a parent, so the unique_ptrs own them.
TEST_F(NooksPageTest, RegistryGivesTheListForVozurAndTheNookForEveryVozurRoute)
{
    std::unique_ptr<QWidget> list(makeDashboardPage(*bridge, "Vozur"));
    EXPECT_NE(dynamic_cast<NooksPage*>(list.get()), nullptr);
    std::unique_ptr<QWidget> one(makeDashboardPage(*bridge, "Vozur/a b"));
    ASSERT_NE(dynamic_cast<NookPage*>(one.get()), nullptr);
    EXPECT_EQ(dynamic_cast<NookPage*>(one.get())->nookId(), "a b");
}

// The second open() has a fresh page but the same bridge, so the row it shows after the failed
// read can come only from the listing read the first time.
TEST_F(NooksPageTest, ReadsTheListingWhenShownAndKeepsTheOldOneWhenTheReadFails)
{
    serve(listingOf(Value::array({nook("n1", "Reels")})));
    open();
    ASSERT_TRUE(until([&] { return bridge->family().nooks().has_value(); }));
    EXPECT_TRUE(until([&] { return shown<Press>("Reels") != nullptr; }));

    http.on("GET", "/v1/nooks", ScriptedAnswer::json(500, R"({"detail":"down"})"));
    // Counted before the second page opens, so that the wait below is met by the new page's read
    // and not by the first page's.
    const size_t before = http.countFor("GET", "/v1/nooks");
    open();
    ASSERT_TRUE(until([&] { return http.countFor("GET", "/v1/nooks") > before; }));
    settle();
    EXPECT_NE(shown<Press>("Reels"), nullptr) << "a failed read changes nothing";
}

// Unlike a failed refresh, there is no earlier listing to fall back on here, so the page has to
// tell "could not read" apart from "read, and empty".
TEST_F(NooksPageTest, AFailedFirstReadSaysSoAndTriesAgain)
{
    http.on("GET", "/v1/nooks", ScriptedAnswer::json(500, R"({"detail":"down"})"));
    NooksPage* page = open();
    ASSERT_TRUE(until([&] { return page->readFailed(); }));
    settle();
    EXPECT_TRUE(showsText(kCouldNotLoad));
    EXPECT_FALSE(showsText("No Vozur yet")) << "an unread listing is not an empty one";

    // The new answer is scripted before the button is used, since activating it sends the read.
    serve(listingOf(Value::array({nook("n1", "Reels")})));
    ASSERT_NE(shown<Press>("Try again"), nullptr);
    shown<Press>("Try again")->activate();
    EXPECT_TRUE(until([&] { return shown<Press>("Reels") != nullptr; }));
    EXPECT_FALSE(showsText(kCouldNotLoad));
}

// While a read is out and no listing is known, the page says it is loading: never "No Vozur yet", neither
// on the first read nor after "Try again".
TEST_F(NooksPageTest, AReadWithNothingKnownShowsTheLoadingStateNotAnEmptyList)
{
    ScriptedAnswer down = ScriptedAnswer::json(500, R"({"detail":"down"})");
    // Keeps the request unanswered until release(), so the loading state can be checked without
    // racing the server.
    down.hold = true;
    http.on("GET", "/v1/nooks", down);
    NooksPage* page = open();
    ASSERT_TRUE(until([&] { return http.countFor("GET", "/v1/nooks") == 1; }));
    settle();
    EXPECT_TRUE(page->isLoading());
    EXPECT_NE(page->findChild<OruSpinner*>(), nullptr);
    EXPECT_FALSE(showsText("No Vozur yet")) << texts().join("|").toStdString();
    http.release();
    // Waits for the button as well as the flag, because the retry below dereferences the button
    // without checking it.
    ASSERT_TRUE(until([&] { return page->readFailed() && shown<Press>("Try again"); }));

    ScriptedAnswer listing = ScriptedAnswer::json(200, listingOf(Value::array({nook("n1", "Reels")})).dump());
    listing.hold = true;
    http.on("GET", "/v1/nooks", listing);
    shown<Press>("Try again")->activate();
    // The second request proves that the retry has gone out. Checking for the spinner before that
    // could still see the page as the first failure left it.
    ASSERT_TRUE(until([&] { return http.countFor("GET", "/v1/nooks") == 2; }));
    settle();
    EXPECT_NE(page->findChild<OruSpinner*>(), nullptr) << "the retry's read is on its way";
    EXPECT_FALSE(showsText("No Vozur yet"));
    EXPECT_FALSE(showsText(kCouldNotLoad));
    http.release();
    EXPECT_TRUE(until([&] { return shown<Press>("Reels") != nullptr; }));
    EXPECT_FALSE(page->isLoading());
}

// The page is kept while its route is left: on return it reads the listing again, and rows whose Nook did not
// change are the same widgets, only a changed one is made anew.
TEST_F(NooksPageTest, KeptAcrossVisitsWithRowsMatchedById)
{
    serve(listingOf(Value::array({nook("n1", "Reels"), nook("n2", "Books")})));
    NooksPage* page = open();
    ASSERT_NE(dynamic_cast<KeptPage*>(page), nullptr);
    ASSERT_TRUE(until([&] { return shown<Press>("Reels") && shown<Press>("Books"); }));
    // QPointers turn null when their widget is deleted, so the comparisons after the refresh never
    // touch a dead row. A rebuilt "Reels" row would fail the equality, whether the old one was
    // deleted or not.
    QPointer<Press> reels = shown<Press>("Reels");
    QPointer<Press> books = shown<Press>("Books");

    page->park();
    // Just the state of n2 differs from the first listing. Ids, names, versions and order are the
    // same, so any change to the "Reels" row would come from the matching and not from the data.
    serve(listingOf(Value::array({nook("n1", "Reels"), nook("n2", "Books", "off")})));
    const size_t reads = http.countFor("GET", "/v1/nooks");
    page->unpark();
    ASSERT_TRUE(until([&] { return http.countFor("GET", "/v1/nooks") > reads; }));
    ASSERT_TRUE(until([&] { return showsText("Switched off by Halvane"); }));
    settle();
    EXPECT_EQ(shown<Press>("Reels"), reels.data()) << "an unchanged row is left as it is";
    // A replaced row may be gone already or hidden while it waits for its deletion, and either is
    // accepted.
    EXPECT_TRUE(books.isNull() || books->isHidden()) << "the changed row is made anew";
    EXPECT_NE(shown<Press>("Books"), nullptr);
}

// A row's parts are shown inside their row: none of them is ever a window of its own, not even for a moment
// while the list is built (on a desktop each would flash up and take a trip to the display).
TEST_F(NooksPageTest, ARowsPartsAreNeverAWindowOfTheirOwn)
{
    // Made before the page, so that windows shown while the rows are being built are noticed too.
    const WindowsShown windows;
    // Served and not held, so the rows are built when the answer arrives. The second name is a
    // single space, which covers a row that has no letter to show for itself.
    serve(listingOf(Value::array({nook("n1", "Reels"), nook("n2", " ")}),
                    Value::array({nook("d1", "Cinema"), nook("d2", "Maps")})));
    bridge->routes().setRoute("Vozur");
    ASSERT_NE(show(new NooksPage(*bridge)), nullptr);
    EXPECT_TRUE(until([&] { return shown<Press>("Reels") != nullptr; }));
    EXPECT_TRUE(press("Discover"));
    EXPECT_TRUE(until([&] { return showsText("Maps"); }));
    const QStringList others = windows.besides(window.get());
    EXPECT_TRUE(others.isEmpty()) << "shown as windows: " << others.join(QStringLiteral(", ")).toStdString();
}

TEST_F(NooksPageTest, YoursRowsFollowTheListingAndLeadToTheirNook)
{
    struct Case {
        Value yours;
        QStringList rows;
        QString route; // after tapping the first row
    };
    // In the first case the stray 5 is skipped, so the first row is "Reels" and a tap leads to
    // "Vozur/n1". The numeric id becomes "Vozur/42". The last list has two entries but no map
    // among them, and so counts as empty.
    const std::vector<Case> cases = {
        {Value::array({5, nook("n1", "Reels", "kept")}), {"Reels"}, "Vozur/n1"},
        {Value::array({nook(42, "Numbers"), nook("b", "Books", "broken")}), {"Numbers", "Books"}, "Vozur/42"},
        {Value::array({"text", Value::array()}), {}, ""},
    };
    for (const Case& c : cases) {
        hold(listingOf(c.yours));
        // The tap in the case before left the route on a single Nook, so it is set back to the
        // list before the next page opens.
        bridge->routes().setRoute("Vozur");
        open();
        for (const QString& row : c.rows)
            EXPECT_NE(shown<Press>(row), nullptr) << row.toStdString();
        // With no rows there is nothing to tap, and first() may not be called on an empty list.
        if (c.rows.isEmpty()) {
            EXPECT_TRUE(showsText("No Vozur yet"));
            continue;
        }
        // One state line per row also shows that the skipped entries left no half-built row
        // behind.
        EXPECT_EQ(window->findChildren<StateLine*>().size(), size_t(c.rows.size()));
        ASSERT_TRUE(press(c.rows.first()));
        EXPECT_EQ(bridge->routes().route(), c.route);
    }
}

TEST_F(NooksPageTest, EmptyYoursOffersDiscover)
{
    hold(listingOf(Value::array()));
    auto* page = open();
    EXPECT_TRUE(showsText("Nothing is added by itself. Pick one in Discover and it shows up here."));
    ASSERT_TRUE(press("Browse Vozur"));
    EXPECT_TRUE(page->showsDiscover());
    // The tabs carry their selection in a property, and both are read because the button in the
    // empty state has to move the selection, not merely swap the content.
    EXPECT_EQ(shown<Press>("Discover")->property("oruSelected").toBool(), true);
    EXPECT_EQ(shown<Press>("Yours")->property("oruSelected").toBool(), false);
}

TEST_F(NooksPageTest, DiscoverShowsWhyNothingCanBeAddedAndTheRightClosingLine)
{
    const QString everyOne =
        "You’ve added every Nook there is so far. New ones appear here once Halvane has checked them.";
    const QString newOnes = "New Vozur appear here once Halvane has checked them.";
    struct Case {
        Value listing;
        bool addable;
        std::optional<QString> message;
        QString closing;
    };
    // The second case has the wrong types on purpose: "yes" is not a boolean true, so adding stays
    // off, and a reason that is plain text instead of a map shows nothing. The last two differ
    // only in "yours": with nothing left to discover, one added Nook gives the "every Nook" line,
    // while none added gives the ordinary line.
    const std::vector<Case> cases = {
        {Value{{"yours", Value::array()},
               {"discover", Value::array({nook("d1", "Cinema")})},
               {"can_add", false},
               {"cant_add", {{"message", "Ask the household admin."}}}},
         false, "Ask the household admin.", newOnes},
        {Value{{"yours", Value::array()},
               {"discover", Value::array({nook("d1", "Cinema")})},
               {"can_add", "yes"},
               {"cant_add", "bare text"}},
         false, std::nullopt, newOnes},
        {listingOf(Value::array({nook("n1", "Reels")}), Value::array({nook("d1", "Cinema")})), true,
         std::nullopt, newOnes},
        {listingOf(Value::array({nook("n1", "Reels")})), false, std::nullopt, everyOne},
        {listingOf(Value::array()), false, std::nullopt, newOnes},
    };
    for (const Case& c : cases) {
        hold(c.listing);
        open();
        ASSERT_TRUE(press("Discover"));
        // The addable flag means something only when there is an item to add. The last two cases
        // have an empty discover list and so no button to check.
        if (!nookList(member(c.listing, "discover")).empty()) {
            EXPECT_EQ(enabled("Add Cinema"), c.addable) << c.listing.dump();
        }
        if (c.message) {
            EXPECT_TRUE(showsText(*c.message));
        }
        EXPECT_FALSE(showsText("bare text"));
        EXPECT_TRUE(showsText(c.closing)) << c.listing.dump();
        EXPECT_TRUE(posts().empty());
    }
}

TEST_F(NooksPageTest, NoticesAndBetaShowUnderEitherTab)
{
    // Beta and notices are set on a listing with no Nooks at all, so neither may depend on there
    // being rows.
    Value listing = listingOf(Value::array());
    listing["beta"] = true;
    listing["notices"] = {{"wont_hear", "Phones on another network won’t hear it."}};
    hold(listing);
    open();
    for (const QString& tab : {QStringLiteral("Yours"), QStringLiteral("Discover")}) {
        press(tab);
        EXPECT_TRUE(showsText("Vozur are in beta. You see them because Get beta updates is on."));
        EXPECT_TRUE(showsText("Phones on another network won’t hear it."));
    }
    EXPECT_TRUE(bridge->family().showNooks()) << "beta shows the tab even with nothing added";
    // The same empty listing without the beta key, which shows that the key alone was keeping the
    // tab visible.
    hold(listingOf(Value::array()));
    EXPECT_FALSE(bridge->family().showNooks());
}

TEST_F(NooksPageTest, AddingAsksFirstAndCancelSendsNothing)
{
    hold(listingOf(Value::array(), Value::array({nook("d/1", "Cinema")})));
    open();
    press("Discover");
    ASSERT_TRUE(press("Add Cinema"));
    // The dialog may open later than the tap, so the test waits for it before reading its texts.
    ASSERT_TRUE(until([&] { return dialog() != nullptr; }));
    EXPECT_TRUE(shownTexts(dialog()).contains("Add Cinema to this Mac?"));
    EXPECT_TRUE(
        shownTexts(dialog()).contains("It runs from this Mac and opens in Safari on your family’s phones."));
    ASSERT_TRUE(answer("Cancel"));
    // Gives queued work a turn after the dialog closes, so that a request or toast started by
    // cancelling has a chance to show up in the checks below.
    settle();
    EXPECT_TRUE(posts().empty());
    EXPECT_TRUE(toasts.empty());
}

TEST_F(NooksPageTest, AddRunsOneAtATimeAndLandsOnYours)
{
    const Value after = listingOf(Value::array({nook("d/1", "Cinema")}));
    hold(listingOf(Value::array(), Value::array({nook("d/1", "Cinema"), nook("d2", "Radio")})));
    ScriptedAnswer held = ScriptedAnswer::json(200, after.dump());
    held.hold = true;
    // Holds the POST to keep the add in progress, and answers everything else with 404 so that the
    // page's own read cannot replace the listing set above.
    http.onAny([held](const RecordedRequest& r) {
        return r.method == "POST" ? held : ScriptedAnswer::json(404, R"({"detail":"not scripted"})");
    });
    auto* page = open();
    press("Discover");
    ASSERT_TRUE(press("Add Cinema"));
    ASSERT_TRUE(answer("Add"));
    ASSERT_TRUE(until([&] { return posts().size() == 1; }));
    // The id "d/1" holds a slash, which unencoded would split it into two path segments. The check
    // uses the target because that keeps the encoded form.
    EXPECT_EQ(posts()[0].target, "/v1/nooks/d%2F1/add") << "the id is one encoded segment";
    EXPECT_TRUE(page->isBusy());
    EXPECT_FALSE(enabled("Add Cinema"));
    // Radio is not the one being added, yet its button is off too: a running add blocks every
    // other.
    EXPECT_FALSE(enabled("Add Radio"));

    http.release();
    ASSERT_TRUE(until([&] { return !page->isBusy(); }));
    EXPECT_FALSE(page->showsDiscover());
    // The POST's answer is itself a whole listing and becomes the held one, so the new row does
    // not depend on another read.
    EXPECT_EQ(bridge->family().nooks(), after);
    EXPECT_EQ(toasts, std::vector<QString>{"Cinema is added."});
    EXPECT_NE(shown<Press>("Cinema"), nullptr);
}

TEST_F(NooksPageTest, AFailedAddStaysOnDiscoverWithTheServersWords)
{
    struct Case {
        Value item;
        ScriptedAnswer answer;
        QString title;
        QString toast;
    };
    // Has neither a name nor a text id, so the dialog and the toast must fall back to "this Nook",
    // and the number 9 has to become the path segment "9".
    Value unnamed{{"id", 9}};
    // A JSON detail is shown as the server wrote it, while a body without one, such as "oops",
    // gives the general words. The third add succeeds and is here for its missing name.
    const std::vector<Case> cases = {
        {nook("d1", "Cinema"), ScriptedAnswer::json(409, R"({"detail":"Only a parent can add Vozur."})"),
         "Add Cinema to this Mac?", "Only a parent can add Vozur."},
        {nook("d1", "Cinema"), ScriptedAnswer::text(500, "oops"), "Add Cinema to this Mac?",
         "That didn’t work. Try again."},
        {unnamed, ScriptedAnswer::json(200, listingOf(Value::array({unnamed})).dump()),
         "Add this Nook to this Mac?", "this Nook is added."},
    };
    for (const Case& c : cases) {
        // The fixture collects toasts across cases. Left in place, an earlier one would end the
        // wait below before this case's add had finished.
        toasts.clear();
        hold(listingOf(Value::array(), Value::array({c.item})));
        http.on("POST", "/v1/nooks/" + textOf(member(c.item, "id")).toStdString() + "/add", c.answer);
        auto* page = open();
        press("Discover");
        ASSERT_TRUE(press("Add " + nookText(c.item, "name")));
        ASSERT_TRUE(until([&] { return dialog() != nullptr; }));
        EXPECT_TRUE(shownTexts(dialog()).contains(c.title));
        ASSERT_TRUE(answer("Add"));
        ASSERT_TRUE(until([&] { return !toasts.empty(); }));
        EXPECT_EQ(toasts, std::vector<QString>{c.toast});
        EXPECT_FALSE(page->isBusy());
        // Success is told from the body: one that begins with the "yours" key is a listing, and
        // the page moves to Yours, while the two error bodies keep it on Discover. This relies on
        // dump() writing "yours" first, in the order listingOf() gives the keys.
        EXPECT_EQ(page->showsDiscover(), !c.answer.body.starts_with("{\"yours\""));
    }
}

TEST_F(NooksPageTest, IconsAreAskedOnceWhileOnTheirWayAndAgainAfterAFailure)
{
    hold(listingOf(Value::array({nook("n1", "éclair", "on", "1.0")})));
    ScriptedAnswer missing = ScriptedAnswer::json(404, R"({"detail":"no icon"})");
    // An answer on hold keeps the first ask in flight while the redraws below try to start more.
    missing.hold = true;
    http.on("GET", "/v1/nooks/n1/icon", missing);
    open();
    auto* icon = window->findChild<NookIcon*>();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->initial(), "É");
    ASSERT_TRUE(until([&] { return iconAsks("/v1/nooks/n1/icon") == 1; }));
    for (int i = 0; i < 5; ++i)
        bridge->say("redraw"); // a download watch redraws the page this often
    settle();
    EXPECT_EQ(iconAsks("/v1/nooks/n1/icon"), 1u) << "one ask while the first is on its way";

    http.release();
    auto& cache = NookIconCache::of(*bridge);
    // The failure has to be settled in the cache before the next redraw. While the key still
    // counts as being fetched, a redraw asks for nothing and the second request would not come.
    ASSERT_TRUE(until([&] { return !cache.fetching("n1@1.0"); }));
    EXPECT_FALSE(icon->showsIcon());
    bridge->say("redraw");
    ASSERT_TRUE(until([&] { return iconAsks("/v1/nooks/n1/icon") == 2; })) << "a failed load is tried again";
}

// A decode that never answers about the icon (its decoder went, or could not start) leaves nothing in flight:
// the next check asks again and the icon comes. An icon the decoder answered "no picture" for is kept as
// such and not asked again in this run.
TEST_F(NooksPageTest, AnIconWhoseDecodeAnsweredNothingIsAskedAgain)
{
    const QByteArray png = nookIconPng(8, Qt::red);
    http.on("GET", "/v1/nooks/n1/icon", ScriptedAnswer{200, png.toStdString(), "image/png"});
    http.on("GET", "/v1/nooks/n2/icon", ScriptedAnswer{200, png.toStdString(), "image/png"});
    auto& cache = NookIconCache::of(*bridge);
    // Looks the icon up by key each time instead of keeping a pointer, since a new listing may
    // replace the row it sits in.
    const auto shows = [this](const QString& key) {
        for (auto* icon : window->findChildren<NookIcon*>())
            if (icon->key() == key)
                return icon->showsIcon();
        return false;
    };
    {
        // Holds back decodes for as long as it lives. The block ends before the redraw so that the
        // second attempt is decoded normally and the icon can appear.
        HeldDecodes decodes(cache.memo());
        hold(listingOf(Value::array({nook("n1", "Reels", "on", "1.0")})));
        open();
        ASSERT_TRUE(until([&] { return decodes.held() == 1; }));
        // Stands for a decoder that gave no answer, so neither a picture nor a "no picture" entry
        // may be stored under the key.
        decodes.letGo(HeldDecodes::Verdict::Fail);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !cache.fetching("n1@1.0"); }, 10000));
        EXPECT_FALSE(cache.has("n1@1.0")) << "nothing kept";
    }
    bridge->say("redraw");
    ASSERT_TRUE(until([&] { return iconAsks("/v1/nooks/n1/icon") == 2; })) << "asked again";
    ASSERT_TRUE(until([&] { return shows("n1@1.0"); }));

    HeldDecodes decodes(cache.memo());
    hold(listingOf(Value::array({nook("n1", "Reels", "on", "1.0"), nook("n2", "Notes", "on", "1.0")})));
    // One held decode, not two: n1 is already in the cache from the first half, so only n2 is
    // fetched.
    ASSERT_TRUE(until([&] { return decodes.held() == 1; }));
    decodes.letGo(HeldDecodes::Verdict::NoPicture);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !cache.fetching("n2@1.0"); }, 10000));
    // has() means that the answer for this key is known, not that there is a picture to draw,
    // which is why the next check still expects none.
    EXPECT_TRUE(cache.has("n2@1.0")) << "kept as no picture";
    EXPECT_FALSE(shows("n2@1.0"));
    bridge->say("redraw");
    settle();
    EXPECT_EQ(iconAsks("/v1/nooks/n2/icon"), 1u) << "no picture is not asked again";
    EXPECT_EQ(decodes.asked(), 1);
    EXPECT_TRUE(shows("n1@1.0"));
}

TEST_F(NooksPageTest, ThePlaceholderShowsTheNamesFirstWholeCharacter)
{
    open();
    // The escapes keep "e" and its accent as two code points, where a typed é might be a single
    // one. The fox takes two UTF-16 units, so cutting the name after one unit would leave half a
    // character.
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"reels", u"R"},
        {u"e\u0301clair", u"E\u0301"},      // the accent stays with its letter
        {u"\U0001F98A Fox", u"\U0001F98A"}, // both halves of the emoji
        {u"\U0001F469\u200D\U0001F373 Chef", u"\U0001F469\u200D\U0001F373"}, // one joined emoji
        {u"", u""},
    };
    for (const auto& [name, initial] : cases) {
        NookIcon icon(*bridge, QStringLiteral("n9"), QString::fromUtf16(name), QStringLiteral("1.0"), 40);
        EXPECT_EQ(icon.initial(), QString::fromUtf16(initial)) << QString::fromUtf16(name).toStdString();
    }
}

TEST_F(NooksPageTest, ALoadedIconIsKeptPerVersion)
{
    const QByteArray png = nookIconPng(8, Qt::red);
    ScriptedAnswer image{200, png.toStdString(), "image/png"};
    http.on("GET", "/v1/nooks/n1/icon", image);

    hold(listingOf(Value::array({nook("n1", "Reels", "on", "1.0")})));
    open();
    ASSERT_TRUE(until([&] {
        auto* i = window->findChild<NookIcon*>();
        return i && i->showsIcon();
    }));
    // A new page over the same bridge: its icon widget starts afresh, so a picture without a
    // second request has to come from the cache.
    open();
    hold(listingOf(Value::array({nook("n1", "Reels", "on", "1.0")})));
    settle();
    EXPECT_EQ(iconAsks("/v1/nooks/n1/icon"), 1u) << "drawn from memory once loaded";

    hold(listingOf(Value::array({nook("n1", "Reels", "on", "1.1")})));
    ASSERT_TRUE(until([&] { return iconAsks("/v1/nooks/n1/icon") == 2; }));
    auto& cache = NookIconCache::of(*bridge);
    ASSERT_TRUE(until([&] { return cache.has("n1@1.1"); }));
    EXPECT_TRUE(cache.has("n1@1.0")) << "the old version's entry stays";
}

// A server may send icons as large as the limit allows: each is kept at the size it is drawn, and all of them
// together within the cache's bytes, old versions included.
TEST_F(NooksPageTest, IconsAreKeptSmallAndWithinTheCachesBytes)
{
    // At four bytes a pixel a 2048 by 2048 picture takes 16,777,216 bytes, and the same icon at
    // 168 by 168 takes 112,896. Keeping a dozen at full size would need about 200 million bytes.
    const QByteArray png = nookIconPng(2048, Qt::blue);
    http.onAny([png](const RecordedRequest& request) {
        // Matches paths such as "/v1/nooks/n11/icon" by their start and end. The length test comes
        // before the subtraction because size() is unsigned and would wrap for a shorter path.
        if (request.path.rfind("/v1/nooks/", 0) == 0 && request.path.size() > 5 &&
            request.path.compare(request.path.size() - 5, 5, "/icon") == 0)
            return ScriptedAnswer{200, png.toStdString(), "image/png"};
        return ScriptedAnswer::json(404, R"({"detail":"not scripted"})");
    });
    Value many = Value::array();
    for (int i = 0; i < 12; ++i)
        many.push_back(nook("n" + std::to_string(i), "Nook " + std::to_string(i), "on", "1.0"));
    hold(listingOf(many));
    open();
    auto& cache = NookIconCache::of(*bridge);
    // Decoded one after another away from the window: a dozen pictures read whole take their time.
    ASSERT_TRUE(QTest::qWaitFor([&] { return cache.has("n11@1.0"); }, 60000));
    const QImage* icon = cache.image("n11@1.0");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->size(), QSize(168, 168)) << "decoded at the largest size an icon is drawn";
    EXPECT_LE(cache.bytes(), NookIconCache::kBudgetBytes);

    // The same twelve Nooks at a new version give twelve new keys, so 24 icons in all pass through
    // the cache under one limit.
    Value changed = Value::array();
    for (int i = 0; i < 12; ++i)
        changed.push_back(nook("n" + std::to_string(i), "Nook " + std::to_string(i), "on", "1.1"));
    hold(listingOf(changed));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cache.has("n11@1.1"); }, 60000));
    EXPECT_LE(cache.bytes(), NookIconCache::kBudgetBytes);
}

// Icons that cost a great deal when their reader is trusted are read away from the window and never kept
// larger than they are drawn.
TEST_F(NooksPageTest, HostileIconsAreNeverKeptLargerThanDrawn)
{
    const auto hostile = hostilePictureSet();
    // The set is captured by value because the server keeps the handler beyond this scope.
    // Position i in the set answers for the id "h" plus i, and each body is sent as image/png
    // whatever its bytes are.
    http.onAny([hostile](const RecordedRequest& request) {
        for (std::size_t i = 0; i < hostile.size(); ++i)
            if (request.path == "/v1/nooks/h" + std::to_string(i) + "/icon")
                return ScriptedAnswer{200, hostile[i].second.toStdString(), "image/png"};
        return ScriptedAnswer::json(404, R"({"detail":"not scripted"})");
    });
    Value many = Value::array();
    for (std::size_t i = 0; i < hostile.size(); ++i)
        many.push_back(nook("h" + std::to_string(i), "Nook " + std::to_string(i), "on", "1.0"));
    hold(listingOf(many));
    open();
    auto& cache = NookIconCache::of(*bridge);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Every key is checked, so the order in which the pictures finish does not matter.
            // Refused pictures also count as known, and so the wait can end even if some give no
            // image.
            for (std::size_t i = 0; i < hostile.size(); ++i)
                if (!cache.has(QStringLiteral("h%1@1.0").arg(i)))
                    return false;
            return true;
        },
        60000));
    for (std::size_t i = 0; i < hostile.size(); ++i) {
        SCOPED_TRACE(hostile[i].first);
        const QImage* icon = cache.image(QStringLiteral("h%1@1.0").arg(i));
        // A null image means that the reader gave no picture, which is a fair outcome for such
        // input. The size limit applies to those that did decode.
        if (!icon)
            continue;
        EXPECT_LE(icon->width(), 168);
        EXPECT_LE(icon->height(), 168);
    }
    // Refers to the second entry of the set by its position, so reordering the set would make this
    // check look at another picture.
    ASSERT_NE(cache.image("h1@1.0"), nullptr);
    EXPECT_EQ(cache.image("h1@1.0")->size(), QSize(168, 168)) << "the GIF's whole screen, made small";
}

TEST_F(NooksPageTest, Pictures)
{
    // Covers four different states. The last Nook has an empty name as well, so it is in the
    // picture but not among the names looked for below.
    const Value yours = Value::array({nook("n1", "Reels"), nook("n2", "Kitchen radio", "kept"),
                                      nook("n3", "Atlas", "off"), nook("n4", "", "broken")});
    Value full = listingOf(yours, Value::array({nook("d1", "Cinema"), nook("d2", "Story time")}));
    full["beta"] = true;
    // Nothing added, one item that cannot be added, the reason for it and a notice, so that both
    // messages appear in one picture.
    Value blocked{
        {"yours", Value::array()},
        {"discover", Value::array({nook("d1", "Cinema")})},
        {"can_add", false},
        {"cant_add", {{"message", "Only a parent can add Vozur."}}},
        {"notices", {{"wont_hear", "Phones away from home won’t reach Vozur while away access is off."}}}};
    for (bool dark : {false, true}) {
        // Goes into each picture's name, so that the dark round does not reuse the names of the
        // light one.
        const QString mode = dark ? "-dark" : "-light";
        hold(full);
        open(dark);
        expectPictureIn(png("vozur-yours" + mode), dark);
        for (const char* name : {"Reels", "Kitchen radio", "Atlas"})
            EXPECT_TRUE(showsText(QString::fromUtf8(name))) << name;
        press("Discover");
        expectPictureIn(png("vozur-discover" + mode), dark);
        EXPECT_TRUE(showsText("Cinema"));
        EXPECT_TRUE(showsText("Story time"));
        // The listing is put on the bridge before the page opens, so the new page has it from the
        // start. The check for "Reels" then shows that no row of the fuller listing was carried
        // over.
        hold(listingOf(Value::array()));
        open(dark);
        expectPictureIn(png("vozur-empty" + mode), dark);
        EXPECT_FALSE(showsText("Reels"));
        hold(blocked);
        open(dark);
        press("Discover");
        expectPictureIn(png("vozur-blocked" + mode), dark);
        EXPECT_TRUE(showsText("Only a parent can add Vozur."));
    }
}

} // namespace
} // namespace oru::test
