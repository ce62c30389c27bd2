/*
 * Draws a page from one view model, as a list of parts that is put together afresh on every
 * redraw. The constructor and each ShellBridge::changed signal call redraw, which reads the model,
 * lets the add methods append their parts in order and hands the whole list to the PartColumn.
 * Each part carries a key, bytes standing for its content and a builder for its widget. Taps go
 * back out through the bridge: some change the route or open a popout at once, others start a
 * coroutine that reports when it ends.
 */
#include "status_page.h"

#include "app/core/bridge/routes.h"
#include "app/core/bridge/server_actions.h"
#include "app/core/bridge/shell_bridge.h"
#include "app/core/bridge/updates.h"
#include "app/core/desktop_state.h"
#include "app/pages/page_flow.h"
#include "app/pages/page_parts.h"
#include "app/pages/safety_check_banner.h"
#include "app/shell/cards/status_card.h"
#include "app/shell/cards/tile.h"
#include "app/shell/cards/today_card.h"
#include "app/shell/cards/update_card.h"
#include "app/shell/controls/accent_button.h"
#include "app/shell/controls/big_button.h"
#include "app/shell/controls/soft_button.h"
#include "app/shell/controls/thin_progress.h"
#include "app/shell/glass/shell_toast.h"
#include "app/shell/look/app_icon.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_icons.h"
#include "app/shell/look/oru_text.h"
#include "engine/clock.h"
#include "engine/lifetime.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

namespace oru {

namespace {

// A value that isn't a string reads as empty text, so callers can build labels and keys without
// checking first.
QString textOf(const Value& map, std::string_view key)
{
    return textIfString(member(map, key)).value_or(QString());
}

// Anything but an object becomes an empty object, so lookups can be chained without checks. The
// result is a copy, not a reference into the model.
Value mapOf(const Value& map, std::string_view key)
{
    const Value& v = member(map, key);
    return v.is_object() ? v : Value::object();
}

// On a scale of 0 to 100, and 0 when the value isn't a number. The bar wants a fraction, so
// callers divide by 100: 42.6 shows as "43%" while the bar gets 0.426.
double pullPercent(const Value& pull)
{
    const Value& pctValue = member(pull, "pct");
    return pctValue.is_number() ? pctValue.get<double>() : 0.0;
}

QString pullTitle(const Value& pull)
{
    return QStringLiteral("Downloading ") + textOf(pull, "name") + QStringLiteral("\u2026");
}

// The download being watched: name and percentage, with a thin bar under them.
QWidget* downloadTile(const Value& pull)
{
    const Look look(false);
    const double pct = pullPercent(pull);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* row = new QHBoxLayout;
    auto* name = new OruText(pullTitle(pull), look.ui(13, {.role = ColorRole::Text, .weight = 600}));
    // updateDownloadTile finds the two labels again by their object names, so a name changed here
    // must be changed there too.
    name->setObjectName(QStringLiteral("pullName"));
    name->setMaxLines(1);
    row->addWidget(name, 1);
    auto* percent = new OruText(QString::number(std::lround(pct)) + QLatin1Char('%'),
                                look.ui(13, {.role = ColorRole::Sub}));
    percent->setObjectName(QStringLiteral("pullPercent"));
    row->addWidget(percent);
    column->addLayout(row);
    column->addWidget(new ThinProgress(pct / 100.0, QStringLiteral("Model download")));
    return new Tile(body);
}

// A new percentage moves the bar and the number; nothing else of the tile is touched.
bool updateDownloadTile(QWidget* tile, const Value& pull)
{
    auto* name = tile->findChild<OruText*>(QStringLiteral("pullName"));
    auto* percent = tile->findChild<OruText*>(QStringLiteral("pullPercent"));
    auto* bar = tile->findChild<ThinProgress*>();
    // Checked before anything is set, so a false result means the tile was left exactly as it was.
    if (!name || !percent || !bar)
        return false;
    const double pct = pullPercent(pull);
    name->setText(pullTitle(pull));
    percent->setText(QString::number(std::lround(pct)) + QLatin1Char('%'));
    bar->setValue(pct / 100.0);
    return true;
}

} // namespace

// Lays out a badge beside the problem's title, body and optional button. The card's background and
// the badge's coloured square aren't widgets of their own: paintEvent draws both underneath the
// children.
ProblemCard::ProblemCard(const Value& problem, std::function<void()> fix, QWidget* parent) : QWidget(parent)
{
    const Look look(false);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);
    auto* badge = new QWidget;
    badge->setFixedSize(34, 34);
    // paintEvent looks the badge up by this name to know where to paint its square.
    badge->setObjectName(QStringLiteral("warnTile"));
    auto* badgeLayout = new QVBoxLayout(badge);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    badgeLayout->addWidget(new OruIcon(OruIcons::warning(), 17, QColor(Qt::white)), 0, Qt::AlignCenter);
    row->addWidget(badge, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    column->addWidget(
        new OruText(textOf(problem, "title"), look.ui(14, {.role = ColorRole::WarnText, .weight = 600})));
    column->addWidget(new OruText(textOf(problem, "body"), look.ui(13, {.role = ColorRole::WarnText})));
    // An empty function means there is nothing to offer, so the card has no button and no gap for
    // one.
    if (fix) {
        column->addSpacing(6);
        column->addWidget(
            new AccentButton(
                {.label = textOf(problem, "actionLabel"), .onTap = std::move(fix), .height = 30}),
            0, Qt::AlignLeft);
    }
    row->addLayout(column, 1);
}

void ProblemCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Look look = Look::of(this);
    QColor fill = look.warn();
    fill.setAlphaF(look.dark ? 0.20 : 0.14);
    QColor edge = look.warn();
    edge.setAlphaF(0.35);
    p.setPen(QPen(edge, 1));
    p.setBrush(fill);
    // The pen is one pixel wide and centred on its path, so the half-pixel inset keeps the whole
    // edge inside the widget. On a card 300 wide the path runs from 0.5 to 299.5 and the stroke
    // covers 0 to 300.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, 18);
    // The badge is a direct child of the card, so its geometry is already in the painter's
    // coordinates. Qt paints children after their parent, which puts the icon on top of this
    // square.
    if (auto* badge = findChild<QWidget*>(QStringLiteral("warnTile"))) {
        p.setPen(Qt::NoPen);
        p.setBrush(look.warnTile());
        p.drawRoundedRect(QRectF(badge->geometry()), 9, 9);
    }
}

StatusPage::StatusPage(ShellBridge& bridge, std::function<Value()> model, QWidget* parent)
    : QWidget(parent), m_bridge(bridge), m_model(std::move(model))
{
    // A caller may supply its own source for the model; an empty function falls back to the
    // bridge. The fallback holds the bridge by reference, as the page itself does, so the bridge
    // must outlive the page.
    if (!m_model)
        m_model = [&bridge] { return bridge.viewModel(); };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 24);
    layout->setSpacing(0);
    // Must exist before the first redraw, which uses it without a check.
    m_parts = std::make_unique<PartColumn>(layout, true);
    connect(&m_bridge, &ShellBridge::changed, this, &StatusPage::redraw);
    redraw();
}

StatusPage::~StatusPage() = default;

// Rebuilds the list of parts from a fresh reading of the model. While the page is parked it
// returns before reading anything, so a change arriving then draws nothing.
void StatusPage::redraw()
{
    if (parked())
        return;
    const Value model = m_model();
    const Value health = mapOf(model, "health");
    // A model without a health kind counts as "good", which brings neither problem cards nor the
    // offline button.
    const QString kind = textIfString(member(health, "kind")).value_or(QStringLiteral("good"));
    const Value& problemsValue = member(health, "problems");
    const Value problems = problemsValue.is_array() ? problemsValue : Value::array();
    // With exactly one problem the health card leaves out its line, as the problem's own card
    // follows below. With two or more the line stays.
    const bool oneProblem = kind == QLatin1String("attention") && problems.size() == 1;
    std::vector<PagePart> parts;
    // The order of these calls is the order of the parts in the list.
    addHealthCard(parts, model, health, kind, oneProblem);
    addPull(parts, model);
    if (kind == QLatin1String("attention"))
        addProblems(parts, problems);
    addButtons(parts);
    addUpdate(parts, model);
    addToday(parts, model);
    m_parts->show(std::move(parts));
}

void StatusPage::addHealthCard(std::vector<PagePart>& parts, const Value& model, const Value& health,
                               const QString& kind, bool oneProblem)
{
    PartData card;
    // The bytes cover the health and status maps and the flag that hides the line, not the whole
    // model, so a change elsewhere in the model leaves them the same.
    card << QString::fromStdString(health.dump()) << QString::fromStdString(mapOf(model, "status").dump())
         << oneProblem;
    // The builder keeps its own copies of the model and kind, because redraw's locals are gone
    // once it returns.
    parts.push_back({QStringLiteral("card"), card.bytes(), [this, model, kind, oneProblem]() -> QWidget* {
                         QWidget* turnOff = nullptr;
                         // Other kinds leave the pointer null and the card gets no trailing
                         // widget.
                         if (kind == QLatin1String("offline")) {
                             // Small and at the right of the card's foot, not a full-width bar.
                             turnOff = new QWidget;
                             auto* foot = new QHBoxLayout(turnOff);
                             foot->setContentsMargins(0, 0, 0, 0);
                             foot->addStretch(1);
                             foot->addWidget(
                                 new SoftButton({.label = QStringLiteral("Turn off"),
                                                 .onTap = [this] { fix(QStringLiteral("turnOffOffline")); },
                                                 .height = 30}));
                         }
                         return new StatusCard({.viewModel = model,
                                                .titleSize = 20,
                                                .trailing = turnOff,
                                                .showChips = true,
                                                .showLine = !oneProblem});
                     }});
}

void StatusPage::addPull(std::vector<PagePart>& parts, const Value& model)
{
    const Value pull = mapOf(model, "pull");
    // No download, or a value that isn't an object, adds no part at all.
    if (!pull.empty()) {
        PartData data;
        data << textOf(pull, "name") << pullPercent(pull);
        // Besides the builder, this part has an updater that writes new values into an existing
        // tile. Both hold the same copy of the download, so a tile comes out alike either way.
        parts.push_back({QStringLiteral("pull"), data.bytes(), [pull] { return downloadTile(pull); },
                         [pull](QWidget* tile) { return updateDownloadTile(tile, pull); }, 12});
    }
}

void StatusPage::addProblems(std::vector<PagePart>& parts, const Value& problems)
{
    int index = 0;
    for (const Value& problem : problems) {
        if (!problem.is_object())
            continue;
        PartData data;
        data << QString::fromStdString(problem.dump());
        // The index keeps keys apart when titles repeat: two problems titled "Disk full" become
        // "problem:Disk full:0" and "problem:Disk full:1". It also ties a key to its position, so
        // when the first one goes, the second takes over the key ending in 0.
        const QString key = QStringLiteral("problem:") + textOf(problem, "title") + QLatin1Char(':') +
                            QString::number(index++);
        parts.push_back({key,
                         data.bytes(),
                         [this, problem]() -> QWidget* {
                             // Stays empty unless the problem names an action as a string, and
                             // ProblemCard then shows no button. The name is copied into the
                             // closure, which may run long after this redraw.
                             std::function<void()> onFix;
                             if (const auto action = textIfString(member(problem, "action")))
                                 onFix = [this, name = *action] { fix(name); };
                             return new ProblemCard(problem, std::move(onFix));
                         },
                         {},
                         12});
    }
}

void StatusPage::addButtons(std::vector<PagePart>& parts)
{
    // The content bytes are empty because nothing in these two buttons depends on the model.
    parts.push_back(
        {QStringLiteral("buttons"),
         QByteArray(),
         [this]() -> QWidget* {
             auto* box = new QWidget;
             auto* buttons = new QHBoxLayout(box);
             buttons->setContentsMargins(0, 0, 0, 0);
             buttons->setSpacing(10);
             buttons->addWidget(new BigButton({.label = QStringLiteral("Connect a phone"),
                                               .onTap =
                                                   [this] {
                                                       m_bridge.routes().open(QStringLiteral("Connect"),
                                                                              QStringLiteral("Status"));
                                                   },
                                               .accent = true,
                                               .icon = new OruIcon(OruIcons::qr(), 20, ColorRole::OnAccent)}),
                                1);
             buttons->addWidget(
                 new BigButton({.label = QStringLiteral("Open Oru"),
                                .onTap = [this] { detachFor(this, m_bridge.actions().openOru(), "status"); },
                                .icon = new OruAppIcon(22, 6, false)}),
                 1);
             return box;
         },
         {},
         12});
}

void StatusPage::addUpdate(std::vector<PagePart>& parts, const Value& model)
{
    // Only a real boolean true adds the card; a string or a number in that place does not.
    if (const Value& available = member(model, "updateAvailable");
        available.is_boolean() && available.get<bool>()) {
        PartData data;
        // The version and the updating flag stand for the card's content, so the bytes change when
        // an update starts or ends.
        data << textOf(model, "updateVersion") << isTrue(member(model, "updating"));
        parts.push_back(
            {QStringLiteral("update"),
             data.bytes(),
             [this, model]() -> QWidget* {
                 return new UpdateCard(
                     {.viewModel = model,
                      .onUpdate = [this] { detachFor(this, updateServer(), "status"); },
                      .onWhatsNew =
                          [this] { m_bridge.routes().setRoute(QStringLiteral("Settings/Updates")); }});
             },
             {},
             12});
    }
}

void StatusPage::addToday(std::vector<PagePart>& parts, const Value& model)
{
    std::vector<Value> today;
    PartData todayData;
    const Clock& clock = m_bridge.state().clock();
    if (const Value& entries = member(model, "today"); entries.is_array()) {
        todayData << QString::fromStdString(entries.dump());
        for (const Value& entry : entries) {
            // The age wording goes into the bytes next to the entries themselves. It depends on
            // the clock, so the bytes can change from one redraw to the next even when the entries
            // haven't.
            todayData << TodayCard::ago(member(entry, "at"), clock);
            today.push_back(entry);
        }
    }
    // Added even without a list of entries; the card is then built with none. The entries are
    // copied into the builder, but the clock is held by reference and has to stay alive as long as
    // the builder can run.
    parts.push_back(
        {QStringLiteral("today"),
         todayData.bytes(),
         [this, today, &clock]() -> QWidget* {
             return new TodayCard(
                 {.entries = today,
                  .onShowAll = [this] { m_bridge.routes().openPopout(QStringLiteral("activity")); }},
                 clock);
         },
         {},
         12});
}

void StatusPage::fix(const QString& action)
{
    // This one action has a flow of its own, which needs the page and the bridge. Every other
    // name, such as "turnOffOffline" from the health card, goes to the bridge's runFix unchecked.
    if (action == QLatin1String("turnSafetyCheckOn")) {
        detachFor(this, turnSafetyCheckBackOn(this, m_bridge), "status");
        return;
    }
    detachFor(this, fixNow(action), "status");
}

// The name is taken by value so that the coroutine owns it across the wait; a reference could
// outlive the caller's string.
QCoro::Task<> StatusPage::fixNow(QString action)
{
    auto fixing = awaitFor(shownPage(this), m_bridge.actions().runFix(action));
    // There are two levels to unwrap: whether the wait gave a result at all, then whether that
    // result holds a failure text. The outer test comes first, so without a result the page isn't
    // touched.
    const auto failure = co_await std::move(fixing);
    // Said only where it can be seen: not in a hidden window.
    if (failure && *failure && isVisible())
        shellToast(this, **failure);
}

// Runs the update and then follows the route it hands back, if there is one. Without a route, or
// without any result from the wait, the current route stays.
QCoro::Task<> StatusPage::updateServer()
{
    auto updating = awaitFor(shownPage(this), m_bridge.updates().updateNow());
    const auto route = co_await std::move(updating);
    if (route && *route)
        m_bridge.routes().setRoute(**route);
}

} // namespace oru
