/*
 * Drives the models page against scripted server answers and checks the texts, buttons, switches,
 * toasts, pictures and request bodies that result. The usual path is open(): script the model
 * state, refresh the bridge, then build and settle the page, after which a test presses a control
 * and waits for the outcome. Scripting a route again moves the server on, as when a download goes
 * from pulling to an end. Requests and toasts pile up over a test, so looping tests clear the
 * toasts or count from a mark taken beforehand.
 */
#include "app/core/bridge/models.h"
#include "app/core/bridge/refresh.h"
#include "app/pages/models_page.h"
#include "app/shell/controls/loader.h"
#include "app/shell/controls/oru_switch.h"
#include "app/shell/controls/soft_button.h"
#include "app/shell/controls/thin_progress.h"
#include "app/shell/layout/opacity.h"
#include "pages/family_fixture.h"
#include "support/picture_checks.h"
#include "support/windows_shown.h"

namespace oru::test {
namespace {

// Downloaded, selected and supported are independent flags, so a version can be chosen without
// being here, or be here without being able to run.
Value version(int number, const std::string& name, double size, bool downloaded, bool selected = false,
              bool supported = true)
{
    return {{"version", number},        {"display_name", name}, {"size_gb", size},
            {"downloaded", downloaded}, {"selected", selected}, {"supported", supported}};
}

// Everyday is active; Deep is the dream tier with one version here and one chosen; Huge won't run here.
Value modelState()
{
    // The on-disk size wins over the listed one: 4.7 with 4.0 on disk is shown as "4 GB", with no
    // trailing decimal.
    Value everyday2 = version(2, "Everyday 2", 4.7, true, true);
    everyday2["size_on_disk_gb"] = 4.0;
    // Huge 1 carries its own reason and Huge 2 below has none, so the rows cover both the server's
    // wording and the page's fallback, "Needs more memory".
    Value huge1 = version(1, "Huge 1", 40, false, true, false);
    huge1["unsupported_reason"] = "Needs 64 GB of memory";
    // The dream tier is left on "auto" and resolves to deep, a different tier from the active one.
    // The removal dialog's extra note depends on that difference.
    return {{"active_tier", "everyday"},
            {"active_display_name", "Oru Everyday 2"},
            {"active_downloaded", true},
            {"keep_warm", true},
            {"dream_model_tier", "auto"},
            {"resolved_dream_tier", "deep"},
            {"disk_free_gb", 120.5},
            {"tiers",
             Value::array(
                 {{{"tier", "everyday"},
                   {"display_name", "Everyday"},
                   {"active", true},
                   {"versions", Value::array({everyday2, version(1, "Everyday 1", 4.2, true)})}},
                  {{"tier", "deep"},
                   {"display_name", "Deep"},
                   {"versions",
                    Value::array({version(3, "Deep 3", 18, false, true), version(2, "Deep 2", 12, true),
                                  version(1, "Deep 1", 11, false, false, false)})}},
                  {{"tier", "huge"},
                   {"display_name", "Huge"},
                   {"versions", Value::array({huge1, version(2, "Huge 2", 41, true, false, false)})}}})}};
}

class ModelsPageTest : public FamilyPagesTest {
public:
    void model(const Value& info) { script("GET", "/admin/model", 200, info); }
    // A failed assertion here leaves this helper alone: the test is marked as failed, but open()
    // still goes on to build the page.
    void refresh() { ASSERT_TRUE(run(bridge->refresh().refreshExtras())); }

    // The order matters: the state is scripted before the refresh fetches it, and the bridge holds
    // it before the page is built. Each call points page at a new widget, so rows must be looked
    // up again afterwards.
    ModelsPage* open(const Value& info = modelState(), bool dark = false)
    {
        model(info);
        refresh();
        page = show(new ModelsPage(*bridge), dark);
        settle();
        return page;
    }

    // Rows are found by object name, such as "model-deep-3". Null means the version is not listed,
    // which some tests expect; page must already be set.
    QWidget* row(const QString& tier, int number) const
    {
        return page->findChild<QWidget*>(QStringLiteral("model-%1-%2").arg(tier).arg(number));
    }
    QStringList rowTexts(QWidget* r) const { return shownTexts(r); }
    // The labels of the row's buttons that can be pressed now.
    QStringList liveButtons(QWidget* r) const
    {
        // Buttons are gathered in findChildren order, so comparing with a list checks their order
        // as well as their labels.
        QStringList out;
        for (auto* b : r->findChildren<SoftButton*>())
            if (b->hasAction())
                out << b->text();
        return out;
    }
    // Includes buttons that are shown but held, so comparing this with liveButtons() tells a
    // waiting row from one without buttons.
    QStringList allButtons(QWidget* r) const
    {
        QStringList out;
        for (auto* b : r->findChildren<SoftButton*>())
            out << b->text();
        return out;
    }
    // Searches from the newest request back and matches the path alone, not the method. Recorded
    // paths carry the "/v1" prefix that callers leave out here, as they do in script(). Nothing
    // sent on that path gives nullopt.
    std::optional<Value> lastBody(const std::string& path) const
    {
        const std::vector<RecordedRequest> requests = http.requests();
        for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
            if (it->path == "/v1" + path)
                return parseJson(QByteArray::fromStdString(it->body));
        }
        return std::nullopt;
    }

    ModelsPage* page = nullptr;
};

// Builds the page before any model state is scripted, so it cannot use open(). The same page must
// then fill in after the refresh, without being rebuilt.
TEST_F(ModelsPageTest, SpinnerUntilTheBridgeHasTheModelState)
{
    page = show(new ModelsPage(*bridge));
    EXPECT_NE(page->findChild<OruSpinner*>(), nullptr);
    EXPECT_FALSE(showsText("Models on this Mac"));
    model(modelState());
    refresh();
    settle();
    EXPECT_TRUE(showsText("Oru Everyday 2")) << "the page follows the bridge in place";
}

TEST_F(ModelsPageTest, EachListedVersionReadsItsStateAndOffersItsActions)
{
    struct Case {
        QString tier;
        int number;
        QString status;
        QStringList buttons;
        bool activeChip;
        double opacity;
    };
    // Only Huge 1 is dimmed, being neither supported nor here. Huge 2 cannot run either, but its
    // file is on disk, so it stays at full opacity and offers Remove without Use. Deep 3 is listed
    // because it is chosen, though not downloaded.
    const std::vector<Case> cases = {
        {"everyday", 2, "4 GB · In use", {}, true, 1.0},
        {"everyday", 1, "4.2 GB · On this Mac", {"Use", "Remove"}, false, 1.0},
        {"deep", 3, "18 GB · Not downloaded", {"Download"}, false, 1.0},
        {"deep", 2, "12 GB · On this Mac", {"Use", "Remove"}, false, 1.0},
        {"huge", 1, "40 GB · Needs 64 GB of memory", {}, false, 0.55},
        {"huge", 2, "41 GB · Needs more memory", {"Remove"}, false, 1.0},
    };
    open();
    EXPECT_TRUE(showsText("Oru Everyday 2"));
    EXPECT_TRUE(showsText("Ready."));
    EXPECT_TRUE(showsText("120.5 GB free"));
    EXPECT_EQ(row("deep", 1), nullptr) << "neither here nor chosen, and no download: not listed";
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(c.tier).arg(c.number).toStdString());
        QWidget* r = row(c.tier, c.number);
        // Must be fatal, since the checks below read the row's children.
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(rowTexts(r).contains(c.status)) << rowTexts(r).join("|").toStdString();
        EXPECT_EQ(liveButtons(r), c.buttons);
        EXPECT_EQ(rowTexts(r).contains("Active"), c.activeChip);
        EXPECT_DOUBLE_EQ(widgetOpacity(r), c.opacity);
    }
}

TEST_F(ModelsPageTest, HeaderFollowsTheActiveModelAndTheRuntime)
{
    struct Case {
        const char* name;
        Value status;
        bool downloaded;
        QString line;
        QString chip;
    };
    // The last case keeps the runtime waking while the model is absent, which shows that a missing
    // model outranks the runtime state. A status with no runtime entry reads as ready.
    const std::vector<Case> cases = {
        {"waking", {{"runtime", {{"state", "waking"}}}}, true, "Waking up.", "Active"},
        {"recovering",
         {{"runtime", {{"state", "recovering"}}}},
         true,
         "Having trouble. Oru is restarting it.",
         "Active"},
        {"no runtime", {{"uptime", 5}}, true, "Ready.", "Active"},
        {"missing model", {{"runtime", {{"state", "waking"}}}}, false, "Not on this Mac yet.", "Missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before open(), so the status is in place when the page is built.
        adminStatus(c.status);
        Value info = modelState();
        info["active_downloaded"] = c.downloaded;
        open(info);
        EXPECT_TRUE(showsText(c.line)) << texts().join("|").toStdString();
        EXPECT_TRUE(showsText(c.chip));
    }
}

// The header's parts are shown inside the header: the active model's name is never a window of its own while
// the page is built.
TEST_F(ModelsPageTest, TheHeadersNameIsNeverAWindowOfItsOwn)
{
    // A blank name is tried beside an ordinary one, so the header is also built with nothing
    // visible to show in that label.
    for (const char* name : {"Oru Standard", " "}) {
        SCOPED_TRACE(name);
        // Must exist before open(), because the windows of interest would appear while the page is
        // being built.
        const WindowsShown windows;
        Value info = modelState();
        info["active_display_name"] = name;
        open(info);
        const QStringList others = windows.besides(window.get());
        EXPECT_TRUE(others.isEmpty())
            << "shown as windows: " << others.join(QStringLiteral(", ")).toStdString();
    }
}

// This state leaves out disk_free_gb as well as having no tiers, so there is no figure from which
// to show free space.
TEST_F(ModelsPageTest, NoTiersShowsTheEmptyLineAndNoFreeSpace)
{
    open({{"active_display_name", "Oru"}, {"tiers", Value::array()}});
    EXPECT_TRUE(showsText("No models on this Mac yet."));
    for (const QString& text : texts())
        EXPECT_FALSE(text.endsWith("GB free")) << text.toStdString();
}

TEST_F(ModelsPageTest, EachActionReachesTheServerWithItsBody)
{
    struct Case {
        const char* name;
        std::function<void(ModelsPageTest&)> act;
        QString dialogAnswer; // empty: no dialog
        std::string path;     // empty: nothing sent
        Value body;
        QStringList toasts;
    };
    // Returns an action to run later, capturing by value because the arguments are gone by then.
    // The row is looked up when it runs, since each case opens a new page.
    const auto press = [](QString tier, int number, QString label) {
        return [=](ModelsPageTest& t) {
            for (auto* b : t.row(tier, number)->findChildren<SoftButton*>())
                if (b->text() == label)
                    b->activate();
        };
    };
    const auto flip = [](QString name) {
        return [=](ModelsPageTest& t) { findByName<OruSwitch>(t.window.get(), name)->toggle(); };
    };
    // Each path occurs in one case, so lastBody() cannot pick up an earlier case's request. The
    // download sends set_active as false: switching is a separate request once the file has
    // arrived.
    const std::vector<Case> cases = {
        {"use",
         press("everyday", 1, "Use"),
         "",
         "/admin/model/set",
         {{"tier", "everyday"}, {"version", 1}},
         {"Switched to Everyday 1. Warming it up…"}},
        {"remove",
         press("everyday", 1, "Remove"),
         "Remove model",
         "/admin/model/remove",
         {{"tier", "everyday"}, {"version", 1}},
         {"Everyday 1 removed."}},
        {"remove kept", press("everyday", 1, "Remove"), "Keep it", "", {}, {}},
        {"download not now", press("deep", 3, "Download"), "Not now", "", {}, {}},
        {"keep ready off", flip("Keep ready"), "", "/admin/model/keep-warm", {{"enabled", false}}, {}},
        {"smarter dreams off", flip("Smarter dreams"), "", "/admin/model/dream-set", {{"mode", "off"}}, {}},
        // Last: a started download holds every row's buttons until it ends.
        {"download another version",
         press("deep", 3, "Download"),
         "Download 18 GB",
         "/admin/model/pull",
         {{"set_active", false}, {"tier", "deep"}, {"version", 3}},
         {}},
    };
    script("POST", "/admin/model/set", 200, {{"ok", true}});
    script("POST", "/admin/model/remove", 200, {{"ok", true}, {"freed_gb", 4.2}});
    script("POST", "/admin/model/pull", 200, {{"status", "pulling"}, {"pct", 0}});
    // Stays at pulling, so the download started by the last case cannot finish until the script
    // changes after the loop.
    script("GET", "/admin/model/pull/status", 200, {{"status", "pulling"}, {"pct", 1}});
    script("POST", "/admin/model/keep-warm", 200, Value::object());
    script("POST", "/admin/model/dream-set", 200, {{"mode", "off"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        toasts.clear();
        open();
        // Counted after open(), so the requests made while loading do not pass for the action's
        // own.
        const size_t before = http.requestCount();
        // The two writes that a declined dialog could have let through. Totals are compared
        // because the accepted removal has already added one.
        const size_t writesBefore =
            countOf("POST", "/v1/admin/model/remove") + countOf("POST", "/v1/admin/model/pull");
        c.act(*this);
        if (!c.dialogAnswer.isEmpty()) {
            ASSERT_TRUE(until([&] { return dialog() != nullptr; }));
            ASSERT_TRUE(answerDialog(c.dialogAnswer));
        }
        if (c.path.empty()) {
            ASSERT_TRUE(until([&] { return dialog() == nullptr; }));
            // Gives a stray request time to go out before the counts are compared.
            settle();
            EXPECT_EQ(countOf("POST", "/v1/admin/model/remove") + countOf("POST", "/v1/admin/model/pull"),
                      writesBefore);
            EXPECT_FALSE(page->isBusy());
            continue;
        }
        // Not being busy is no proof by itself, as it also holds before the action has begun; a
        // new request must have been recorded too.
        ASSERT_TRUE(until([&] { return !page->isBusy() && http.requestCount() > before; }));
        ASSERT_TRUE(until([&] { return !page->isBusy(); }));
        const auto body = lastBody(c.path);
        ASSERT_TRUE(body.has_value());
        EXPECT_EQ(*body, c.body) << body->dump();
        EXPECT_EQ(toasts, c.toasts);
    }
    // The started download ends, and its watch with it.
    script("GET", "/admin/model/pull/status", 200, {{"status", "error"}});
    ASSERT_TRUE(until([&] { return !bridge->models().pull(); }));
}

TEST_F(ModelsPageTest, AFailedSwitchSaysSoOnceAndFreesThePage)
{
    script("POST", "/admin/model/keep-warm", 500, {{"detail", "no"}});
    open();
    findByName<OruSwitch>(window.get(), "Keep ready")->toggle();
    // Checked with no wait in between: the page must be busy as soon as toggle() returns, or the
    // second tap would get through.
    EXPECT_TRUE(page->isBusy());
    // A second tap while the first runs is ignored.
    findByName<OruSwitch>(window.get(), "Smarter dreams")->toggle();
    ASSERT_TRUE(until([&] { return !page->isBusy(); }));
    // Comparing the whole list also proves that the failure was reported once and that the ignored
    // tap added no toast.
    EXPECT_EQ(toasts, QStringList{"Couldn\u2019t change that just now."});
    EXPECT_EQ(countOf("POST", "/v1/admin/model/dream-set"), 0u);
}

TEST_F(ModelsPageTest, RemovingTheDreamTiersVersionMentionsTheOvernightWork)
{
    const QString note = " Oru uses this model for its overnight work; until it is back, that runs on your "
                         "everyday model.";
    struct Case {
        const char* name;
        std::string dream;
        QString tier;
        int number;
        bool withNote;
    };
    // The note needs dreams switched on and a dream tier other than the active one. Each later
    // case breaks one of these conditions.
    const std::vector<Case> cases = {
        {"dream tier, not active", "auto", "deep", 2, true},
        {"dreams off", "off", "deep", 2, false},
        {"active tier", "auto", "everyday", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Value info = modelState();
        info["dream_model_tier"] = c.dream;
        // Makes everyday both the dream tier and the active one, so the missing note is due to its
        // being active, not to its being unrelated to dreams.
        if (c.tier == "everyday")
            info["resolved_dream_tier"] = "everyday";
        open(info);
        for (auto* b : row(c.tier, c.number)->findChildren<SoftButton*>())
            if (b->text() == "Remove")
                b->activate();
        ASSERT_TRUE(until([&] { return dialog() != nullptr; }));
        const QString size = c.tier == "deep" ? "12" : "4.2";
        const QString body =
            "This deletes the model file only and frees " + size +
            " GB. Your memories, conversations, and settings stay exactly as they are. You can "
            "download it again any time." +
            (c.withNote ? note : QString());
        EXPECT_TRUE(shownTexts(dialog()).contains(body)) << shownTexts(dialog()).join("|").toStdString();
        // Declining keeps the model and closes the dialog, so the next case starts without one
        // open.
        ASSERT_TRUE(answerDialog("Keep it"));
        ASSERT_TRUE(until([&] { return dialog() == nullptr; }));
    }
}

TEST_F(ModelsPageTest, ADownloadShowsItsProgressAndItsEnd)
{
    struct Case {
        const char* name;
        Value end;
        QString toast;
    };
    const std::vector<Case> cases = {
        {"complete and switched", {{"status", "complete"}}, "Deep 3 is ready and active."},
        {"failed", {{"status", "error"}}, "The download of Deep 3 failed."},
    };
    script("POST", "/admin/model/pull", 200, {{"status", "pulling"}, {"pct", 0}});
    script("POST", "/admin/model/set", 200, {{"ok", true}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        toasts.clear();
        // Scripted afresh for each case, because the previous one left this route answering with
        // its end state.
        script("GET", "/admin/model/pull/status", 200, {{"status", "pulling"}, {"pct", 41.6}});
        open();
        for (auto* b : row("deep", 3)->findChildren<SoftButton*>())
            b->activate();
        ASSERT_TRUE(until([&] { return dialog() != nullptr; }));
        EXPECT_TRUE(
            shownTexts(dialog()).contains("Deep 3 isn\u2019t on this Mac yet. It\u2019s a 18 GB download. "
                                          "Oru keeps answering on the current "
                                          "model meanwhile, and switches over when it\u2019s ready."));
        ASSERT_TRUE(answerDialog("Download 18 GB"));
        // The pull itself answers 0 percent, so passing 40 proves that a later status answer has
        // reached the bridge.
        ASSERT_TRUE(until([&] { return bridge->models().pull() && bridge->models().pull()->pct > 40; }));
        settle();
        // Deep 1 is not listed in the resting state, but the whole tier shows the download: 41.6
        // is rounded to "42%" and the buttons give way to it.
        for (int number : {3, 2, 1}) {
            QWidget* r = row("deep", number);
            ASSERT_NE(r, nullptr) << "every version of the downloading tier is listed";
            EXPECT_TRUE(rowTexts(r).contains("Downloading · 42%")) << rowTexts(r).join("|").toStdString();
            EXPECT_TRUE(allButtons(r).isEmpty());
        }
        auto* bar = findByName<ThinProgress>(window.get(), "Deep 3 download");
        ASSERT_NE(bar, nullptr);
        // The bar runs from 0 to 1 and keeps the unrounded figure: 41.6 / 100 = 0.416.
        EXPECT_NEAR(bar->value(), 0.416, 1e-9);
        EXPECT_TRUE(liveButtons(row("everyday", 1)).isEmpty()) << "every row waits for the download";
        EXPECT_EQ(allButtons(row("everyday", 1)), (QStringList{"Use", "Remove"}));
        EXPECT_TRUE(rowTexts(row("everyday", 2)).contains("Active"));
        // Wrapped in std::string because comparing the two char pointers would compare addresses,
        // not text.
        if (std::string(c.name) == "complete and switched") {
            png("models-page-downloading", false);
        }
        script("GET", "/admin/model/pull/status", 200, c.end);
        // Waits for both, since the end of the download and its toast need not come at the same
        // moment.
        ASSERT_TRUE(until([&] { return !bridge->models().pull() && toasts.contains(c.toast); }));
        const auto switched = lastBody("/admin/model/set");
        // Picks out the completed case. The failed one cannot be judged by lastBody(), which would
        // still find the switch request of the case before it.
        if (c.toast.contains("active")) {
            ASSERT_TRUE(switched.has_value());
            EXPECT_EQ(*switched, (Value{{"tier", "deep"}, {"version", 3}}));
        }
    }
}

TEST_F(ModelsPageTest, PicturesOfEachState)
{
    for (bool dark : {false, true}) {
        open(modelState(), dark);
        expectPictureIn(png("models-page", dark), dark);
        EXPECT_TRUE(showsText("Oru Everyday 2"));
        EXPECT_TRUE(showsText("Ready."));
        Value missing = modelState();
        missing["active_downloaded"] = false;
        // The first version of the first tier is the active Everyday 2. Its own flag changes along
        // with active_downloaded, so header and row tell the same story.
        missing["tiers"][0]["versions"][0]["downloaded"] = false;
        open(missing, dark);
        expectPictureIn(png("models-page-missing", dark), dark);
        EXPECT_FALSE(showsText("Ready.")) << "the active model is not on this Mac";
        open({{"active_display_name", "Oru"}, {"tiers", Value::array()}}, dark);
        expectPictureIn(png("models-page-empty", dark), dark);
        EXPECT_FALSE(showsText("Everyday"));
    }
}

} // namespace
} // namespace oru::test
