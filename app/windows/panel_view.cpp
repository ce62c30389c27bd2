#include "panel_view.h"

#include "app/core/bridge/family_nooks.h"
#include "app/core/bridge/routes.h"
#include "app/core/bridge/shell_bridge.h"
#include "app/core/desktop_state.h"
#include "app/pages/page_parts.h"
#include "app/pages/page_registry.h"
#include "app/shell/controls/avatar.h"
#include "app/shell/controls/press.h"
#include "app/shell/controls/round_button.h"
#include "app/shell/controls/rounded_fill.h"
#include "app/shell/focus/accessibility.h"
#include "app/shell/focus/focus_landing.h"
#include "app/shell/focus/focus_ring.h"
#include "app/shell/focus/keys_kept.h"
#include "app/shell/frame/page_storage.h"
#include "app/shell/frame/vm_reader.h"
#include "app/shell/glass/shadow.h"
#include "app/shell/layout/foot_fade.h"
#include "app/shell/look/app_icon.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_icons.h"
#include "app/shell/look/oru_text.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>

namespace oru {

namespace {

const QString kStatus = QStringLiteral("Status");

// The face of one tab: the card under the highlighted one, the name centred.
class TabFace : public QWidget {
public:
    TabFace(const QString& name, bool on) : m_name(name), m_on(on)
    {
        setFixedHeight(30);
        setMinimumWidth(40);
    }
    void setOn(bool on)
    {
        m_on = on;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Look look = Look::of(this);
        const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
        if (m_on) {
            if (!look.dark)
                paintShadow(p, box, 9, {QColor::fromRgba(0x1F14161E), QPointF(0, 1), 3});
            p.setPen(Qt::NoPen);
            p.setBrush(look.c(0xEBFFFFFF, 0x2EFFFFFF));
            p.drawRoundedRect(box, 9, 9);
        }
        const TextStyle style =
            look.ui(12.5, {.role = m_on ? ColorRole::Text : ColorRole::Sub, .weight = m_on ? 600 : 500});
        p.setFont(style.font());
        p.setPen(style.colorFor(look));
        p.drawText(rect(), Qt::AlignCenter, m_name);
    }

private:
    QString m_name;
    bool m_on;
};

// Where the page's foot starts to fade, as a share of the scroll view's height.
constexpr double kFadeFrom = 0.96;

QStringList tabsFor(bool nooks)
{
    if (nooks)
        return {kStatus, QStringLiteral("Family"), QStringLiteral("Vozur"), QStringLiteral("Models"),
                QStringLiteral("Settings")};
    return {kStatus, QStringLiteral("Family"), QStringLiteral("Models"), QStringLiteral("Settings")};
}

} // namespace

PageScroll::PageScroll(QWidget* parent) : QScrollArea(parent)
{
    // The page is sized here (fitPage), not by the scroll view: its height is what its content takes at the
    // viewport's width, never the sum of its parts' smallest sizes, so a page ends where its last part ends.
    setWidgetResizable(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Wheel and touchpad scroll it; a standing bar would cut into the cards.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    // Only the foot fades: the page itself is drawn at full strength, and once scrolled to its end the
    // last line is not faded either.
    m_fade = new FootFade(kFadeFrom, this);
    setGraphicsEffect(m_fade);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &PageScroll::updateFade);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &PageScroll::updateFade);
    updateFade();
}

void PageScroll::fadeWhileMoreBelow(QAbstractScrollArea* area, double from)
{
    auto* fade = new FootFade(from, area);
    area->setGraphicsEffect(fade);
    const QScrollBar* bar = area->verticalScrollBar();
    const auto follow = [fade, bar] { fade->setEnabled(bar->value() < bar->maximum()); };
    connect(bar, &QScrollBar::rangeChanged, fade, follow);
    connect(bar, &QScrollBar::valueChanged, fade, follow);
    follow();
}

bool PageScroll::fading() const
{
    return m_fade->isEnabled();
}

void PageScroll::updateFade()
{
    const QScrollBar* bar = verticalScrollBar();
    m_fade->setEnabled(bar->value() < bar->maximum());
}

void PageScroll::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    fitPage();
    updateFade();
}

void PageScroll::setPage(QWidget* page)
{
    // Sized before it is shown: its layout then runs once, at its own size.
    const QSize room = viewport()->size();
    page->resize(room.width(), std::max(room.height(), pageHeight(page, room.width())));
    // A page draws nothing of its own, its parts do: grown or shrunk, only the room it gains is drawn, not
    // all it shows (a long list growing below the screen would redraw the screen on every step).
    page->setAttribute(Qt::WA_StaticContents);
    setWidget(page);
    fitPage();
}

bool PageScroll::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == widget() && event->type() == QEvent::LayoutRequest) {
        // The page's layout runs first, so the height is taken from what it will draw.
        if (QLayout* layout = widget()->layout())
            layout->activate();
        fitPage();
    }
    return QScrollArea::eventFilter(watched, event);
}

int PageScroll::pageHeight(QWidget* page, int width)
{
    int height = page->hasHeightForWidth() ? page->heightForWidth(width) : -1;
    if (height < 0)
        height = page->sizeHint().height();
    return std::max(height, page->minimumHeight());
}

void PageScroll::fitPage()
{
    QWidget* page = widget();
    if (!page)
        return;
    const QSize room = viewport()->size();
    const QSize fitted(room.width(), std::max(room.height(), pageHeight(page, room.width())));
    if (page->size() != fitted)
        page->resize(fitted);
}

PanelView::PanelView(ShellBridge& bridge, PageFactory makePage, QWidget* parent)
    : QWidget(parent), m_bridge(bridge),
      m_makePage(makePage ? std::move(makePage) : PageFactory(makeDashboardPage))
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(20, 18, 20, 0);
    m_layout->setSpacing(14);

    const Look look(false);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new OruAppIcon(40, 10, false));
    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    column->addWidget(
        new OruText(QStringLiteral("Oru Server"), look.ui(17, {.role = ColorRole::Text, .weight = 600})));
    auto* who = new QHBoxLayout;
    who->setSpacing(6);
    m_avatar = new Avatar(QString(), 16);
    who->addWidget(m_avatar);
    m_signedIn = new OruText(QString(), look.ui(12.5, {.role = ColorRole::Sub}));
    m_signedIn->setWrap(false);
    m_signedIn->setMaxLines(1);
    who->addWidget(m_signedIn, 1);
    column->addLayout(who);
    header->addLayout(column, 1);
    header->addWidget(
        new RoundButton(
            OruIcons::lock(), QStringLiteral("Lock now"), [this] { m_bridge.state().lockNow(); }, 16),
        0, Qt::AlignVCenter);
    m_layout->addLayout(header);

    m_tabStrip = new RoundedFill([](const Look& look) { return look.c(0x1214161E, 0x14FFFFFF); }, 12);
    setAccessibleRole(m_tabStrip, QAccessible::PageTabList);
    m_tabStrip->setAccessibleName(QStringLiteral("Pages"));
    m_tabLayout = new QHBoxLayout(m_tabStrip);
    m_tabLayout->setContentsMargins(3, 3, 3, 3);
    m_tabLayout->setSpacing(2);
    m_layout->addWidget(m_tabStrip);

    connect(&m_bridge, &ShellBridge::changed, this, &PanelView::follow);
    // The quick menu's key asked for a page already shown here: it takes the keys all the same.
    connect(&m_bridge.routes(), &BridgeRoutes::keysAsked, this, &PanelView::takeKeysAsked);
    follow();
}

QString PanelView::highlightedTab(const QString& route, const QMap<QString, QString>& origins,
                                  const QStringList& tabs)
{
    const QString name = route == QLatin1String("Connect") ? origins.value(route, kStatus)
                                                           : route.section(QLatin1Char('/'), 0, 0);
    return tabs.contains(name) ? name : QString();
}

void PanelView::follow()
{
    const Value model = m_bridge.viewModel();
    const QString user = textIfString(member(model, "user")).value_or(QString());
    m_signedIn->setText(QStringLiteral("Signed in as ") + user);
    m_avatar->setName(user);
    m_avatar->setPictureAddress(textIfString(member(model, "avatar")));
    rebuildTabs();
    if (m_built && m_bridge.routes().route() != m_route)
        showRoute();
}

void PanelView::rebuildTabs()
{
    const QStringList names = tabsFor(m_bridge.family().showNooks());
    const QString on = highlightedTab(m_bridge.routes().route(), m_bridge.routes().routeOrigins(), names);
    if (names == m_tabNames && m_tabs.size() == names.size()) {
        // The same tabs: mark the new one in place, so a tab chosen by keys keeps its focus.
        for (int i = 0; i < m_tabs.size(); ++i) {
            const bool selected = names[i] == on;
            if (m_tabs[i]->property(kSelectedProperty).toBool() == selected)
                continue;
            m_tabs[i]->setProperty(kSelectedProperty, selected);
            m_tabs[i]->setProperty(kInitialFocusProperty, selected);
            static_cast<TabFace*>(m_tabs[i]->child())->setOn(selected);
            announceSelected(m_tabs[i]);
        }
        // A tab chosen by the pointer or assistive technology while another one had the keys: the keys (and
        // their ring) go along to the chosen one.
        QWidget* focused = window()->focusWidget();
        const qsizetype chosen = names.indexOf(on);
        if (chosen >= 0 && focused != m_tabs[chosen] && m_tabs.contains(qobject_cast<Press*>(focused)))
            m_tabs[chosen]->setFocus(Qt::OtherFocusReason);
        return;
    }
    for (Press* tab : std::as_const(m_tabs))
        tab->deleteLater();
    m_tabs.clear();
    m_tabNames = names;
    for (const QString& name : names) {
        auto* tab = new Press(
            new TabFace(name, name == on), [this, name] { m_bridge.routes().setRoute(name); }, name);
        setAccessibleRole(tab, QAccessible::PageTab);
        tab->setProperty(kSelectedProperty, name == on);
        tab->setProperty(kInitialFocusProperty, name == on); // the dashboard starts at its page's tab
        m_tabLayout->addWidget(tab, 1);
        m_tabs << tab;
    }
}

void PanelView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Built once in the window, where the shell's page storage can be found.
    if (!m_built) {
        m_built = true;
        showRoute();
    }
    takeKeysAsked();
}

void PanelView::takeKeysAsked()
{
    // The quick menu's key asked for the page shown here (or shown before the window was): it takes the
    // keys all the same.
    if (!m_built || !m_scroll || !isVisible() || !m_bridge.routes().takeOpenedByKey(m_route))
        return;
    FocusRing::noteKeyPress(this);
    focusPageAround(m_scroll);
}

void PanelView::placeScroll()
{
    // A layout shows a child added to a shown frame only from the event loop: until then the frame would draw
    // with no page at all. Shown and laid out now, the next frame draws the page whole.
    m_scroll->show();
    if (isVisible())
        m_layout->activate();
}

void PanelView::showRoute()
{
    const QString left = m_route;
    m_route = m_bridge.routes().route();
    // The keys were in the page that goes (or nowhere): they go into the new one, not on to the header. On
    // the tabs or the lock they stay where the person put them.
    // A page opened by a key in another window (the quick menu) takes them too, ringed.
    QWidget* focused = window()->focusWidget();
    const bool byKey = m_bridge.routes().takeOpenedByKey(m_route);
    if (byKey)
        FocusRing::noteKeyPress(this);
    const bool keysToPage =
        byKey || (m_scroll && (!focused || focused == m_scroll || m_scroll->isAncestorOf(focused)));
    if (m_scroll) {
        auto* kept = dynamic_cast<KeptPage*>(m_page.data());
        // The control that opened the next view gets the keys back on return.
        if (kept)
            noteKeysLeaving(m_scroll);
        // Only the page on screen is in the layout: a kept one waiting there would share the room with it
        // until the next layout pass, and the frame would draw both halves.
        m_layout->removeWidget(m_scroll);
        m_scroll->hide();
        if (kept && m_kept.value(left) == m_scroll) {
            kept->park();
            restUnseenRows(m_scroll);
        } else {
            m_kept.remove(left);
            m_scroll->deleteLater();
        }
    }
    if (const QPointer<PageScroll> visited = m_kept.value(m_route)) {
        m_scroll = visited;
        m_page = visited->widget();
        m_layout->addWidget(m_scroll, 1);
        placeScroll();
        if (auto* kept = dynamic_cast<KeptPage*>(m_page.data()))
            kept->unpark();
        wakeRestingRows(m_scroll);
        if (keysToPage)
            focusPageAround(m_scroll);
        else
            noteKeysLeaving(m_scroll); // the keys are elsewhere (a tab): nothing to give back later
        return;
    }
    m_scroll = new PageScroll;
    // Named by the page's title (a sub-page's header), else by its tab.
    installKitAccessibility(); // before anything reads the area or its viewport
    m_scroll->setProperty(kPageAreaProperty, true);
    m_scroll->setAccessibleName(m_route.section(QLatin1Char('/'), 0, 0));
    // In its place first, so the page is laid out once at the width it gets, not at a new widget's width
    // first, where every text wraps into many lines.
    m_layout->addWidget(m_scroll, 1);
    placeScroll();
    m_page = m_makePage(m_bridge, m_route);
    if (m_page)
        m_scroll->setPage(m_page);
    if (dynamic_cast<KeptPage*>(m_page.data()))
        m_kept.insert(m_route, m_scroll);
    if (PageStorage* storage = PageStorage::of(this))
        storage->keepScroll(m_scroll, m_route);
    if (keysToPage)
        focusPageAround(m_scroll);
}

} // namespace oru
