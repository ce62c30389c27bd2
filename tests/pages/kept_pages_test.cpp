// Pages that keep their place: updated in place from the bridge's changes, kept while their route is left.
#include "app/core/bridge/family_nooks.h"
#include "app/core/bridge/refresh.h"
#include "app/core/bridge/routes.h"
#include "app/pages/family_page.h"
#include "app/pages/models_page.h"
#include "app/pages/nooks_page.h"
#include "app/pages/page_parts.h"
#include "app/pages/settings_page.h"
#include "app/pages/status_page.h"
#include "app/shell/controls/oru_switch.h"
#include "app/shell/controls/press.h"
#include "app/shell/glass/glass_modal.h"
#include "app/windows/panel_view.h"
#include "page_fixture.h"
#include "support/file_window.h"
#include "support/geometry_watch.h"
#include "support/picture_checks.h"

#include <QFile>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>

namespace oru::test {
namespace {

Value keptModelState()
{
    const auto version = [](int number, const std::string& name, bool downloaded, bool selected) {
        return Value{{"version", number},        {"display_name", name}, {"size_gb", 4.5},
                     {"downloaded", downloaded}, {"selected", selected}, {"supported", true}};
    };
    return {{"active_tier", "everyday"},
            {"active_display_name", "Oru Everyday 2"},
            {"active_downloaded", true},
            {"keep_warm", true},
            {"dream_model_tier", "auto"},
            {"disk_free_gb", 120.5},
            {"tiers", Value::array({{{"tier", "everyday"},
                                     {"display_name", "Everyday"},
                                     {"active", true},
                                     {"versions", Value::array({version(2, "Everyday 2", true, true),
                                                                version(1, "Everyday 1", true, false)})}},
                                    {{"tier", "deep"},
                                     {"display_name", "Deep"},
                                     {"versions", Value::array({version(3, "Deep 3", true, false),
                                                                version(2, "Deep 2", true, false)})}}})}};
}

// `count` active devices d0, d1, … of nobody the family knows.
ScriptedAnswer familyDevices(int count)
{
    Value devices = Value::array();
    for (int i = 0; i < count; ++i)
        devices.push_back({{"id", "d" + std::to_string(i)},
                           {"device_name", "Phone " + std::to_string(i)},
                           {"status", "active"},
                           {"user_id", "nobody"},
                           {"last_seen_at", "2026-03-02T11:56:00Z"}});
    return ScriptedAnswer::json(200, Value{{"devices", devices}}.dump());
}

// Counts the paint events that reach the widgets it watches.
class PaintCount : public QObject {
public:
    void watch(QWidget* root)
    {
        root->installEventFilter(this);
        for (QWidget* inside : root->findChildren<QWidget*>())
            inside->installEventFilter(this);
    }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

class KeptPagesTest : public PageTest {
protected:
    // The dashboard frame with the real pages over a signed-in household, short enough that pages scroll.
    void openFrame()
    {
        signIn();
        ASSERT_FALSE(HasFatalFailure());
        http.on("GET", "/v1/admin/model", ScriptedAnswer::json(200, keptModelState().dump()));
        http.on(
            "GET", "/v1/backup/status",
            ScriptedAnswer::json(200, R"({"nightly_enabled":true,"last_backup_at":"2026-03-02T11:00:00Z"})"));
        ASSERT_TRUE(run(bridge->refresh().refreshExtras()));
        frame = showPage(new PanelView(*bridge));
        pageWindow->resize(440, 300);
        settle();
    }
    void show(const QString& route)
    {
        bridge->routes().setRoute(route);
        settle();
    }
    // One publication as a running download gives every 1.2 s: the clock moves and every listener hears.
    void publish()
    {
        clock.advance(std::chrono::minutes(1));
        emit bridge->changed();
        emit state->changed();
        settle();
    }
    // The shown control named `name` (a switch or a button, not the row around it).
    static QWidget* focusable(QWidget* root, const QString& name)
    {
        for (QWidget* w : root->findChildren<QWidget*>())
            if ((qobject_cast<Press*>(w) || qobject_cast<OruSwitch*>(w)) && w->isVisibleTo(root->window()) &&
                spokenName(w) == name)
                return w;
        return nullptr;
    }
    // The frame on Family with `count` devices of nobody the family knows: its devices' group once it holds
    // its first rows, or none.
    PartGroup* openFamily(int count)
    {
        http.on("GET", "/v1/devices/family", familyDevices(count));
        http.on("GET", "/v1/family/context", ScriptedAnswer::json(200, R"({"members":[]})"));
        http.on("GET", "/v1/connections", ScriptedAnswer::json(200, R"({"connections":[]})"));
        openFrame();
        if (HasFatalFailure())
            return nullptr;
        show("Family");
        auto* family = qobject_cast<FamilyPage*>(frame->page());
        PartGroup* group = nullptr;
        if (!family ||
            !until([&] { return (group = family->findChild<PartGroup*>()) && group->rowCount() > 0; }))
            return nullptr;
        return group;
    }
    int scrollPos() const { return frame->scroll()->verticalScrollBar()->value(); }

    PanelView* frame = nullptr;
};

TEST_F(KeptPagesTest, FocusScrollAndAPressSurviveTenPublications)
{
    struct Case {
        const char* route;
        const char* focus;            // a control given keyboard focus
        const char* press;            // a button held down meanwhile
        std::function<bool()> tapped; // what the button did once let go
    };
    const std::vector<Case> cases = {
        {"Status", "Open Oru", "Connect a phone", [this] { return bridge->routes().route() == "Connect"; }},
        {"Models", "Keep ready", "Remove", [this] { return answerDialog(Answer::dismiss); }},
        {"Settings", "Show in the Dock", "Security",
         [this] { return bridge->routes().route() == "Settings/Security"; }},
    };
    openFrame();
    ASSERT_FALSE(HasFatalFailure());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route);
        show(c.route);
        QWidget* page = frame->page();
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(until([&] { return focusable(page, c.focus) && shownByName<Press>(page, c.press); }));
        QScrollBar* bar = frame->scroll()->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 40) << "the page must scroll";
        bar->setValue(std::min(bar->maximum(), 90));
        const int scrolled = bar->value();

        QPointer<Press> held = shownByName<Press>(page, c.press);
        ASSERT_FALSE(held.isNull());
        QTest::mousePress(held, Qt::LeftButton, {}, QPoint(4, 4));
        ASSERT_TRUE(held->isPressed());
        // Focus after the press: a press on a control that takes no focus hands it to the scroll view.
        QPointer<QWidget> focused = focusable(page, c.focus);
        focused->setFocus(Qt::TabFocusReason);

        for (int i = 0; i < 10; ++i)
            publish();

        ASSERT_FALSE(focused.isNull()) << "the focused control was made anew";
        QWidget* now = page->window()->focusWidget();
        EXPECT_EQ(now, focused.data()) << (now ? now->metaObject()->className() : "nothing") << " "
                                       << (now ? spokenName(now).toStdString() : "");
        EXPECT_EQ(bar->value(), scrolled);
        ASSERT_FALSE(held.isNull()) << "the held button was made anew";
        EXPECT_TRUE(held->isPressed());
        QTest::mouseRelease(held, Qt::LeftButton, {}, QPoint(4, 4));
        settle();
        EXPECT_TRUE(c.tapped());
    }
}

TEST_F(KeptPagesTest, AVisitedPageIsShownAgainAsItWasAndDrawsWhatChangedMeanwhile)
{
    openFrame();
    ASSERT_FALSE(HasFatalFailure());
    show("Settings");
    ASSERT_TRUE(until([&] { return focusable(frame->page(), "Show in the Dock") != nullptr; }));
    QPointer<QWidget> settings = frame->page();
    frame->scroll()->verticalScrollBar()->setValue(60);
    const size_t privacyReads = countOf("GET", "/v1/privacy/status");

    show("Models");
    auto* models = qobject_cast<ModelsPage*>(frame->page());
    ASSERT_NE(models, nullptr);
    // Parked: a change on the bridge costs the page that isn't shown nothing.
    auto* settingsPage = qobject_cast<SettingsPage*>(settings.data());
    ASSERT_NE(settingsPage, nullptr);
    EXPECT_TRUE(settingsPage->parked());
    publish();

    show("Settings");
    EXPECT_EQ(frame->page(), settings.data()) << "the visited page was made anew";
    EXPECT_FALSE(settingsPage->parked());
    EXPECT_EQ(frame->scroll()->verticalScrollBar()->value(), 60);
    // Its data is read again on return, in place.
    EXPECT_TRUE(until([&] { return countOf("GET", "/v1/privacy/status") > privacyReads; }));
    EXPECT_NE(focusable(frame->page(), "Show in the Dock"), nullptr);

    // A page that is not kept (the Connect page owns a pairing) is made anew.
    show("Connect");
    QPointer<QWidget> connect = frame->page();
    show("Status");
    settle();
    EXPECT_TRUE(connect.isNull());
}

TEST_F(KeptPagesTest, StatusScrollSurvivesAnAppearanceChangeAndPublications)
{
    openFrame();
    ASSERT_FALSE(HasFatalFailure());
    show("Status");
    QScrollBar* bar = frame->scroll()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 40);
    bar->setValue(std::min(bar->maximum(), 80));
    const int scrolled = bar->value();
    appearance.setDark(true);
    settle();
    publish();
    EXPECT_EQ(bar->value(), scrolled);
    appearance.setDark(false);
    settle();
    EXPECT_EQ(bar->value(), scrolled);
}

// A long Family list grows in steps under the rows already shown, in the real frame's scroll view: the rows
// shown are never laid out again (squeezed into the old height and moved back) as the next ones arrive.
TEST_F(KeptPagesTest, AGrowingFamilyListLeavesTheRowsShownWhereTheyAre)
{
    PartGroup* group = openFamily(200);
    ASSERT_NE(group, nullptr);
    ASSERT_LT(group->rowCount(), 150) << "the list must still be growing";
    QWidget* first = group->row("d0");
    ASSERT_NE(first, nullptr);
    const GeometryWatch row(first);
    const GeometryWatch cell(first->parentWidget());
    const QRect placed = first->geometry();
    ASSERT_TRUE(until([&] { return group->rowCount() == 200; }));
    settle();
    EXPECT_EQ(row.changes(), 0);
    EXPECT_EQ(cell.changes(), 0);
    EXPECT_EQ(first->geometry(), placed);
}

// A long list's first frame holds only its first rows, and the window draws it before making any more: the
// rest come a step at a time after it, on Family and on Vozur, and the Vozur rows out of sight rest while
// the page is away.
TEST_F(KeptPagesTest, ALongListsFirstFrameIsDrawnBeforeItsNextRowsAreMade)
{
    Value nooks = Value::array();
    for (int i = 0; i < 60; ++i)
        nooks.push_back(Value{{"id", "n" + std::to_string(i)},
                              {"name", "Nook " + std::to_string(i)},
                              {"version", "1.0"},
                              {"made_by", "Brightlane"},
                              {"state", "on"}});
    const Value listing{{"yours", nooks}, {"discover", Value::array()}, {"can_add", true}};
    http.on("GET", "/v1/nooks", ScriptedAnswer::json(200, listing.dump()));
    http.on("GET", "/v1/devices/family", familyDevices(200));
    http.on("GET", "/v1/family/context", ScriptedAnswer::json(200, R"({"members":[]})"));
    http.on("GET", "/v1/connections", ScriptedAnswer::json(200, R"({"connections":[]})"));
    openFrame();
    ASSERT_FALSE(HasFatalFailure());
    bridge->family().setNooks(listing);
    settle();

    // The rows the page's list held when the window first drew them.
    struct FirstDrawn : QObject {
        PanelView* frame = nullptr;
        int rows = -1;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::UpdateRequest && rows < 0 && frame->page()) {
                if (auto* group = frame->page()->findChild<PartGroup*>(); group && group->rowCount() > 0)
                    rows = group->rowCount();
            }
            return false;
        }
    };
    struct Case {
        const char* route;
        int total;
        int firstStep;
    };
    for (const Case& c : {Case{"Family", 200, 20}, Case{"Vozur", 60, 12}}) {
        SCOPED_TRACE(c.route);
        FirstDrawn first;
        first.frame = frame;
        pageWindow->installEventFilter(&first);
        bridge->routes().setRoute(QString::fromLatin1(c.route));
        ASSERT_TRUE(until([&] { return first.rows >= 0; }));
        pageWindow->removeEventFilter(&first);
        EXPECT_EQ(first.rows, c.firstStep);
        auto* group = frame->page()->findChild<PartGroup*>();
        ASSERT_TRUE(until([&] { return group->rowCount() == c.total; }));
        EXPECT_TRUE(drawnAsFresh(pageWindow.get()));
        show("Status");
        EXPECT_TRUE(group->resting()) << "the rows out of sight rest while the page is away";
        show(QString::fromLatin1(c.route));
        ASSERT_TRUE(until([&] { return !group->resting(); }));
        EXPECT_TRUE(drawnAsFresh(pageWindow.get()));
    }
}

// Rows that come in out of sight draw nothing on screen: while the list grows under the rows in sight, and
// while its rows that rested away come back, no paint reaches the rows in sight, and what the window shows
// stays what it draws afresh, also once scrolled to the card's bottom.
TEST_F(KeptPagesTest, RowsComingInOutOfSightLeaveTheRowsOnScreenAsDrawn)
{
    PartGroup* group = openFamily(200);
    ASSERT_NE(group, nullptr);
    ASSERT_LT(group->rowCount(), 150) << "the list must still be growing";
    QWidget* viewport = frame->scroll()->viewport();
    QScrollBar* bar = frame->scroll()->verticalScrollBar();
    const auto watchRowsInSight = [&](PaintCount& paints) {
        for (int i = 0; i < group->rowCount(); ++i) {
            QWidget* cell = group->row(QStringLiteral("d%1").arg(i))->parentWidget();
            if (cell->isVisible() &&
                QRect(cell->mapTo(viewport, QPoint(0, 0)), cell->size()).intersects(viewport->rect()))
                paints.watch(cell);
        }
    };
    const auto allShown = [&] {
        for (int i = 0; i < group->rowCount(); ++i) {
            if (!group->row(QStringLiteral("d%1").arg(i))->parentWidget()->isVisible())
                return false;
        }
        return group->rowCount() == 200;
    };
    QCoreApplication::sendPostedEvents();

    PaintCount growing;
    watchRowsInSight(growing);
    ASSERT_TRUE(until([&] { return group->rowCount() == 200; }));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(growing.count, 0) << "the rows in sight were drawn again as the list grew";
    EXPECT_TRUE(drawnAsFresh(pageWindow.get()));
    bar->setValue(bar->maximum());
    EXPECT_TRUE(drawnAsFresh(pageWindow.get()));
    bar->setValue(bar->maximum() / 3);
    EXPECT_TRUE(drawnAsFresh(pageWindow.get()));

    show("Status");
    ASSERT_TRUE(group->resting());
    bridge->routes().setRoute(QStringLiteral("Family"));
    QCoreApplication::sendPostedEvents();
    PaintCount waking;
    watchRowsInSight(waking);
    ASSERT_TRUE(until([&] { return !group->resting() && allShown(); }));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(waking.count, 0) << "the rows in sight were drawn again as the rest came back";
    EXPECT_TRUE(drawnAsFresh(pageWindow.get()));
}

// A short list in full sight that grows and shrinks again: the card's bottom edge and corners are drawn
// where they now are, and nothing of them stays where they were, light and dark.
TEST_F(KeptPagesTest, AShortListsCardIsDrawnWholeAsItGrowsAndShrinks)
{
    PartGroup* group = openFamily(2);
    ASSERT_NE(group, nullptr);
    pageWindow->resize(440, 760);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        appearance.setDark(dark);
        settle();
        for (const int count : {4, 1, 3}) {
            SCOPED_TRACE(count);
            http.on("GET", "/v1/devices/family", familyDevices(count));
            show("Status");
            show("Family");
            ASSERT_TRUE(until([&] { return group->rowCount() == count; }));
            EXPECT_TRUE(drawnAsFresh(pageWindow.get()));
        }
    }
}

// A long list left and shown again: while away its rows out of sight rest hidden, keeping their room, so the
// return shows only the rows a person sees, at the same place; the rest come back after, also when the list
// changed or was left again meanwhile.
TEST_F(KeptPagesTest, ALongListLeftShowsOnlyWhatIsSeenOnReturnAndTheRestAfter)
{
    PartGroup* group = openFamily(200);
    ASSERT_NE(group, nullptr);
    ASSERT_TRUE(until([&] { return group->rowCount() == 200; }));
    settle();
    QScrollBar* bar = frame->scroll()->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    const int scrolled = bar->value();
    const int room = bar->maximum();
    QWidget* viewport = frame->scroll()->viewport();
    const auto cellOf = [&](int i) { return group->row(QStringLiteral("d%1").arg(i))->parentWidget(); };
    const auto inSight = [&](int i) {
        const QWidget* cell = cellOf(i);
        return QRect(cell->mapTo(viewport, QPoint(0, 0)), cell->size()).intersects(viewport->rect());
    };
    std::vector<int> seen;
    for (int i = 0; i < 200; ++i) {
        if (inSight(i))
            seen.push_back(i);
    }
    ASSERT_FALSE(seen.empty());
    const QRect middle = cellOf(seen.front())->geometry();
    const auto allShown = [&] {
        for (int i = 0; i < group->rowCount(); ++i) {
            QWidget* row = group->row(QStringLiteral("d%1").arg(i));
            if (!row || !row->parentWidget()->isVisible())
                return false;
        }
        return true;
    };

    show("Status");
    EXPECT_TRUE(group->resting());
    EXPECT_TRUE(cellOf(0)->isHidden());
    EXPECT_TRUE(cellOf(199)->isHidden());
    EXPECT_FALSE(cellOf(seen.front())->isHidden());

    // Back: only what is seen is shown in the first frame, where it was.
    bridge->routes().setRoute(QStringLiteral("Family"));
    QCoreApplication::sendPostedEvents();
    for (int i : seen)
        EXPECT_TRUE(cellOf(i)->isVisible()) << i;
    EXPECT_FALSE(cellOf(0)->isVisible());
    EXPECT_EQ(bar->value(), scrolled);
    EXPECT_EQ(bar->maximum(), room);
    EXPECT_EQ(cellOf(seen.front())->geometry(), middle);
    ASSERT_TRUE(until(allShown));
    EXPECT_FALSE(group->resting());
    EXPECT_EQ(bar->value(), scrolled);
    EXPECT_EQ(bar->maximum(), room);
    EXPECT_EQ(cellOf(seen.front())->geometry(), middle);

    // Left again before the rest came back, and the list shorter on return: the rows that went go, the
    // others all come back.
    show("Status");
    bridge->routes().setRoute(QStringLiteral("Family"));
    bridge->routes().setRoute(QStringLiteral("Status"));
    http.on("GET", "/v1/devices/family", familyDevices(150));
    show("Family");
    ASSERT_TRUE(until([&] { return group->rowCount() == 150 && !group->resting() && allShown(); }));
    EXPECT_EQ(group->row(QStringLiteral("d150")), nullptr);
}

// The dashboard in the main window itself (the shell, its dialogs and page storage): a confirmation opened
// by keys from the scrolled Status page, and the appearance changing meanwhile, leave the page where it was
// and the keyboard on the button that asked.
TEST_F(KeptPagesTest, StatusKeepsItsPlaceAndFocusThroughAConfirmationInTheMainWindow)
{
    signIn();
    ASSERT_FALSE(HasFatalFailure());
    adminStatus({{"runtime", {{"state", "ready"}}}, {"safety_check_off", true}});
    showWindow();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(run(bridge->refresh().refreshExtras()));
    // The main window little above the least height the dashboard needs, so the page scrolls.
    window->resize(440, 470);
    PanelView* panel = nullptr;
    ASSERT_TRUE(until([&] {
        panel = app->findChild<PanelView*>();
        return panel && shownByName<Press>(panel, "Turn back on");
    }));
    QPointer<Press> asker = shownByName<Press>(panel, "Turn back on");
    QScrollBar* bar = panel->scroll()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 20) << "the page must scroll";
    // Scrolled, with the asking button still in view.
    const int buttonTop = asker->mapTo(panel->scroll()->widget(), QPoint(0, 0)).y();
    bar->setValue(std::clamp(buttonTop - 40, 1, bar->maximum()));
    const int scrolled = bar->value();
    ASSERT_GT(scrolled, 0);
    asker->setFocus(Qt::TabFocusReason);
    settle();

    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        appearance.setDark(dark);
        glass->setDark(dark);
        settle();
        EXPECT_EQ(bar->value(), scrolled) << "the appearance moved the page";
        ASSERT_FALSE(asker.isNull()) << "the button was made anew";
        EXPECT_EQ(window->focusWidget(), asker.data());

        QTest::keyClick(asker, Qt::Key_Space);
        GlassModal* modal = nextDialog();
        ASSERT_NE(modal, nullptr);
        EXPECT_TRUE(shownTexts(modal).contains("Turn the safety check back on?"));
        EXPECT_EQ(bar->value(), scrolled) << "opening the question moved the page";
        png(QStringLiteral("kept-status-asking-") + (dark ? "dark" : "light"));
        QTest::keyClick(modal, Qt::Key_Escape);
        settle();
        EXPECT_EQ(GlassModal::topIn(app->shell()), nullptr);
        EXPECT_EQ(bar->value(), scrolled) << "closing the question moved the page";
        ASSERT_FALSE(asker.isNull());
        QWidget* now = window->focusWidget();
        EXPECT_EQ(now, asker.data()) << "focus went to " << (now ? spokenName(now).toStdString() : "nothing");
        png(QStringLiteral("kept-status-answered-") + (dark ? "dark" : "light"));
    }
    EXPECT_EQ(countOf("POST", "/v1/admin/safety-check"), 0u) << "nothing is sent without a yes";
}

// Leaving a kept page ends what it was doing. Each case starts one of the page's flows by keys, leaves the
// route while the flow waits at one of its awaits, lets the wait end, and waits until the flow is over (the
// page's `settled`, or what is owed to the bridge arriving): nothing further was said or asked over the page
// gone to, and the page comes back clean.
class LeftFlowTest;

struct LeftFlow {
    const char* name;
    const char* route;
    // Scripts the answers, one of them held, and the desktop hooks; before the page is made.
    std::function<void(LeftFlowTest&)> script;
    // Starts the flow by keys and waits until it waits (true when it does).
    std::function<bool(LeftFlowTest&)> start;
    // Whether the flow has ended once its wait is over (a positive event, never a fixed wait).
    std::function<bool(LeftFlowTest&)> ended;
    // What must still hold afterwards, beside nothing said or asked.
    std::function<void(LeftFlowTest&)> check = {};
    // Back on the page before the wait ends: a new visit, which the old flow must leave alone too.
    bool backFirst = false;
};

void PrintTo(const LeftFlow& flow, std::ostream* out)
{
    *out << flow.name;
}

class LeftFlowTest : public KeptPagesTest, public ::testing::WithParamInterface<LeftFlow> {
public:
    using KeptPagesTest::bridge;
    using KeptPagesTest::countOf;
    using KeptPagesTest::focusable;
    using KeptPagesTest::frame;
    using KeptPagesTest::hooks;
    using KeptPagesTest::http;
    using KeptPagesTest::nextDialog;
    using KeptPagesTest::shell;
    using KeptPagesTest::until;

    // Focuses the page's control named `name` and presses it with Space.
    bool pressByKeys(QWidget* root, const QString& name)
    {
        QWidget* control = nullptr;
        for (QWidget* w : root->findChildren<QWidget*>())
            if ((qobject_cast<Press*>(w) || qobject_cast<OruSwitch*>(w)) && w->isVisibleTo(root->window()) &&
                spokenName(w) == name)
                control = w;
        if (!control)
            return false;
        control->setFocus(Qt::TabFocusReason);
        QTest::keyClick(control, Qt::Key_Space);
        return true;
    }
    // Answers the open question with its button named `label`, by keys.
    bool answerByKeys(const QString& label)
    {
        GlassModal* modal = nextDialog();
        return modal && pressByKeys(modal, label);
    }
    bool typePassword()
    {
        GlassModal* modal = nextDialog();
        auto* field = modal ? findByName<QLineEdit>(modal, QStringLiteral("Password")) : nullptr;
        if (!field)
            return false;
        QTest::keyClicks(field, QStringLiteral("family secret"));
        QTest::keyClick(field, Qt::Key_Return);
        return true;
    }
    static ScriptedAnswer held(ScriptedAnswer answer)
    {
        answer.hold = true;
        return answer;
    }

    // Flows of the Settings and Models pages that have ended since the page was made.
    int settled = 0;
    QStringList said;
    QStringList asked; // titles of questions opened
    QTemporaryDir dir;
    size_t refreshes = 0; // backup status reads when the route was left
    size_t privacyReads = 0;
};

QWidget* pageOf(LeftFlowTest& t)
{
    return t.frame ? t.frame->page() : nullptr;
}

// The export's own folders: two reminders in turn.
const char* kTwoOwnFolders =
    R"({"home":[{"name":"Mia","folders":[{"kind":"own","files":2,"path":"/srv/mia"}]},)"
    R"({"name":"Leo","folders":[{"kind":"own","files":1,"path":"/srv/leo"}]}]})";

void scriptExport(LeftFlowTest& t, bool holdExport)
{
    ScriptedAnswer backup = ScriptedAnswer::text(200, "OBX1 encrypted bytes");
    backup.contentType = "application/octet-stream";
    t.http.on("POST", "/v1/backup/export", holdExport ? LeftFlowTest::held(backup) : backup);
    t.http.on("GET", "/v1/nooks", ScriptedAnswer::json(200, kTwoOwnFolders));
}

bool settledAgain(LeftFlowTest& t)
{
    return t.settled >= 2; // the first load, then the flow left
}

void settingsClean(LeftFlowTest& t)
{
    auto* page = qobject_cast<SettingsPage*>(pageOf(t));
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->exporting());
    EXPECT_FALSE(page->backingUp());
    EXPECT_NE(LeftFlowTest::focusable(page, "Save an encrypted copy\u2026"), nullptr);
    EXPECT_NE(LeftFlowTest::focusable(page, "Back up now"), nullptr);
}

// One Nook to discover; its add answers with the listing that holds it, held until released. Every listing
// after the page's first read is marked (beta), so a visit's own read is seen to have landed before the add
// is let through: a read landing after the add's answer would take its Nook away again.
void scriptNookAdd(LeftFlowTest& t)
{
    const Value cinema{{"id", "n1"}, {"name", "Cinema"}, {"version", "1.0"}, {"made_by", "Brightlane"}};
    const auto listing = [](Value yours, Value discover, bool marked) {
        return ScriptedAnswer::json(200, Value{{"yours", std::move(yours)},
                                               {"discover", std::move(discover)},
                                               {"can_add", true},
                                               {"beta", marked}}
                                             .dump());
    };
    t.http.once("GET", "/v1/nooks", listing(Value::array(), Value::array({cinema}), false));
    t.http.on("GET", "/v1/nooks", listing(Value::array(), Value::array({cinema}), true));
    t.http.on("POST", "/v1/nooks/n1/add",
              LeftFlowTest::held(listing(Value::array({cinema}), Value::array(), true)));
}

bool startNookAdd(LeftFlowTest& t)
{
    return t.until([&] { return LeftFlowTest::focusable(pageOf(t), "Discover") != nullptr; }) &&
           t.pressByKeys(pageOf(t), "Discover") &&
           t.until([&] { return LeftFlowTest::focusable(pageOf(t), "Add Cinema") != nullptr; }) &&
           t.pressByKeys(pageOf(t), "Add Cinema") && t.answerByKeys("Add") &&
           t.until([&] { return t.countOf("POST", "/v1/nooks/n1/add") == 1; });
}

// The add's listing still reaches the bridge.
bool nookAdded(LeftFlowTest& t)
{
    return t.bridge->family().nooks() && !member(*t.bridge->family().nooks(), "yours").empty();
}

// A visit starts on Yours, free to add, and reads the listing again.
void nooksClean(LeftFlowTest& t)
{
    auto* page = qobject_cast<NooksPage*>(pageOf(t));
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->showsDiscover());
    EXPECT_FALSE(page->isBusy());
    EXPECT_TRUE(t.until([&] {
        return t.bridge->family().nooks() && isTrue(member(*t.bridge->family().nooks(), "beta"));
    })) << "the visit's read never landed";
}

const LeftFlow kLeftFlows[] = {
    {"ExportAskingForThePassword", "Settings", [](LeftFlowTest& t) { scriptExport(t, false); },
     [](LeftFlowTest& t) {
         return t.pressByKeys(pageOf(t), "Save an encrypted copy\u2026") && t.nextDialog() != nullptr;
     },
     settledAgain,
     [](LeftFlowTest& t) {
         EXPECT_EQ(t.countOf("POST", "/v1/backup/export"), 0u);
         settingsClean(t);
     }},
    {"ExportPreparing", "Settings", [](LeftFlowTest& t) { scriptExport(t, true); },
     [](LeftFlowTest& t) {
         return t.pressByKeys(pageOf(t), "Save an encrypted copy\u2026") && t.typePassword() &&
                t.until([&] { return t.countOf("POST", "/v1/backup/export") == 1; });
     },
     settledAgain,
     [](LeftFlowTest& t) {
         EXPECT_TRUE(t.hooks->asked.isEmpty()) << "a save window was asked for";
         settingsClean(t);
     }},
    {"ExportChoosingWhereToSave", "Settings",
     [](LeftFlowTest& t) {
         scriptExport(t, false);
         setPlatformHooks(*t.bridge, std::make_unique<PlatformHooks>()); // Qt's own save window
     },
     [](LeftFlowTest& t) {
         return t.pressByKeys(pageOf(t), "Save an encrypted copy\u2026") && t.typePassword() &&
                shownFileWindow() != nullptr;
     },
     settledAgain,
     [](LeftFlowTest& t) {
         EXPECT_EQ(fileWindowsLeft(), 0) << "the save window stayed over the other page";
         settingsClean(t);
     }},
    {"ExportReminding", "Settings",
     [](LeftFlowTest& t) {
         scriptExport(t, false);
         t.hooks->saveTo = t.dir.filePath("copy.obx");
     },
     [](LeftFlowTest& t) {
         if (!t.pressByKeys(pageOf(t), "Save an encrypted copy\u2026") || !t.typePassword())
             return false;
         GlassModal* first = nullptr;
         t.until([&] {
             first = GlassModal::topIn(t.shell);
             return first &&
                    shownTexts(first).contains("Mia\u2019s own folder isn\u2019t inside the backup file");
         });
         // Said while the page was shown; nothing after leaving may join it.
         return first && t.said.removeAll("Encrypted backup saved.") == 1;
     },
     settledAgain,
     [](LeftFlowTest& t) {
         EXPECT_TRUE(QFile::exists(t.dir.filePath("copy.obx")));
         EXPECT_TRUE(t.hooks->shownFolders.isEmpty());
         settingsClean(t);
     }},
    {"BackingUp", "Settings",
     [](LeftFlowTest& t) {
         t.http.on("POST", "/v1/backup/run",
                   LeftFlowTest::held(ScriptedAnswer::json(200, R"({"message":"Backup complete."})")));
     },
     [](LeftFlowTest& t) {
         return t.pressByKeys(pageOf(t), "Back up now") &&
                t.until([&] { return t.countOf("POST", "/v1/backup/run") == 1; });
     },
     settledAgain,
     [](LeftFlowTest& t) {
         // The bridge's backup line still follows the finished backup.
         EXPECT_TRUE(t.until([&] { return t.countOf("GET", "/v1/backup/status") > t.refreshes; }));
         settingsClean(t);
     }},
    {"ASwitch", "Settings",
     [](LeftFlowTest& t) {
         t.http.on("POST", "/v1/backup/schedule", LeftFlowTest::held(ScriptedAnswer::json(200, "{}")));
     },
     [](LeftFlowTest& t) {
         return t.pressByKeys(pageOf(t), "Nightly automatic backup") &&
                t.until([&] { return t.countOf("POST", "/v1/backup/schedule") == 1; });
     },
     settledAgain,
     [](LeftFlowTest& t) {
         // The refresh and the re-read are the bridge's, whether or not the page is shown.
         EXPECT_GT(t.countOf("GET", "/v1/backup/status"), t.refreshes);
         EXPECT_GT(t.countOf("GET", "/v1/privacy/status"), t.privacyReads);
         settingsClean(t);
     }},
    {"BackingUpAndBackBeforeItEnds", "Settings",
     [](LeftFlowTest& t) {
         t.http.on("POST", "/v1/backup/run",
                   LeftFlowTest::held(ScriptedAnswer::json(200, R"({"message":"Backup complete."})")));
     },
     [](LeftFlowTest& t) {
         return t.pressByKeys(pageOf(t), "Back up now") &&
                t.until([&] { return t.countOf("POST", "/v1/backup/run") == 1; });
     },
     // The first load, the load on return, then the flow.
     [](LeftFlowTest& t) { return t.settled >= 3; }, settingsClean, true},
    {"ExportPreparingAndBackBeforeItEnds", "Settings", [](LeftFlowTest& t) { scriptExport(t, true); },
     [](LeftFlowTest& t) {
         return t.pressByKeys(pageOf(t), "Save an encrypted copy\u2026") && t.typePassword() &&
                t.until([&] { return t.countOf("POST", "/v1/backup/export") == 1; });
     },
     [](LeftFlowTest& t) { return t.settled >= 3; },
     [](LeftFlowTest& t) {
         EXPECT_TRUE(t.hooks->asked.isEmpty()) << "a save window was asked for";
         settingsClean(t);
     },
     true},
    {"AModelAction", "Models",
     [](LeftFlowTest& t) {
         t.http.on("POST", "/v1/admin/model/remove", LeftFlowTest::held(ScriptedAnswer::json(200, "{}")));
     },
     [](LeftFlowTest& t) {
         return t.pressByKeys(pageOf(t), "Remove") && t.answerByKeys("Remove model") &&
                t.until([&] { return t.countOf("POST", "/v1/admin/model/remove") == 1; });
     },
     [](LeftFlowTest& t) { return t.settled >= 1; },
     [](LeftFlowTest& t) {
         auto* page = qobject_cast<ModelsPage*>(pageOf(t));
         ASSERT_NE(page, nullptr);
         EXPECT_FALSE(page->isBusy());
     }},
    {"AFamilyRemovalRefused", "Family",
     [](LeftFlowTest& t) {
         t.http.on("GET", "/v1/devices/family",
                   ScriptedAnswer::json(200,
                                        R"({"devices":[{"id":"d1","device_name":"iPhone","status":"active",)"
                                        R"("user_name":"Maya","last_seen_at":"2026-03-02T11:56:00Z"}]})"));
         t.http.on("GET", "/v1/family/context", ScriptedAnswer::json(200, R"({"members":[]})"));
         t.http.on("GET", "/v1/connections", ScriptedAnswer::json(200, R"({"connections":[]})"));
         t.http.on("DELETE", "/v1/devices/d1",
                   LeftFlowTest::held(ScriptedAnswer::json(500, R"({"detail":"no"})")));
     },
     [](LeftFlowTest& t) {
         return t.until(
                    [&] { return shownByName<Press>(pageOf(t), "Remove Maya \u00b7 iPhone") != nullptr; }) &&
                t.pressByKeys(pageOf(t), "Remove Maya \u00b7 iPhone") && t.answerByKeys("Remove") &&
                t.until([&] { return t.countOf("DELETE", "/v1/devices/d1") == 1; });
     },
     // The counts, health and view model of the bridge follow the removal's end.
     [](LeftFlowTest& t) {
         return t.countOf("GET", "/v1/backup/status") > t.refreshes || !t.said.isEmpty();
     }},
    {"AVozurAdd", "Vozur", scriptNookAdd, startNookAdd, nookAdded, nooksClean},
    {"AVozurAddAndBackBeforeItEnds", "Vozur", scriptNookAdd, startNookAdd, nookAdded, nooksClean, true},
};

TEST_P(LeftFlowTest, LeavingThePageEndsTheFlowAndItComesBackClean)
{
    const LeftFlow& c = GetParam();
    ASSERT_TRUE(dir.isValid());
    openFrame();
    ASSERT_FALSE(HasFatalFailure());
    c.script(*this);
    QObject::connect(bridge.get(), &ShellBridge::said, [this](const QString& text) { said << text; });
    // The page is made as the route changes: its flows are counted from its first one on.
    bridge->routes().setRoute(c.route);
    QWidget* page = frame->page();
    ASSERT_NE(page, nullptr);
    if (auto* settings = qobject_cast<SettingsPage*>(page))
        QObject::connect(settings, &SettingsPage::settled, [this] { ++settled; });
    if (auto* models = qobject_cast<ModelsPage*>(page))
        QObject::connect(models, &ModelsPage::settled, [this] { ++settled; });
    settle();
    if (qobject_cast<SettingsPage*>(page))
        ASSERT_TRUE(until([&] { return settled == 1; })) << "the first load";

    ASSERT_TRUE(c.start(*this)) << "the flow never came to wait";
    said.clear();
    refreshes = countOf("GET", "/v1/backup/status");
    privacyReads = countOf("GET", "/v1/privacy/status");

    const QString away = QString::fromLatin1(c.route) == "Status" ? "Family" : "Status";
    show(away);
    ASSERT_NE(frame->page(), page);
    ASSERT_TRUE(dynamic_cast<KeptPage*>(page)->parked());
    // Whatever asked for the page closed with it.
    EXPECT_EQ(GlassModal::topIn(shell), nullptr);
    QString over = away;
    if (c.backFirst) {
        show(c.route);
        ASSERT_EQ(frame->page(), page) << "the kept page was made anew";
        over = c.route;
        // Clean at once, while the old visit's flow still waits.
        if (c.check)
            c.check(*this);
    }
    http.release();
    ASSERT_TRUE(until([&] { return c.ended(*this); })) << "the flow never ended";
    settle();

    EXPECT_TRUE(said.isEmpty()) << "said over " << over.toStdString() << ": "
                                << said.join(" | ").toStdString();
    EXPECT_TRUE(toasts().isEmpty()) << toasts().join(" | ").toStdString();
    EXPECT_EQ(GlassModal::topIn(shell), nullptr) << "a question opened over " << over.toStdString();
    if (!c.backFirst)
        EXPECT_EQ(frame->page()->metaObject()->className(),
                  std::string(away == "Status" ? "oru::StatusPage" : "oru::FamilyPage"));

    show(c.route);
    ASSERT_EQ(frame->page(), page) << "the kept page was made anew";
    if (c.check)
        c.check(*this);
    EXPECT_EQ(GlassModal::topIn(shell), nullptr);
}

INSTANTIATE_TEST_SUITE_P(EachFlow, LeftFlowTest, ::testing::ValuesIn(kLeftFlows),
                         [](const ::testing::TestParamInfo<LeftFlow>& info) { return info.param.name; });

// A Settings page that goes while a change waits (the dashboard locked, the frame rebuilt) still owes the
// bridge its refresh and re-read: the next page starts from them.
TEST_F(KeptPagesTest, AChangeWhosePageWentStillRefreshesTheBridge)
{
    ScriptedAnswer held = ScriptedAnswer::json(200, "{}");
    held.hold = true;
    http.on("POST", "/v1/backup/schedule", held);
    openFrame();
    ASSERT_FALSE(HasFatalFailure());
    show("Settings");
    QPointer<QWidget> settings = frame->page();
    QWidget* nightly = focusable(settings, "Nightly automatic backup");
    ASSERT_NE(nightly, nullptr);
    nightly->setFocus(Qt::TabFocusReason);
    QTest::keyClick(nightly, Qt::Key_Space);
    ASSERT_TRUE(until([&] { return countOf("POST", "/v1/backup/schedule") == 1; }));
    const size_t refreshes = countOf("GET", "/v1/backup/status");
    const size_t privacyReads = countOf("GET", "/v1/privacy/status");
    QStringList said;
    QObject::connect(bridge.get(), &ShellBridge::said, [&said](const QString& text) { said << text; });
    delete frame;
    frame = nullptr;
    settle();
    ASSERT_TRUE(settings.isNull());
    http.release();
    EXPECT_TRUE(until([&] {
        return countOf("GET", "/v1/backup/status") > refreshes &&
               countOf("GET", "/v1/privacy/status") > privacyReads;
    })) << "the bridge was left unrefreshed";
    EXPECT_TRUE(said.isEmpty());
}

} // namespace
} // namespace oru::test
