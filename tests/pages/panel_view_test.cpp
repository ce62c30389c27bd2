#include "app/core/bridge/refresh.h"
#include "app/core/bridge/routes.h"
#include "app/pages/page_parts.h"
#include "app/pages/page_registry.h"
#include "app/pages/status_page.h"
#include "app/setup/privacy_notice_gate.h"
#include "app/shell/controls/oru_switch.h"
#include "app/shell/controls/press.h"
#include "app/shell/focus/focus_ring.h"
#include "app/shell/frame/shell_app.h"
#include "app/shell/layout/opacity.h"
#include "app/shell/look/oru_text.h"
#include "app/windows/notices.h"
#include "app/windows/panel_view.h"
#include "app/windows/quick_menu.h"
#include "page_fixture.h"
#include "support/accessible_walk.h"
#include "support/bus_focus.h"
#include "support/picture_checks.h"

#include <QAbstractButton>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <mutex>

namespace oru::test {
namespace {

// A page tall enough to scroll, naming its route.
QWidget* tallPage(ShellBridge&, const QString& route)
{
    auto* page = new QWidget;
    page->setAccessibleName(QStringLiteral("page ") + route);
    page->setMinimumHeight(3000);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new OruText(route), 0, Qt::AlignTop);
    return page;
}

// The same, kept while its route is left, as the dashboard keeps its main pages.
class KeptTallPage : public QWidget, public KeptPage {
protected:
    void returned() override {}
};

QWidget* keptTallPage(ShellBridge& bridge, const QString& route)
{
    if (route == QLatin1String("Vozur"))
        return tallPage(bridge, route); // as the dashboard, some pages go when left
    auto* page = new KeptTallPage;
    auto* inner = tallPage(bridge, route);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(inner);
    return page;
}

class PanelFrame : public PageTest {
protected:
    // A frame with tall stub pages in the shell, as the main window shows it.
    PanelView* showFrame(bool dark = false)
    {
        holder = showPage(new QWidget, dark);
        auto* layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        remake();
        return frame;
    }
    // The frame goes (lock, sign-out) and a new one comes (unlock).
    void remake()
    {
        if (notices) {
            notices->hide();
            delete notices;
        }
        frame =
            new PanelView(*bridge, realPages ? PanelView::PageFactory() : PanelView::PageFactory(tallPage));
        notices = new Notices(*bridge, frame);
        holder->layout()->addWidget(notices);
        notices->show();
        settle();
    }
    // A frame over the pages `pages` makes, alone in the shell's window; its scroll view.
    PageScroll* frameAlone(PanelView::PageFactory pages, bool dark = false)
    {
        holder = showPage(new QWidget, dark);
        auto* layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        frame = new PanelView(*bridge, std::move(pages));
        layout->addWidget(frame);
        frame->show();
        settle();
        return frame->scroll();
    }
    QString selectedTab() const
    {
        QString out;
        for (Press* tab : frame->findChildren<Press*>())
            if (tab->property("oruSelected").toBool())
                out += tab->label();
        return out;
    }
    int scrollPos() const { return frame->scroll()->verticalScrollBar()->value(); }

    QWidget* holder = nullptr;
    bool realPages = false;
    PanelView* frame = nullptr;
    QPointer<Notices> notices;
};

TEST(PanelRoutes, HighlightedTab)
{
    const QStringList withNooks{"Status", "Family", "Vozur", "Models", "Settings"};
    const QStringList without{"Status", "Family", "Models", "Settings"};
    struct Case {
        const char* route;
        QMap<QString, QString> origins;
        QStringList tabs;
        const char* tab;
    };
    const Case cases[] = {
        {"Settings/Updates", {}, withNooks, "Settings"},
        {"Settings", {}, withNooks, "Settings"},
        {"Connect", {{"Connect", "Family"}}, withNooks, "Family"},
        {"Connect", {}, withNooks, "Status"},
        {"Vozur/abc", {}, withNooks, "Vozur"},
        {"Vozur/abc", {}, without, ""},
        {"Status/whatever", {}, withNooks, "Status"},
        {"Nowhere", {}, withNooks, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PanelView::highlightedTab(c.route, c.origins, c.tabs), QString(c.tab)) << c.route;
}

TEST_F(PanelFrame, TabsChangeTheRouteAndThePage)
{
    signIn();
    ASSERT_FALSE(HasFatalFailure());
    showFrame();
    EXPECT_EQ(frame->tabNames(), (QStringList{"Status", "Family", "Models", "Settings"}));
    EXPECT_EQ(selectedTab(), "Status");
    ASSERT_TRUE(pressNamed(frame, "Family"));
    settle();
    EXPECT_EQ(bridge->routes().route(), "Family");
    EXPECT_EQ(frame->page()->accessibleName(), "page Family");
    EXPECT_EQ(selectedTab(), "Family");

    bridge->routes().setRoute("Settings/Updates");
    settle();
    EXPECT_EQ(selectedTab(), "Settings");
    EXPECT_EQ(frame->page()->accessibleName(), "page Settings/Updates");
    ASSERT_TRUE(pressNamed(frame, "Settings"));
    settle();
    EXPECT_EQ(frame->page()->accessibleName(), "page Settings");
    pagePng("frame-settings-light");

    // The same route again keeps the page and what it holds.
    QPointer<QWidget> kept = frame->page();
    bridge->routes().setRoute("Settings");
    emit bridge->changed();
    settle();
    EXPECT_EQ(frame->page(), kept.data());
    EXPECT_FALSE(kept.isNull());
}

TEST_F(PanelFrame, ScrollPositionsKeptPerRouteAndAcrossTheFrameGoing)
{
    signIn();
    ASSERT_FALSE(HasFatalFailure());
    showFrame();
    ASSERT_GT(frame->scroll()->verticalScrollBar()->maximum(), 600);
    frame->scroll()->verticalScrollBar()->setValue(400);
    bridge->routes().setRoute("Family");
    settle();
    EXPECT_EQ(scrollPos(), 0);
    frame->scroll()->verticalScrollBar()->setValue(250);
    bridge->routes().setRoute("Status");
    settle();
    EXPECT_EQ(scrollPos(), 400);
    bridge->routes().setRoute("Family");
    settle();
    EXPECT_EQ(scrollPos(), 250);

    // Locked and unlocked: a new frame opens on the status page where it was left.
    bridge->routes().setRoute("Status");
    remake();
    EXPECT_EQ(frame->shownRoute(), "Status");
    EXPECT_EQ(scrollPos(), 400);
}

TEST_F(PanelFrame, EachNoticeIsOneToastAndNoneWhileHidden)
{
    signIn();
    ASSERT_FALSE(HasFatalFailure());
    showFrame(true);
    bridge->say("Backed up.");
    bridge->say("Backed up.");
    settle();
    EXPECT_EQ(toasts(), (QStringList{"Backed up.", "Backed up."}));
    pagePng("frame-toasts-dark");

    notices->hide();
    bridge->say("Not now.");
    notices->show();
    settle();
    EXPECT_FALSE(toasts().contains("Not now."));
}

TEST_F(PanelFrame, UnknownRouteShowsTheStatusPage)
{
    signIn();
    ASSERT_FALSE(HasFatalFailure());
    for (const char* route : {"Status", "Nowhere", "Status/more"}) {
        QWidget* page = makeDashboardPage(*bridge, route);
        EXPECT_NE(qobject_cast<StatusPage*>(page), nullptr) << route;
        delete page;
    }
}

// The tabs read as a tab list with the page's tab selected; keys move along them and choose one, which keeps
// the focus; the page's area is named by the page, not by its route.
TEST_F(PanelFrame, TabsAreATabListChosenByKeys)
{
    signIn();
    ASSERT_FALSE(HasFatalFailure());
    showFrame();
    QApplication::setActiveWindow(pageWindow.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(pageWindow.get()));
    Press* status = shownByName<Press>(frame, "Status");
    Press* family = shownByName<Press>(frame, "Family");
    ASSERT_TRUE(status && family);
    QAccessibleInterface* statusFace = QAccessible::queryAccessibleInterface(status);
    QAccessibleInterface* familyFace = QAccessible::queryAccessibleInterface(family);
    EXPECT_EQ(statusFace->role(), QAccessible::PageTab);
    EXPECT_EQ(statusFace->parent()->role(), QAccessible::PageTabList);
    EXPECT_TRUE(statusFace->state().selected);
    EXPECT_FALSE(familyFace->state().selected);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(frame->scroll())->text(QAccessible::Name), "Status");

    status->setFocus(Qt::TabFocusReason);
    QTest::keyClick(status, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), family);
    QTest::keyClick(family, Qt::Key_Return);
    settle();
    EXPECT_EQ(bridge->routes().route(), "Family");
    EXPECT_EQ(QApplication::focusWidget(), family) << "the chosen tab keeps the focus";
    EXPECT_TRUE(familyFace->state().selected);
    EXPECT_FALSE(statusFace->state().selected);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(frame->scroll())->text(QAccessible::Name), "Family");
    QTest::keyClick(family, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), status);
    QTest::keyClick(status, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(spokenName(QApplication::focusWidget()), "Lock now") << "the header comes first";
    pagePng("frame-tab-focus-light");

    // Each tab's action, as assistive technology runs it, changes what the window shows.
    for (const QString& tab : frame->tabNames()) {
        if (tab == bridge->routes().route())
            continue;
        EXPECT_TRUE(changesWhatIsShown(pageWindow.get(), [&] {
            ASSERT_TRUE(doAccessibleAction(frame, tab, QAccessibleActionInterface::pressAction()));
            settle();
        })) << tab.toStdString();
        EXPECT_EQ(bridge->routes().route(), tab);
    }
}

// Every page the tabs lead to: each control is named, focusable and reached by Tab; sub-pages' areas are
// named by their title.
TEST_F(PanelFrame, EveryPagesControlsAreNamedFocusableAndReachedByTab)
{
    signIn();
    ASSERT_FALSE(HasFatalFailure());
    realPages = true;
    showFrame();
    QApplication::setActiveWindow(pageWindow.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(pageWindow.get()));
    struct Case {
        const char* route;
        const char* area;
    };
    const Case cases[] = {
        {"Status", "Status"},
        {"Family", "Family"},
        {"Models", "Models"},
        {"Settings", "Settings"},
        {"Settings/Security", "Security"},
        {"Settings/Advanced", "Advanced"},
        {"Settings/Updates", "Software updates"},
        {"Connect", "Connect a phone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route);
        bridge->routes().setRoute(c.route);
        settle();
        drive([] { return false; }, std::chrono::milliseconds(20), 10);
        settle();
        EXPECT_EQ(QAccessible::queryAccessibleInterface(frame->scroll())->text(QAccessible::Name), c.area);
        const QStringList problems = accessibilityProblems(frame);
        EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
        EXPECT_GE(accessibleControls(frame).size(), 5u) << "the lock button and the tabs at least";
    }
}

// A frame shown, or a route opened, has its page on screen and laid out at once: the next frame can't show
// the page area empty.
TEST_F(PanelFrame, APageIsShownTheMomentItsFrameOrRouteIs)
{
    signIn();
    ASSERT_FALSE(HasFatalFailure());
    holder = showPage(new QWidget);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    frame = new PanelView(*bridge, keptTallPage);
    notices = new Notices(*bridge, frame);
    layout->addWidget(notices);
    const auto to = [&](const char* route) {
        return [this, route] { bridge->routes().setRoute(QString::fromLatin1(route)); };
    };
    const std::function<void()> steps[] = {
        [&] { notices->show(); },
        to("Family"),
        to("Vozur"),
        to("Models"),
        to("Settings"),
        to("Status"), // kept from before
        to("Family"),
        to("Vozur"),
        to("Family"),
    };
    for (const auto& step : steps) {
        step();
        // No turn of the event loop: this is what the next frame draws.
        ASSERT_NE(frame->scroll(), nullptr);
        EXPECT_TRUE(frame->scroll()->isVisible()) << frame->shownRoute().toStdString();
        EXPECT_TRUE(frame->page()->isVisible());
        const QRect placed = frame->scroll()->geometry();
        EXPECT_GT(placed.height(), 300) << "laid out in the frame";
        EXPECT_EQ(frame->page()->width(), frame->scroll()->viewport()->width());
        const QStringList left = waitingToShow(frame);
        EXPECT_TRUE(left.isEmpty()) << left.join(", ").toStdString();
        settle();
        // Where it stays: a page kept from before never shares the room with the one shown.
        EXPECT_EQ(placed, frame->scroll()->geometry()) << frame->shownRoute().toStdString();
    }
}

// The controls whose ring shows under `root`.
QStringList ringed(QWidget* root)
{
    QStringList out;
    for (FocusRing* ring : root->findChildren<FocusRing*>())
        if (ring->isVisible() && ring->target())
            out << spokenName(ring->target());
    return out;
}

// A control that opens another page, used by Return, by the pointer or by assistive technology: the keys
// go into the new page (never on to the header's "Lock now"), with their ring only when a key sent them.
TEST_F(PanelFrame, TheKeysFollowThePersonIntoThePageTheyOpen)
{
    signIn();
    ASSERT_FALSE(HasFatalFailure());
    realPages = true;
    showFrame();
    QApplication::setActiveWindow(pageWindow.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(pageWindow.get()));
    enum class How { returnKey, pointer, assistive };
    struct Case {
        const char* from;
        const char* control;
        How how;
        const char* to;
    };
    const Case cases[] = {
        {"Status", "Connect a phone", How::returnKey, "Connect"},
        {"Connect", "Back to Status", How::returnKey, "Status"}, // a page kept from before
        {"Status", "Connect a phone", How::pointer, "Connect"},
        {"Settings", "Security", How::returnKey, "Settings/Security"},
        {"Settings", "Security", How::pointer, "Settings/Security"},
        {"Settings", "Software updates", How::assistive, "Settings/Updates"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " > " + c.control);
        bridge->routes().setRoute(QString::fromLatin1(c.from));
        ASSERT_TRUE(answersLanded()) << "the page's data never came";
        settle();
        QWidget* control = shownByName<QWidget>(frame->scroll(), QString::fromLatin1(c.control));
        ASSERT_NE(control, nullptr);
        switch (c.how) {
        case How::returnKey:
            control->setFocus(Qt::TabFocusReason);
            QTest::keyClick(control, Qt::Key_Return);
            break;
        case How::pointer:
            QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
            break;
        case How::assistive:
            control->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(pressNamed(frame->scroll(), QString::fromLatin1(c.control)));
            break;
        }
        settle();
        ASSERT_EQ(bridge->routes().route(), QString::fromLatin1(c.to));
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_NE(spokenName(focus), "Lock now");
        EXPECT_TRUE(frame->scroll()->isAncestorOf(focus) || focus == frame->scroll())
            << "the keys are on " << spokenName(focus).toStdString();
        if (c.how == How::pointer)
            EXPECT_TRUE(ringed(frame).isEmpty()) << "a click leaves no ring";
        if (c.how == How::returnKey)
            EXPECT_EQ(ringed(frame), QStringList{spokenName(focus)});
        // A redraw of the page once its data are in keeps them there.
        ASSERT_TRUE(answersLanded()) << "the page's data never came";
        settle();
        EXPECT_TRUE(frame->scroll()->isAncestorOf(QApplication::focusWidget()) ||
                    QApplication::focusWidget() == frame->scroll());
    }
}

// Back from a sub-view by Return, the keys return, ringed, to the row that opened it, not to the page's first
// control (Settings' first is the away switch, which a Space right after would turn off); to the row of the
// same name when the page drew that row anew meanwhile. One object on the bus reports the focus.
TEST_F(PanelFrame, BackFromASubViewTheKeysReturnToTheRowThatOpenedIt)
{
    signIn();
    ASSERT_FALSE(HasFatalFailure());
    realPages = true;
    showFrame();
    QApplication::setActiveWindow(pageWindow.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(pageWindow.get()));
    struct Case {
        const char* row;
        const char* route;
        const char* back;
        bool drawnAnew; // the backups a row shows changed while the sub-view was open
    };
    // The row drawn anew first: the page at its top, where another control is the first in sight.
    const Case cases[] = {
        {"Software updates", "Settings/Updates", "Back to Settings", true},
        {"Software updates", "Settings/Updates", "Back to Settings", false},
        {"Security", "Settings/Security", "Back to Settings", false},
    };
    bool nightly = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.row) + (c.drawnAnew ? ", drawn anew" : ""));
        bridge->routes().setRoute(QStringLiteral("Settings"));
        ASSERT_TRUE(answersLanded()) << "the page's data never came";
        settle();
        const bool awayBefore =
            bridge->refresh().remoteStatus() && bridge->refresh().remoteStatus()->remoteAccess;
        QWidget* row = shownByName<QWidget>(frame->scroll(), QString::fromLatin1(c.row));
        ASSERT_NE(row, nullptr);
        row->setFocus(Qt::TabFocusReason);
        QTest::keyClick(row, Qt::Key_Return);
        settle();
        ASSERT_EQ(bridge->routes().route(), QString::fromLatin1(c.route));
        ASSERT_TRUE(answersLanded()) << "the sub-view's data never came";
        settle();
        const QPointer<QWidget> opener = row;
        if (c.drawnAnew) {
            nightly = !nightly;
            http.on("GET", "/v1/backup/status",
                    ScriptedAnswer::json(200, Value{{"nightly_enabled", nightly}}.dump()));
            ASSERT_TRUE(run(bridge->refresh().refreshExtras()));
        }
        QWidget* back = shownByName<QWidget>(frame->scroll(), QString::fromLatin1(c.back));
        ASSERT_NE(back, nullptr);
        back->setFocus(Qt::TabFocusReason);
        QTest::keyClick(back, Qt::Key_Return);
        settle();
        ASSERT_EQ(bridge->routes().route(), QStringLiteral("Settings"));
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_EQ(spokenName(focus), QString::fromLatin1(c.row));
        if (c.drawnAnew)
            ASSERT_TRUE(opener.isNull() || opener->isHidden()) << "the row was not drawn anew";
        EXPECT_EQ(ringed(frame), QStringList{QString::fromLatin1(c.row)});
        EXPECT_EQ(focusedOnTheBus(pageWindow.get()), QStringList{spokenName(focus)})
            << focusedOnTheBus(pageWindow.get()).join(", ").toStdString();
        // The page's own read answers and redraws it: the keys stay, and a Space opens the row again
        // rather than changing a setting.
        ASSERT_TRUE(answersLanded());
        settle();
        EXPECT_EQ(spokenName(QApplication::focusWidget()), QString::fromLatin1(c.row));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        settle();
        EXPECT_EQ(bridge->routes().route(), QString::fromLatin1(c.route));
        EXPECT_EQ(bridge->refresh().remoteStatus() && bridge->refresh().remoteStatus()->remoteAccess,
                  awayBefore);
    }
}

// A page the quick menu opens by a key takes the keys, ringed, on its first control they may land on: a
// named one no Space can change a setting with (Settings starts with a switch), judged here rather than by
// the kit's own rule. One opened by the pointer leaves them on the tab, with no ring.
TEST_F(PanelFrame, APageTheQuickMenuOpensByAKeyTakesTheKeysRinged)
{
    signIn();
    ASSERT_FALSE(HasFatalFailure());
    // Away access on: Settings' first control, the away switch, can be used, and the keys must not land on
    // it.
    http.on("GET", "/v1/vpn/status",
            ScriptedAnswer::json(200, Value{{"remote_access", true}, {"offline_mode", false}}.dump()));
    ASSERT_TRUE(run(bridge->refresh().refreshExtras()));
    realPages = true;
    struct Case {
        const char* entry;
        const char* route;
        const char* tab;  // where the pointer leaves the keys
        const char* from; // the page shown before
    };
    const Case cases[] = {
        {"Connect a phone", "Connect", "Status", "Status"},
        {"Settings\u2026", "Settings", "Settings", "Status"},
        {"Settings\u2026", "Settings", "Settings",
         "Settings"}, // shown already: the keys go into it all the same
    };
    for (const Case& c : cases) {
        for (bool byKey : {true, false}) {
            SCOPED_TRACE(std::string(c.route) + " from " + c.from +
                         (byKey ? " by Return" : " by the pointer"));
            showFrame(); // nothing remembered on any page
            bridge->routes().setRoute(QString::fromLatin1(c.from));
            ASSERT_TRUE(answersLanded());
            settle();
            QApplication::setActiveWindow(pageWindow.get());
            ASSERT_TRUE(QTest::qWaitForWindowActive(pageWindow.get()));
            // The dashboard starts on its tab, as the main window has it.
            Press* tab = shownByName<Press>(frame, QString::fromLatin1(c.from));
            ASSERT_NE(tab, nullptr);
            tab->setFocus(Qt::OtherFocusReason);

            // The quick menu in its own shell and window, its intents going to the main engine's bridge.
            QuickMenuLink link;
            link.viewModel = [this] { return bridge->viewModel(); };
            link.intent = [this](const QString& name, const Value& args) {
                bridge->handleIntent(QStringLiteral("quick"), name, args);
            };
            link.window = [](const QString&, const Value&) {};
            QWidget quickWindow;
            auto* quickLayout = new QVBoxLayout(&quickWindow);
            auto* menu = new QuickMenu(std::move(link), clock);
            quickLayout->addWidget(
                new ShellApp({.title = QStringLiteral("Quick"), .home = menu, .appearance = &appearance},
                             clock, kitTimings, relay));
            quickWindow.resize(QuickMenu::kWidth, 700);
            quickWindow.show();
            QApplication::setActiveWindow(&quickWindow);
            ASSERT_TRUE(QTest::qWaitForWindowActive(&quickWindow));
            QWidget* entry = shownByName<QWidget>(menu, QString::fromUtf8(c.entry));
            ASSERT_NE(entry, nullptr);
            if (byKey) {
                entry->setFocus(Qt::OtherFocusReason); // where Tab took the keys in the menu
                QTest::keyClick(entry, Qt::Key_Return);
            } else {
                QTest::mouseClick(entry, Qt::LeftButton, {}, entry->rect().center());
            }
            settle();
            ASSERT_EQ(bridge->routes().route(), QString::fromLatin1(c.route));
            // The host shows the main window; the page's data come in.
            QApplication::setActiveWindow(pageWindow.get());
            ASSERT_TRUE(QTest::qWaitForWindowActive(pageWindow.get()));
            ASSERT_TRUE(answersLanded());
            settle();
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            if (byKey) {
                const auto* button = qobject_cast<QAbstractButton*>(focus);
                EXPECT_TRUE(frame->scroll()->isAncestorOf(focus)) << spokenName(focus).toStdString();
                EXPECT_FALSE(qobject_cast<OruSwitch*>(focus) || (button && button->isCheckable()))
                    << "a Space here changes " << spokenName(focus).toStdString();
                EXPECT_FALSE(spokenName(focus).trimmed().isEmpty()) << focus->metaObject()->className();
                EXPECT_EQ(ringed(frame), QStringList{spokenName(focus)});
            } else {
                EXPECT_EQ(spokenName(focus), QString::fromLatin1(c.tab));
                EXPECT_TRUE(ringed(frame).isEmpty());
            }
            EXPECT_EQ(focusedOnTheBus(pageWindow.get()), QStringList{spokenName(focus)})
                << focusedOnTheBus(pageWindow.get()).join(", ").toStdString();
            quickWindow.hide();
            settle();
        }
    }
}

// A tab chosen by the pointer or by assistive technology takes the keys from the tab that had them and
// shows no ring, also right after a key; the ring comes back with the next key.
TEST_F(PanelFrame, TheRingFollowsTheChosenTabAndOnlyTheKeys)
{
    signIn();
    ASSERT_FALSE(HasFatalFailure());
    showFrame();
    QApplication::setActiveWindow(pageWindow.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(pageWindow.get()));
    Press* status = shownByName<Press>(frame, "Status");
    ASSERT_NE(status, nullptr);
    status->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(ringed(frame).isEmpty()) << "no ring before a key";
    QTest::keyClick(status, Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(spokenName(QApplication::focusWidget()), "Status");
    ASSERT_EQ(ringed(frame), QStringList{"Status"});

    ASSERT_TRUE(pressNamed(frame, "Family"));
    settle();
    EXPECT_EQ(spokenName(QApplication::focusWidget()), "Family");
    EXPECT_TRUE(ringed(frame).isEmpty()) << "an assistive press shows no ring, nor leaves the old one";

    Press* models = shownByName<Press>(frame, "Models");
    QTest::mouseClick(models, Qt::LeftButton, {}, models->rect().center());
    settle();
    EXPECT_EQ(QApplication::focusWidget(), models);
    EXPECT_TRUE(ringed(frame).isEmpty());
    // After the click, the app's own moves of the keys show no ring either, until a key is pressed.
    ASSERT_TRUE(pressNamed(frame, "Settings"));
    settle();
    EXPECT_EQ(spokenName(QApplication::focusWidget()), "Settings");
    EXPECT_TRUE(ringed(frame).isEmpty());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(ringed(frame), QStringList{"Models"});
}

// Everyday's two versions as the server lists them: the one in use first.
Value everydayVersions(int inUse)
{
    const auto version = [inUse](int number) {
        return Value{{"version", number},
                     {"display_name", "Everyday " + std::to_string(number)},
                     {"size_gb", 4.5},
                     {"downloaded", true},
                     {"selected", number == inUse},
                     {"supported", true}};
    };
    return {{"active_tier", "everyday"},
            {"active_display_name", "Oru Everyday " + std::to_string(inUse)},
            {"active_downloaded", true},
            {"keep_warm", true},
            {"dream_model_tier", "off"},
            {"tiers", Value::array({{{"tier", "everyday"},
                                     {"display_name", "Everyday"},
                                     {"active", true},
                                     {"versions", Value::array({version(inUse), version(3 - inUse)})}}})}};
}

// "Use" by keys: the used version moves up as the active one and the other takes its place. The keys follow
// the row, not the place, so a second Space does not switch back.
TEST_F(PanelFrame, TheKeysFollowAUsedModelsRowNotItsPlace)
{
    signIn();
    ASSERT_FALSE(HasFatalFailure());
    http.on("GET", "/v1/admin/model", ScriptedAnswer::json(200, everydayVersions(2).dump()));
    http.on("POST", "/v1/admin/model/set", ScriptedAnswer::json(200, Value{{"ok", true}}.dump()));
    ASSERT_TRUE(run(bridge->refresh().refreshExtras()));
    realPages = true;
    showFrame();
    QApplication::setActiveWindow(pageWindow.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(pageWindow.get()));
    bridge->routes().setRoute(QStringLiteral("Models"));
    settle();
    const auto row = [&](int number) {
        return frame->findChild<QWidget*>(QStringLiteral("model-everyday-%1").arg(number));
    };
    const auto sets = [&] { return countOf("POST", "/v1/admin/model/set"); };
    ASSERT_TRUE(until([&] { return row(1) && shownByName<Press>(row(1), "Use"); }));
    Press* use = shownByName<Press>(row(1), "Use");
    use->setFocus(Qt::TabFocusReason);
    http.on("GET", "/v1/admin/model", ScriptedAnswer::json(200, everydayVersions(1).dump()));
    QTest::keyClick(use, Qt::Key_Space);
    ASSERT_TRUE(until([&] {
        return sets() == 1 && row(1) && !shownByName<Press>(row(1), "Use") && row(2) &&
               shownByName<Press>(row(2), "Use") && shownByName<Press>(row(2), "Use")->hasAction();
    }));
    settle();
    QWidget* keys = QApplication::focusWidget();
    ASSERT_NE(keys, nullptr);
    EXPECT_FALSE(row(2)->isAncestorOf(keys))
        << "the keys went to the other version's " << spokenName(keys).toStdString();
    EXPECT_NE(spokenName(keys), "Lock now");
    EXPECT_TRUE(frame->scroll() == keys || frame->scroll()->isAncestorOf(keys))
        << spokenName(keys).toStdString();
    QTest::keyClick(keys, Qt::Key_Space);
    // A switch starting holds every row's buttons at once, before anything is sent.
    Press* other = shownByName<Press>(row(2), "Use");
    EXPECT_TRUE(other && other->hasAction()) << "a second Space started a switch back";
    settle();
    EXPECT_EQ(sets(), 1u) << "a second Space switched back";
}

TEST_F(PanelFrame, LockButtonLocks)
{
    signIn();
    ASSERT_FALSE(HasFatalFailure());
    showFrame();
    ASSERT_TRUE(pressNamed(frame, "Lock now"));
    EXPECT_TRUE(state->locked());
}

// A tall page that paints itself in one opaque colour on a clear ground, as pages draw their cards: what
// lies behind it is drawn first.
class PaintedPage : public QWidget {
public:
    PaintedPage()
    {
        setMinimumHeight(3000);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, Qt::transparent);
        setPalette(palette);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0x20, 0x60, 0xA0)); }
};

QWidget* paintedPage(ShellBridge&, const QString&)
{
    return new PaintedPage;
}

TEST_F(PanelFrame, PageAtFullStrengthAndFadedOnlyWhileMoreIsBelow)
{
    PageScroll* scroll = frameAlone(paintedPage);
    ASSERT_NE(scroll, nullptr);
    const QColor page(0x20, 0x60, 0xA0);
    auto at = [&](int y) {
        return root()->grab().toImage().pixelColor(scroll->mapTo(root(), QPoint(scroll->width() / 2, y)));
    };
    // The body of the page is not dimmed; the foot fades while there is more below.
    EXPECT_EQ(at(scroll->height() / 2), page);
    EXPECT_TRUE(scroll->fading());
    EXPECT_NE(at(scroll->height() - 1), page);
    // At the end nothing fades: the last line is as strong as the rest.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    settle();
    EXPECT_FALSE(scroll->fading());
    EXPECT_EQ(at(scroll->height() - 1), page);
    EXPECT_EQ(at(scroll->height() / 2), page);
}

// The foot fades through a mask to whatever lies behind the view, in either theme: the rows above it are
// drawn as they are, and each row down the foot is nearer the ground than the one above it.
TEST_F(PanelFrame, OnlyTheFootFadesAndItFadesToTheGroundBehind)
{
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        PageScroll* scroll = frameAlone(paintedPage, dark);
        ASSERT_NE(scroll, nullptr);
        ASSERT_TRUE(scroll->fading());
        const QImage shot = root()->grab().toImage();
        auto at = [&](int x, int y) { return shot.pixelColor(scroll->mapTo(root(), QPoint(x, y))); };
        const QColor page(0x20, 0x60, 0xA0);
        const int h = scroll->height();
        const int x = scroll->width() / 2;
        // Beside the page, in the frame's margin: the ground the foot fades to.
        const QColor ground = at(-10, h - 1);
        ASSERT_GT(std::abs(ground.blue() - page.blue()), 40);
        auto towardGround = [&](const QColor& c) {
            return double(c.blue() - page.blue()) / double(ground.blue() - page.blue());
        };
        const int footTop = int(h * 0.96);
        for (int y : {0, h / 3, h / 2, footTop - 1})
            EXPECT_EQ(at(x, y), page) << "row " << y;
        double above = 0;
        for (int y = footTop + 1; y < h; ++y) {
            const double share = towardGround(at(x, y));
            EXPECT_GE(share, above) << "row " << y;
            above = share;
        }
        EXPECT_GT(above, 0.9) << "the last row is nearly the ground";
        delete frame;
        frame = nullptr;
    }
}

// Collects what Qt says about painters fighting over one device while it lives.
class PainterWarnings {
public:
    PainterWarnings() { s_previous = qInstallMessageHandler(&PainterWarnings::heard); }
    ~PainterWarnings() { qInstallMessageHandler(s_previous); }
    PainterWarnings(const PainterWarnings&) = delete;
    PainterWarnings& operator=(const PainterWarnings&) = delete;

    static QStringList take()
    {
        const std::lock_guard lock(s_mutex);
        return std::exchange(s_heard, {});
    }

private:
    static void heard(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (message.contains(QLatin1String("QPainter::begin")) ||
            message.contains(QLatin1String("Painter not active"))) {
            const std::lock_guard lock(s_mutex);
            s_heard << message;
        }
        if (s_previous)
            s_previous(type, context, message);
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline std::mutex s_mutex;
    static inline QStringList s_heard;
};

// Visible widgets of `root` drawn faded.
int fadedShown(QWidget* root)
{
    int n = 0;
    for (QWidget* w : root->findChildren<QWidget*>())
        n += w->isVisibleTo(root->window()) && widgetOpacity(w) < 1.0 ? 1 : 0;
    return n;
}

// Pages holding controls drawn faded (an inert switch, an unsupported model, Vozur that cannot be added, an
// update waiting for its terms), scrolled by the wheel in the real window: after every step the window
// holds what a fresh drawing shows, the faded controls included, and no painter fought another for it.
TEST_F(PanelFrame, FadedControlsStayDrawnAsAPageScrollsByTheWheel)
{
    signIn();
    ASSERT_FALSE(HasFatalFailure());
    // A chosen model this Mac cannot run is drawn faded among the others.
    const auto version = [](int number, bool downloaded, bool selected, bool supported) {
        return Value{{"version", number},    {"display_name", "Model " + std::to_string(number)},
                     {"size_gb", 4.5},       {"downloaded", downloaded},
                     {"selected", selected}, {"supported", supported}};
    };
    const auto tier = [](const char* name, bool active, Value versions) {
        return Value{{"tier", name}, {"display_name", name}, {"active", active}, {"versions", versions}};
    };
    const Value tiers = Value::array(
        {tier("deep", true, Value::array({version(3, true, true, true), version(2, true, false, true)})),
         tier("everyday", false, Value::array({version(2, true, true, true), version(1, true, false, true)})),
         tier("huge", false, Value::array({version(1, false, true, false)}))});
    http.on("GET", "/v1/admin/model",
            ScriptedAnswer::json(200, Value{{"active_tier", "deep"},
                                            {"active_display_name", "Model 3"},
                                            {"active_downloaded", true},
                                            {"disk_free_gb", 120.5},
                                            {"tiers", tiers}}
                                          .dump()));
    Value discover = Value::array();
    for (int i = 0; i < 8; ++i)
        discover.push_back({{"id", "n" + std::to_string(i)},
                            {"name", "Nook " + std::to_string(i)},
                            {"version", "1.0"},
                            {"made_by", "Brightlane"}});
    http.on("GET", "/v1/nooks",
            ScriptedAnswer::json(
                200, Value{{"yours", Value::array()}, {"discover", discover}, {"can_add", false}}.dump()));
    http.on(
        "GET", "/v1/admin/update-status",
        ScriptedAnswer::json(
            200,
            R"({"available": true, "terms_gate": true, "notice_version": 3.0, "latest_version": "2.0"})"));
    PainterWarnings warnings;
    for (bool dark : {false, true}) {
        window.reset();
        showWindow(dark);
        window->resize(440, 460);
        ASSERT_TRUE(run(bridge->refresh().refreshExtras()));
        ASSERT_TRUE(drive([&] { return view() && view()->findChild<PanelView*>(); }));
        auto* panel = view()->findChild<PanelView*>();
        for (const char* route : {"Settings", "Models", "Vozur", "Settings/Updates"}) {
            SCOPED_TRACE(std::string(route) + (dark ? " dark" : " light"));
            bridge->routes().setRoute(route);
            PageScroll* scroll = panel->scroll();
            if (QString::fromLatin1(route) == QLatin1String("Vozur")) {
                Press* tab = nullptr;
                ASSERT_TRUE(until([&] { return (tab = shownByName<Press>(scroll->widget(), "Discover")); }));
                tab->activate();
            }
            ASSERT_TRUE(until([&] { return fadedShown(scroll->widget()) > 0; })) << "nothing drawn faded";
            settle();
            QScrollBar* bar = scroll->verticalScrollBar();
            bar->setValue(0);
            ASSERT_GT(bar->maximum(), 0) << "the page does not scroll";
            PainterWarnings::take();
            EXPECT_TRUE(drawnAsFresh(window.get())) << "before the wheel";
            int steps = 0;
            while (bar->value() < bar->maximum() && steps < 40) {
                const QPoint at = scroll->viewport()->rect().center();
                QWheelEvent wheel(at, scroll->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120),
                                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(scroll->viewport(), &wheel);
                ++steps;
                EXPECT_TRUE(drawnAsFresh(window.get())) << "after wheel step " << steps;
            }
            EXPECT_EQ(bar->value(), bar->maximum()) << "the wheel did not reach the end";
            EXPECT_GE(steps, 2);
            const QStringList heard = PainterWarnings::take();
            EXPECT_TRUE(heard.isEmpty())
                << heard.size()
                << " painter warnings, first: " << (heard.isEmpty() ? "" : heard.first().toStdString());
        }
    }
}

// Where the content's widgets end, in the page's own coordinates, with the layout's bottom margin.
int contentEnd(QWidget* page)
{
    int end = 0;
    for (QWidget* w : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w->isVisibleTo(page) && !w->isWindow() && w->objectName() != QLatin1String("oruFocusRing"))
            end = std::max(end, w->geometry().bottom() + 1);
    if (page->layout())
        end += page->layout()->contentsMargins().bottom();
    return end;
}

// Every page in the real window: it ends where its last part ends, so it never scrolls past its end, and a
// short page fills the window with the room left below its parts.
TEST_F(PanelFrame, EveryPageEndsWhereItsLastPartEnds)
{
    signIn();
    ASSERT_FALSE(HasFatalFailure());
    const char* routes[] = {
        "Status",           "Family", "Models", "Settings", "Settings/Security", "Settings/Advanced",
        "Settings/Updates", "Connect"};
    for (bool dark : {false, true}) {
        window.reset();
        showWindow(dark);
        window->resize(440, 760);
        ASSERT_TRUE(
            run(bridge->refresh().refreshExtras())); // the dashboard's data, so the frame shows its pages
        ASSERT_TRUE(drive([&] { return view() && view()->findChild<PanelView*>(); }));
        auto* panel = view()->findChild<PanelView*>();
        for (const char* route : routes) {
            SCOPED_TRACE(std::string(route) + (dark ? " dark" : " light"));
            bridge->routes().setRoute(route);
            settle();
            drive([] { return false; }, std::chrono::milliseconds(20), 10);
            settle();
            PageScroll* scroll = panel->scroll();
            QWidget* page = scroll->widget();
            ASSERT_NE(page, nullptr);
            const int room = scroll->viewport()->height();
            const int end = contentEnd(page);
            EXPECT_GE(page->height(), end) << "nothing of the page is cut";
            EXPECT_LE(page->height(), std::max(room, end) + 1)
                << "it scrolls " << page->height() - end << " px past its last part";
            EXPECT_EQ(page->width(), scroll->viewport()->width());
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            png(QStringLiteral("page-end-%1-%2")
                    .arg(QString::fromLatin1(route).replace(QLatin1Char('/'), QLatin1Char('-')).toLower(),
                         dark ? QStringLiteral("dark") : QStringLiteral("light")));
            scroll->verticalScrollBar()->setValue(0);
        }
    }
}

TEST_F(PanelFrame, Pictures)
{
    signIn();
    ASSERT_FALSE(HasFatalFailure());
    for (bool dark : {false, true}) {
        window.reset();
        showWindow(dark);
        settle();
        // The dashboard sits behind the privacy gate.
        auto* gate = qobject_cast<PrivacyNoticeGate*>(view());
        ASSERT_NE(gate, nullptr);
        ASSERT_NE(qobject_cast<Notices*>(gate->child()), nullptr);
        png(dark ? "frame-status-dark" : "frame-status-light");
    }
}

} // namespace
} // namespace oru::test
