#include "nooks_page.h"

#include "app/client/oru_client.h"
#include "app/core/desktop_state.h"
#include "app/core/shell_bridge.h"
#include "app/pages/nook_icon.h"
#include "app/pages/nook_listing.h"
#include "app/pages/page_flow.h"
#include "app/pages/state_line.h"
#include "app/shell/accent_button.h"
#include "app/shell/glass_dialog.h"
#include "app/shell/look.h"
#include "app/shell/opacity.h"
#include "app/shell/oru_icons.h"
#include "app/shell/oru_text.h"
#include "app/shell/press.h"
#include "app/shell/settings_rows.h"
#include "app/shell/soft_button.h"
#include "app/shell/tile.h"
#include "engine/lifetime.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace oru {

namespace {

const QString kNooksTryAgain = QStringLiteral("That didn’t work. Try again.");

// One of the two tabs: semi-bold with a 2-point accent underline when selected.
class ViewTab : public Press {
public:
    ViewTab(const QString& label, bool selected, std::function<void()> onTap)
        : Press(makeLabel(label, selected), std::move(onTap), label), m_selected(selected)
    {
        setProperty("oruSelected", selected);
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        Press::paintEvent(event);
        if (!m_selected)
            return;
        QPainter p(this);
        p.fillRect(QRectF(0, height() - 2, width(), 2), Look::of(this).accent());
    }

private:
    static QWidget* makeLabel(const QString& label, bool selected)
    {
        const Look look(false);
        auto* text = new OruText(label, selected ? look.ui(13.5, {.role = ColorRole::Text, .weight = 600})
                                                 : look.ui(13.5, {.role = ColorRole::Sub, .weight = 500}));
        text->setWrap(false);
        text->setAccessibleHidden(true);
        text->setContentsMargins(2, 8, 2, 10);
        return text;
    }
    bool m_selected;
};

// The round add button: 30 by 30 in the accent colour; at 40 % and inert without an action.
class PlusButton : public Press {
public:
    PlusButton(const QString& label, std::function<void()> onTap)
        : Press(new OruIcon(OruIcons::plus(), 16, ColorRole::OnAccent), onTap, label)
    {
        setFixedSize(30, 30);
        layout()->setContentsMargins(7, 7, 7, 7);
        if (!onTap)
            setWidgetOpacity(this, 0.4);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Look::of(this).accent());
        p.drawEllipse(QRectF(0, 0, 30, 30));
    }
};

OruText* smallMuted(const QString& text)
{
    return new OruText(text, Look(false).ui(12, {.role = ColorRole::Sub, .height = 1.4}));
}

// A row of a Nook: icon, name and what goes under it, and something at the right end.
QWidget* nookRow(ShellBridge& bridge, const Value& item, const std::vector<QWidget*>& under,
                 QWidget* trailing)
{
    const Look look(false);
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    line->addWidget(
        new NookIcon(bridge, nookText(item, "id"), nookText(item, "name"), nookText(item, "version"), 44), 0,
        Qt::AlignVCenter);
    auto* words = new QVBoxLayout;
    words->setSpacing(3);
    words->addStretch(1); // the name and its lines sit together in the middle of the icon's height
    auto* name = new OruText(nookText(item, "name"), look.ui(14, {.weight = 600}));
    name->setAccessibleHidden(true);
    name->setVisible(!name->text().trimmed().isEmpty()); // a nameless one keeps its lines in the middle
    words->addWidget(name);
    for (QWidget* w : under)
        words->addWidget(w);
    words->addStretch(1);
    line->addLayout(words, 1);
    line->addWidget(trailing, 0, Qt::AlignVCenter);
    return row;
}

} // namespace

NooksPage::NooksPage(ShellBridge& bridge, QWidget* parent) : QWidget(parent), m_bridge(bridge)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    connect(&bridge, &ShellBridge::changed, this, &NooksPage::redraw);
    redraw();
    detachFor(this, refresh(), "nooks");
}

void NooksPage::redraw()
{
    const Value listing = m_bridge.nooks().value_or(Value::object());
    QByteArray drawn = toJsonBytes(listing);
    drawn += m_discover ? "|discover" : "|yours";
    drawn += m_busy ? "|busy" : "";
    drawn += readFailed() ? "|failed" : "";
    if (m_body && drawn == m_drawn) {
        // Nothing new to draw, but an icon that failed before may be there now.
        for (NookIcon* icon : m_body->findChildren<NookIcon*>())
            icon->check();
        return;
    }
    m_drawn = drawn;
    rebuild(listing);
}

void NooksPage::rebuild(const Value& listing)
{
    if (m_body) {
        // Later: the tap that led here may still be on the stack inside the old body.
        m_body->hide();
        m_body->deleteLater();
    }
    const Look look(false);
    m_body = new QWidget(this);
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    column->addWidget(new OruText(QStringLiteral("Vozur"), look.serif(28)));
    column->addSpacing(6);
    column->addWidget(
        new OruText(QStringLiteral("Extras your family adds to Oru. They run from this Mac and open "
                                   "in Safari on your family’s phones."),
                    look.ui(13, {.role = ColorRole::Sub, .height = 1.45})));
    column->addSpacing(14);
    column->addWidget(tabRow());
    column->addSpacing(14);

    if (readFailed()) {
        // Never shown as "No Vozur yet": the listing is unknown, not empty.
        auto* tile = new Tile(nullptr, {.padding = {18, 16, 18, 16}});
        tile->contentLayout()->setSpacing(10);
        tile->contentLayout()->addWidget(new OruText(kCouldNotLoad, look.ui(13, {.role = ColorRole::Sub})));
        tile->contentLayout()->addWidget(new SoftButton({.label = QStringLiteral("Try again"),
                                                         .onTap =
                                                             [this] {
                                                                 m_readFailed = false;
                                                                 redraw();
                                                                 detachFor(this, refresh(), "nooks");
                                                             },
                                                         .height = 30}),
                                         0, Qt::AlignLeft);
        column->addWidget(tile);
    } else if (m_discover) {
        addDiscover(column, listing);
    } else {
        addYours(column, listing);
    }

    const Value& notices = member(listing, "notices");
    if (notices.is_object()) {
        const QString wontHear = textIfString(member(notices, "wont_hear")).value_or(QString());
        if (!wontHear.isEmpty()) {
            column->addSpacing(14);
            auto* text = new OruText(wontHear, look.ui(12, {.role = ColorRole::WarnText, .height = 1.4}));
            text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            column->addWidget(text);
        }
    }
    if (isTrue(member(listing, "beta"))) {
        column->addSpacing(14);
        auto* text =
            smallMuted(QStringLiteral("Vozur are in beta. You see them because Get beta updates is on."));
        text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        column->addWidget(text);
    }
    column->addStretch(1);
    layout()->addWidget(m_body);
}

QWidget* NooksPage::tabRow()
{
    auto* row = new QWidget;
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* tabs = new QHBoxLayout;
    tabs->setSpacing(18);
    tabs->addWidget(new ViewTab(QStringLiteral("Yours"), !m_discover, [this] { showTab(false); }));
    tabs->addWidget(new ViewTab(QStringLiteral("Discover"), m_discover, [this] { showTab(true); }));
    tabs->addStretch(1);
    column->addLayout(tabs);
    column->addWidget(new Hairline);
    return row;
}

void NooksPage::addYours(QVBoxLayout* column, const Value& listing)
{
    const Look look(false);
    const std::vector<Value> yours = nookList(member(listing, "yours"));
    if (yours.empty()) {
        auto* tile = new Tile(nullptr, {.padding = {18, 20, 18, 20}});
        auto* inner = tile->contentLayout();
        inner->setSpacing(6);
        auto* title = new OruText(QStringLiteral("No Vozur yet"), look.ui(14, {.weight = 600}));
        title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        inner->addWidget(title);
        auto* line = new OruText(
            QStringLiteral("Nothing is added by itself. Pick one in Discover and it shows up here."),
            look.ui(12.5, {.role = ColorRole::Sub, .height = 1.4}));
        line->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        inner->addWidget(line);
        inner->addSpacing(6);
        inner->addWidget(
            new AccentButton(
                {.label = QStringLiteral("Browse Vozur"), .onTap = [this] { showTab(true); }, .height = 32}),
            0, Qt::AlignHCenter);
        column->addWidget(tile);
        return;
    }
    for (const Value& item : yours) {
        auto* chevron = new OruIcon(OruIcons::chevronRight(), 14, ColorRole::Sub);
        QWidget* row = nookRow(m_bridge, item, {new StateLine(nookText(item, "state"))}, chevron);
        auto* tile = new Tile(row, {.padding = {12, 12, 14, 12}});
        const QString id = nookText(item, "id");
        auto* press = new Press(
            tile, [this, id] { m_bridge.setRoute(QStringLiteral("Vozur/") + id); }, nookText(item, "name"));
        column->addWidget(press);
        column->addSpacing(8);
    }
}

void NooksPage::addDiscover(QVBoxLayout* column, const Value& listing)
{
    const Look look(false);
    const Value& cantAdd = member(listing, "cant_add");
    if (cantAdd.is_object()) {
        const QString message = textIfString(member(cantAdd, "message")).value_or(QString());
        if (!message.isEmpty()) {
            column->addWidget(new Tile(new OruText(message, look.ui(13, {.height = 1.4}))));
            column->addSpacing(8);
        }
    }
    const bool canAdd = isTrue(member(listing, "can_add")) && !m_busy;
    const std::vector<Value> discover = nookList(member(listing, "discover"));
    for (const Value& item : discover) {
        std::function<void()> onAdd;
        if (canAdd)
            onAdd = [this, item] { detachFor(this, add(item), "nooks"); };
        auto* plus = new PlusButton(QStringLiteral("Add ") + nookText(item, "name"), onAdd);
        auto* checked = new OruText(QStringLiteral("Checked by Halvane"),
                                    look.ui(12, {.role = ColorRole::OkText, .weight = 500}));
        QWidget* row =
            nookRow(m_bridge, item,
                    {smallMuted(QStringLiteral("Made by ") + nookText(item, "made_by")), checked}, plus);
        column->addWidget(new Tile(row, {.padding = {12, 12, 12, 12}}));
        column->addSpacing(8);
    }
    const bool yoursEmpty = nookList(member(listing, "yours")).empty();
    column->addSpacing(6);
    auto* closing =
        smallMuted(discover.empty() && !yoursEmpty
                       ? QStringLiteral("You’ve added every Nook there is so far. New ones appear here "
                                        "once Halvane has checked them.")
                       : QStringLiteral("New Vozur appear here once Halvane has checked them."));
    closing->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    column->addWidget(closing);
}

void NooksPage::showTab(bool discover)
{
    if (m_discover == discover)
        return;
    m_discover = discover;
    redraw();
}

bool NooksPage::hasListing() const
{
    return m_bridge.nooks().has_value();
}

QCoro::Task<> NooksPage::refresh()
{
    std::optional<std::optional<Value>> listing;
    try {
        auto reading = awaitFor(this, m_bridge.state().client().nooks());
        listing = co_await std::move(reading);
        if (!listing)
            co_return;
    } catch (const std::exception&) {
        listing = std::optional<Value>();
    }
    if (!*listing) {
        m_readFailed = true;
        redraw();
        co_return;
    }
    m_readFailed = false;
    m_bridge.setNooks(std::move(**listing));
}

QCoro::Task<> NooksPage::add(Value item)
{
    const Value& nameValue = member(item, "name");
    const QString name = textOf(nameValue).isEmpty() ? QStringLiteral("this Nook") : textOf(nameValue);
    auto asking = awaitFor(
        this, confirmGlass(this, {.title = QStringLiteral("Add ") + name + QStringLiteral(" to this Mac?"),
                                  .body = QStringLiteral("It runs from this Mac and opens in "
                                                         "Safari on your family’s phones."),
                                  .confirmLabel = QStringLiteral("Add")}));
    const auto confirmed = co_await std::move(asking);
    if (!confirmed || !*confirmed || m_busy)
        co_return;
    m_busy = true;
    redraw();
    NookActionResult result;
    try {
        auto sending = awaitFor(this, m_bridge.state().client().nookAct(nookText(item, "id"),
                                                                        QStringLiteral("add"), std::nullopt));
        auto answer = co_await std::move(sending);
        if (!answer)
            co_return; // gone: the bridge learns the listing from its next refresh
        result = std::move(*answer);
    } catch (const std::exception&) {
        result.error = kNooksTryAgain;
    }
    m_busy = false;
    if (result.listing) {
        m_discover = false;
        m_bridge.setNooks(std::move(*result.listing));
        redraw();
        m_bridge.say(name + QStringLiteral(" is added."));
        co_return;
    }
    redraw();
    m_bridge.say(result.error.value_or(kNooksTryAgain));
}

} // namespace oru
