/*
 * Draws one settings card: a switch, a short explanation and a paragraph of details that opens and
 * closes. The bridge's changed signal runs follow(), which reads the remote status into a RowState
 * and swaps in a new switch row when it differs from the one shown. A flip of the switch runs
 * change(), which sends the value, refreshes the bridge and then says how it went. The page keeps
 * no setting of its own, only a copy of what the row last showed.
 */
#include "advanced_page.h"

#include "app/core/bridge/refresh.h"
#include "app/core/bridge/routes.h"
#include "app/core/bridge/shell_bridge.h"
#include "app/core/desktop_state.h"
#include "app/core/release_wording.h"
#include "app/pages/page_flow.h"
#include "app/shell/cards/tile.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_text.h"
#include "app/shell/rows/settings_rows.h"
#include "app/shell/rows/sub_page_header.h"
#include "engine/lifetime.h"

#include <QLabel>
#include <QVBoxLayout>

namespace oru {

namespace {

const QString kDirectTitle = QStringLiteral("Connect directly when away from home");

// Fixed words of our own, in two weights; nothing from the server goes into this paragraph.
QString detailsHtml(const Look& look)
{
    const QString rest = QStringLiteral(
        "Usually faster. On some networks (certain cellular carriers, hotel or office Wi-Fi) a "
        "direct connection isn't possible, so your phone quietly uses the relay instead. Your "
        "phone and your server learn each other's internet addresses, which is normal for two "
        "devices you own. It may use a little extra battery.");
    // The three-argument arg() fills all places in one pass, so a percent sign in the paragraph
    // could not be taken for another place. HexArgb writes the alpha too, so a translucent ink
    // stays translucent.
    return QStringLiteral("<span style=\"color:%1; font-weight:600\">What to expect: </span>"
                          "<span style=\"color:%2\">%3</span>")
        .arg(look.text().name(QColor::HexArgb), look.sub().name(QColor::HexArgb), rest.toHtmlEscaped());
}

} // namespace

AdvancedPage::AdvancedPage(ShellBridge& bridge, QWidget* parent) : QWidget(parent), m_bridge(bridge)
{
    const Look look(false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(
        new SubPageHeader({.backTo = QStringLiteral("Settings"),
                           .onBack = [this] { m_bridge.routes().setRoute(QStringLiteral("Settings")); },
                           .title = QStringLiteral("Advanced"),
                           .subtitle = QStringLiteral("Most families never need this.")}));

    auto* tile = new Tile(nullptr, {.strong = true, .radius = 20, .padding = {14, 14, 14, 14}});
    m_tileLayout = tile->contentLayout();
    m_tileLayout->setSpacing(0);
    // follow() looks for this widget as item 0 of the layout, so nothing may be added to the tile
    // before it.
    m_tileLayout->addWidget(new QWidget); // the switch row's place, filled by follow()
    m_tileLayout->addWidget(new OruText(
        QStringLiteral(
            "Away from home, your phone can reach your Oru Server directly instead of through our "
            "relay. The relay never reads your traffic either way. With this on, it only introduces "
            "the two and then steps aside."),
        look.ui(12.5, {.role = ColorRole::Sub, .height = 1.45})));
    m_detailsText = new QLabel;
    m_detailsText->setObjectName(QStringLiteral("oruDirectDetails"));
    m_detailsText->setTextFormat(Qt::RichText);
    m_detailsText->setWordWrap(true);
    m_detailsText->setFont(look.ui(12.5).font());
    m_detailsText->setContentsMargins(0, 8, 0, 0);
    m_detailsText->hide();
    m_tileLayout->addWidget(m_detailsText);
    m_tileLayout->addSpacing(6);
    column->addWidget(tile);
    column->addStretch(1); // all the room left, none of it inside the card

    connect(&m_bridge, &ShellBridge::changed, this, &AdvancedPage::follow);
    follow();
}

AdvancedPage::RowState AdvancedPage::rowState() const
{
    const auto& remote = m_bridge.refresh().remoteStatus();
    // Without a remote status the default state holds: no subtitle, switch off, not changeable.
    if (!remote)
        return {};
    // remoteAccess goes in negated. Once a status is known the switch can be changed whatever it
    // says; offline mode and availability only shape the subtitle.
    return {directStatusLineDesktop(remote->directEnabled, remote->directAvailable, !remote->remoteAccess,
                                    remote->offlineMode, remote->directActiveSessions),
            remote->directEnabled, true};
}

void AdvancedPage::follow()
{
    const RowState state = rowState();
    // m_shown is empty before the first row, and an empty optional equals no state, so the first
    // call builds a row even for the default one.
    if (m_shown == state)
        return;
    std::function<void(bool)> onChanged;
    if (state.changeable)
        onChanged = [this](bool value) { detachFor(this, change(value), "pages"); };
    auto* row = new SwitchRow({.title = kDirectTitle,
                               .subtitle = state.subtitle,
                               .value = state.value,
                               .onChanged = std::move(onChanged),
                               .onInfo = [this] { toggleDetails(); }});
    QWidget* old = m_row ? static_cast<QWidget*>(m_row) : m_tileLayout->itemAt(0)->widget();
    // replaceWidget() hands back the old layout item, which the caller owns, not the widget. The
    // widget is still a child of the tile and is hidden at once, or it would be drawn over the new
    // row; deleteLater() keeps it alive while one of its own handlers may be running.
    delete m_tileLayout->replaceWidget(old, row);
    old->hide();
    old->deleteLater();
    m_row = row;
    m_shown = state;
}

void AdvancedPage::toggleDetails()
{
    // Writing the text at each opening picks up the present colours, so changeEvent() can pass
    // over a closed paragraph.
    m_details = !m_details;
    if (m_details)
        m_detailsText->setText(detailsHtml(Look::of(this)));
    m_detailsText->setVisible(m_details);
}

void AdvancedPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The paragraph's two inks are fixed in its text; a change of appearance writes them again.
    if (event->type() == QEvent::PaletteChange && m_details)
        m_detailsText->setText(detailsHtml(Look::of(this)));
}

QCoro::Task<> AdvancedPage::change(bool value)
{
    // The owner and the bridge are taken before the first wait: the page may be gone afterwards,
    // so the code below the waits uses these locals and no member.
    const Owner shown = shownPage(this);
    ShellBridge& bridge = m_bridge;
    bool accepted = false;
    try {
        auto sending = awaitOrDrop(&bridge, bridge.state().client().setDirectConnections(value));
        accepted = co_await std::move(sending);
    } catch (const std::exception&) {
        accepted = false;
    }
    // The switch shows what the server holds after the change, never our own guess; the bridge refreshes
    // whether or not the page stays.
    auto refreshing = awaitOrDrop(&bridge, bridge.refresh().refreshExtras());
    co_await std::move(refreshing);
    // The message is for someone still on the page; the refresh has run by now, after a failed
    // send too.
    if (!shown)
        co_return;
    if (!accepted)
        bridge.say(kCouldNotSave);
    else if (value)
        bridge.say(QStringLiteral("Direct connections on. Phones connect directly when they can."));
    else
        bridge.say(QStringLiteral("Direct connections off. Phones use the relay when away."));
}

QWidget* makeAdvancedPage(ShellBridge& bridge, const QString&)
{
    return new AdvancedPage(bridge);
}

} // namespace oru
