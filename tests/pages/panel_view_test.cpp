#include "app/pages/page_registry.h"
#include "app/pages/status_page.h"
#include "app/setup/privacy_notice_gate.h"
#include "app/shell/oru_text.h"
#include "app/shell/press.h"
#include "app/windows/notices.h"
#include "app/windows/panel_view.h"
#include "page_fixture.h"

#include <QScrollBar>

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
        frame = new PanelView(*bridge, tallPage);
        notices = new Notices(*bridge, frame);
        holder->layout()->addWidget(notices);
        notices->show();
        settle();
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
    EXPECT_EQ(bridge->route(), "Family");
    EXPECT_EQ(frame->page()->accessibleName(), "page Family");
    EXPECT_EQ(selectedTab(), "Family");

    bridge->setRoute("Settings/Updates");
    settle();
    EXPECT_EQ(selectedTab(), "Settings");
    EXPECT_EQ(frame->page()->accessibleName(), "page Settings/Updates");
    ASSERT_TRUE(pressNamed(frame, "Settings"));
    settle();
    EXPECT_EQ(frame->page()->accessibleName(), "page Settings");
    pagePng("frame-settings-light");

    // The same route again keeps the page and what it holds.
    QPointer<QWidget> kept = frame->page();
    bridge->setRoute("Settings");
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
    bridge->setRoute("Family");
    settle();
    EXPECT_EQ(scrollPos(), 0);
    frame->scroll()->verticalScrollBar()->setValue(250);
    bridge->setRoute("Status");
    settle();
    EXPECT_EQ(scrollPos(), 400);
    bridge->setRoute("Family");
    settle();
    EXPECT_EQ(scrollPos(), 250);

    // Locked and unlocked: a new frame opens on the status page where it was left.
    bridge->setRoute("Status");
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

TEST_F(PanelFrame, LockButtonLocks)
{
    signIn();
    ASSERT_FALSE(HasFatalFailure());
    showFrame();
    ASSERT_TRUE(pressNamed(frame, "Lock now"));
    EXPECT_TRUE(state->locked());
}

// A tall page filled with one opaque colour, so what the scroll does to it shows in the picture.
QWidget* solidPage(ShellBridge&, const QString&)
{
    auto* page = new QWidget;
    page->setMinimumHeight(3000);
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, QColor(0x20, 0x60, 0xA0));
    page->setPalette(palette);
    return page;
}

TEST_F(PanelFrame, PageAtFullStrengthAndFadedOnlyWhileMoreIsBelow)
{
    holder = showPage(new QWidget);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    frame = new PanelView(*bridge, solidPage);
    layout->addWidget(frame);
    frame->show();
    settle();
    PageScroll* scroll = frame->scroll();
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
