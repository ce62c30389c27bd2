/*
 * Draws the Vozur page from the listing the bridge holds, and carries out adding a Nook. read()
 * counts a read as out and starts refresh(), which stores its answer on the bridge; redraw() then
 * turns the stored listing into keyed parts and hands them to m_parts, which leaves widgets alone
 * where key and data are unchanged. The list itself goes in as an empty group, and m_listRows
 * fills it afterwards from m_listKey and m_listed, so the parts must be shown before the rows.
 * add() asks, sends the request and stores the new listing, with m_busy holding off a second add
 * meanwhile.
 */
#include "nooks_page.h"

#include "app/client/oru_client.h"
#include "app/core/bridge/family_nooks.h"
#include "app/core/bridge/routes.h"
#include "app/core/bridge/shell_bridge.h"
#include "app/core/desktop_state.h"
#include "app/pages/nook_icon.h"
#include "app/pages/nook_listing.h"
#include "app/pages/page_flow.h"
#include "app/pages/state_line.h"
#include "app/shell/cards/tile.h"
#include "app/shell/controls/accent_button.h"
#include "app/shell/controls/press.h"
#include "app/shell/controls/soft_button.h"
#include "app/shell/glass/glass_dialog.h"
#include "app/shell/layout/opacity.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_icons.h"
#include "app/shell/look/oru_text.h"
#include "app/shell/rows/settings_rows.h"
#include "engine/lifetime.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace oru {

namespace {

// Rows of a long list made in the page's first frame, and in each turn after it until all are there.
constexpr int kNookRowsPerStep = 12;

const QString kNooksTryAgain = QStringLiteral("That didn’t work. Try again.");

// One of the two tabs: semi-bold with a 2-point accent underline when selected.
class ViewTab : public Press {
public:
    // The selected look is fixed when the tab is made. Switching works because tabRow() puts the
    // choice in its part's data, so new tabs are built.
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
        // The press is handed the same label, so a screen reader need not meet the name twice.
        text->setAccessibleHidden(true);
        // The two extra points at the bottom match the height of the underline painted there.
        text->setContentsMargins(2, 8, 2, 10);
        return text;
    }
    bool m_selected;
};

// The round add button: 30 by 30 in the accent colour; at 40 % and inert without an action.
class PlusButton : public Press {
public:
    // The action is copied into the base, not moved, because the body still has to test whether
    // there is one.
    PlusButton(const QString& label, std::function<void()> onTap)
        : Press(new OruIcon(OruIcons::plus(), 16, ColorRole::OnAccent), onTap, label)
    {
        setFixedSize(30, 30);
        // 30 less 7 on either side leaves exactly the 16 the icon needs.
        layout()->setContentsMargins(7, 7, 7, 7);
        if (!onTap)
            setWidgetOpacity(this, 0.4);
    }

protected:
    // The base's painting is left out, so the disc is all the button draws itself; the plus is a
    // child widget and comes out on top.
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
    // The row speaks for the name it draws; the button at its end says what it does with it.
    row->setAccessibleName(nookText(item, "name"));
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
    // A nameless one keeps its lines in the middle. Hidden, never shown here: shown before the row holds it,
    // it would be a window of its own on the desktop for a moment.
    if (name->text().trimmed().isEmpty())
        name->hide();
    words->addWidget(name);
    // These widgets come in without a parent, and the row takes them over.
    for (QWidget* w : under)
        words->addWidget(w);
    words->addStretch(1);
    // Joining the two layouts is what gives the name and the lines under it their parent, the row.
    line->addLayout(words, 1);
    line->addWidget(trailing, 0, Qt::AlignVCenter);
    return row;
}

} // namespace

namespace {

// A page's text as a part of its own.
PagePart textPart(const QString& key, const QString& text, const TextStyle& style, int gapBefore,
                  bool centred = false)
{
    // Only the text is compared at a redraw, and a changed text means a new label. So a key must
    // keep to one style and alignment; the gap is compared by the column itself.
    PartData data;
    data << text;
    return {key,
            data.bytes(),
            [text, style, centred]() -> QWidget* {
                auto* label = new OruText(text, style);
                if (centred)
                    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
                return label;
            },
            {},
            gapBefore};
}

} // namespace

NooksPage::~NooksPage() = default;

// The row callbacks look up m_listKey and m_listed when they are called, so one RowSteps serves
// both tabs and every later listing. They may not run before m_parts exists, which holds because
// making a RowSteps sets up its timer and calls none of them.
NooksPage::NooksPage(ShellBridge& bridge, QWidget* parent)
    : QWidget(parent), m_bridge(bridge),
      m_listRows(this, kNookRowsPerStep,
                 {.group =
                      [this] {
                          // The cast holds because listRows() is what sets the key, and it puts a
                          // PartGroup under it. No group tells the row steps there is nothing to
                          // fill.
                          return m_listKey.isEmpty() ? nullptr
                                                     : static_cast<PartGroup*>(m_parts->widget(m_listKey));
                      },
                  .row = [this](int i) { return listRow(m_listed[size_t(i)]); },
                  .away = [this] { return parked(); }})
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_parts = std::make_unique<PartColumn>(column, true);
    // A change redraws from what the bridge holds; it does not start another read of the listing.
    connect(&bridge, &ShellBridge::changed, this, &NooksPage::redraw);
    read();
}

void NooksPage::returned()
{
    // The last visit's add ended when it was left: each visit starts on Yours, free to add.
    m_discover = false;
    // An add whose visit is over returns without clearing this flag, so it has to be cleared here
    // or the plus buttons would stay inert.
    m_busy = false;
    read();
}

void NooksPage::read()
{
    // Counted before the redraw, so that the page shows the loading state and not an old failure.
    // It is a count because reads can overlap: with two out and no listing, the first failure
    // leaves 1 and the spinner stays, the second leaves 0 and the failure tile appears.
    ++m_reading;
    redraw();
    detachFor(this, refresh(), "nooks");
}

void NooksPage::redraw()
{
    // Nothing is drawn while the page is away; the redraw in read() catches up on the return.
    if (parked())
        return;
    // The empty object lets the lookups below run without a listing. hasListing() is what tells an
    // unread listing from an empty one.
    const Value listing = m_bridge.family().nooks().value_or(Value::object());
    const Look look(false);
    // The failed, loading and empty states leave both of these cleared, so the row steps find no
    // group and a count of 0.
    m_listKey.clear();
    m_listed.clear();
    std::vector<PagePart> parts;
    parts.push_back(textPart(QStringLiteral("title"), QStringLiteral("Vozur"), look.serif(28), 0));
    parts.push_back(textPart(QStringLiteral("intro"),
                             QStringLiteral("Extras your family adds to Oru. They run from this Mac and open "
                                            "in Safari on your family’s phones."),
                             look.ui(13, {.role = ColorRole::Sub, .height = 1.45}), 6));
    parts.push_back(tabRow());

    // What the last part leaves under it before the notices.
    int trailing = 0;
    if (readFailed() && !m_reading) {
        // Never shown as "No Vozur yet": the listing is unknown, not empty.
        parts.push_back({QStringLiteral("failed"),
                         QByteArray(),
                         [this, look]() -> QWidget* {
                             auto* tile = new Tile(nullptr, {.padding = {18, 16, 18, 16}});
                             tile->contentLayout()->setSpacing(10);
                             tile->contentLayout()->addWidget(
                                 new OruText(kCouldNotLoad, look.ui(13, {.role = ColorRole::Sub})));
                             tile->contentLayout()->addWidget(
                                 new SoftButton({.label = QStringLiteral("Try again"),
                                                 .onTap =
                                                     [this] {
                                                         // read() redraws at once, which takes away the tile
                                                         // this button stands in while its handler still
                                                         // runs. That works because the column deletes
                                                         // dropped widgets later, from the event loop.
                                                         m_readFailed = false;
                                                         read();
                                                     },
                                                 .height = 30}),
                                 0, Qt::AlignLeft);
                             return tile;
                         },
                         {},
                         14});
    } else if (!hasListing()) {
        // The read is on its way: an unread listing is not an empty one.
        PagePart loading = loadingPart();
        loading.gapBefore = 14;
        parts.push_back(std::move(loading));
    } else if (m_discover) {
        addDiscover(parts, listing);
    } else {
        addYours(parts, listing);
        // A notice after the list stands 8 + 14 = 22 below it, but 14 below the empty tile. The
        // list's rows are not in the parts yet, so the last key is that of the group.
        trailing = parts.back().key == QLatin1String("yours") ? 8 : 0;
    }

    const Value& notices = member(listing, "notices");
    if (notices.is_object()) {
        const QString wontHear = textIfString(member(notices, "wont_hear")).value_or(QString());
        if (!wontHear.isEmpty()) {
            parts.push_back(textPart(QStringLiteral("wontHear"), wontHear,
                                     look.ui(12, {.role = ColorRole::WarnText, .height = 1.4}), trailing + 14,
                                     true));
            // The room under the list is used up by this notice, so the beta line follows it at
            // 14, not 22.
            trailing = 0;
        }
    }
    if (isTrue(member(listing, "beta"))) {
        parts.push_back(
            textPart(QStringLiteral("beta"),
                     QStringLiteral("Vozur are in beta. You see them because Get beta updates is on."),
                     look.ui(12, {.role = ColorRole::Sub, .height = 1.4}), trailing + 14, true));
    }
    // First the parts, then the rows: the group the rows go into is looked up among the parts just
    // shown.
    m_parts->show(std::move(parts));
    // Of 30 items, 12 rows are made here, then 12 and 6 in later turns. The limit reached is kept,
    // so a later redraw covers all 30 at once, and rows with unchanged data are not made again.
    m_listRows.show(int(m_listed.size()));
    // An icon that failed before may be there now.
    for (NookIcon* icon : findChildren<NookIcon*>())
        icon->check();
}

PagePart NooksPage::tabRow()
{
    // The selected tab is all the row depends on, so other redraws leave the tabs, and any focus
    // in them, alone.
    PartData data;
    data << m_discover;
    return {
        QStringLiteral("tabs"),
        data.bytes(),
        [this]() -> QWidget* {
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
        },
        {},
        14};
}

void NooksPage::addYours(std::vector<PagePart>& parts, const Value& listing)
{
    const std::vector<Value> yours = nookList(member(listing, "yours"));
    if (yours.empty()) {
        // With constant data the tile stays as it is from one redraw to the next, until its key
        // drops out.
        parts.push_back({QStringLiteral("empty"),
                         QByteArray(),
                         [this]() -> QWidget* {
                             const Look look(false);
                             auto* tile = new Tile(nullptr, {.padding = {18, 20, 18, 20}});
                             auto* inner = tile->contentLayout();
                             inner->setSpacing(6);
                             auto* title =
                                 new OruText(QStringLiteral("No Vozur yet"), look.ui(14, {.weight = 600}));
                             title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
                             inner->addWidget(title);
                             auto* line =
                                 new OruText(QStringLiteral("Nothing is added by itself. Pick one in "
                                                            "Discover and it shows up here."),
                                             look.ui(12.5, {.role = ColorRole::Sub, .height = 1.4}));
                             line->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
                             inner->addWidget(line);
                             inner->addSpacing(6);
                             inner->addWidget(new AccentButton({.label = QStringLiteral("Browse Vozur"),
                                                                .onTap = [this] { showTab(true); },
                                                                .height = 32}),
                                              0, Qt::AlignHCenter);
                             return tile;
                         },
                         {},
                         14});
        return;
    }
    listRows(parts, QStringLiteral("yours"), yours, 14);
}

PagePart NooksPage::yoursRow(const Value& item)
{
    // The id is what a row is matched by, and two items sharing one would have the second row
    // built anew at each redraw. The data is the whole item, so a change in any field, the state
    // included, remakes the row.
    const QString id = nookText(item, "id");
    return {QStringLiteral("yours:") + id, toJsonBytes(item), [this, item, id]() -> QWidget* {
                auto* chevron = new OruIcon(OruIcons::chevronRight(), 14, ColorRole::Sub);
                QWidget* row = nookRow(m_bridge, item, {new StateLine(nookText(item, "state"))}, chevron);
                auto* tile = new Tile(row, {.padding = {12, 12, 14, 12}});
                return new Press(
                    tile, [this, id] { m_bridge.routes().setRoute(QStringLiteral("Vozur/") + id); },
                    nookText(item, "name"));
            }};
}

void NooksPage::addDiscover(std::vector<PagePart>& parts, const Value& listing)
{
    // The first part stands 14 below the tabs and later ones 8 apart. With a message and a list
    // the closing line gets 8 + 6 = 14; with neither it gets 14 + 6 = 20.
    int gap = 14;
    const Value& cantAdd = member(listing, "cant_add");
    if (cantAdd.is_object()) {
        const QString message = textIfString(member(cantAdd, "message")).value_or(QString());
        if (!message.isEmpty()) {
            PartData data;
            data << message;
            parts.push_back({QStringLiteral("cantAdd"),
                             data.bytes(),
                             [message]() -> QWidget* {
                                 return new Tile(new OruText(message, Look(false).ui(13, {.height = 1.4})));
                             },
                             {},
                             gap});
            gap = 8;
        }
    }
    // Kept in a member because discoverRow() also runs in later turns, long after this method has
    // returned. It must be set before the rows are shown.
    m_canAdd = isTrue(member(listing, "can_add")) && !m_busy;
    const std::vector<Value> discover = nookList(member(listing, "discover"));
    if (!discover.empty()) {
        listRows(parts, QStringLiteral("discover"), discover, gap);
        gap = 8;
    }
    // With both lists empty nothing has been added, so the line about having added every Nook
    // would be untrue; it needs an empty Discover and something in Yours.
    const bool yoursEmpty = nookList(member(listing, "yours")).empty();
    parts.push_back(textPart(QStringLiteral("closing"),
                             discover.empty() && !yoursEmpty
                                 ? QStringLiteral("You’ve added every Nook there is so far. New ones appear "
                                                  "here once Halvane has checked them.")
                                 : QStringLiteral("New Vozur appear here once Halvane has checked them."),
                             Look(false).ui(12, {.role = ColorRole::Sub, .height = 1.4}), gap + 6, true));
}

PagePart NooksPage::discoverRow(const Value& item)
{
    QByteArray data = toJsonBytes(item);
    // The button depends on this flag, which is not in the item. Without it in the data, rows
    // already shown would keep a live plus while an add is under way.
    data += m_canAdd ? "|can" : "|cannot";
    return {QStringLiteral("discover:") + nookText(item, "id"), data,
            [this, item, canAdd = m_canAdd]() -> QWidget* {
                const Look look(false);
                // Left empty when adding is not possible, which is what makes the plus button dim
                // and inert.
                std::function<void()> onAdd;
                if (canAdd)
                    onAdd = [this, item] { detachFor(this, add(item), "nooks"); };
                auto* plus = new PlusButton(QStringLiteral("Add ") + nookText(item, "name"), onAdd);
                auto* checked = new OruText(QStringLiteral("Checked by Halvane"),
                                            look.ui(12, {.role = ColorRole::OkText, .weight = 500}));
                QWidget* row = nookRow(
                    m_bridge, item,
                    {smallMuted(QStringLiteral("Made by ") + nookText(item, "made_by")), checked}, plus);
                return new Tile(row, {.padding = {12, 12, 12, 12}});
            }};
}

void NooksPage::listRows(std::vector<PagePart>& parts, const QString& key, std::vector<Value> items,
                         int gapBefore)
{
    // One group for the list, its rows filled once the page's parts stand.
    m_listKey = key;
    // Kept after this call, since the row steps go on reading items from it by index until the
    // list is whole.
    m_listed = std::move(items);
    // The group's own data is constant, so it outlives redraws of the same tab and its rows are
    // compared one by one inside it.
    parts.push_back({key, QByteArray(), [] { return new PartGroup(PartGroup::Bare{8}); }, {}, gapBefore});
}

PagePart NooksPage::listRow(const Value& item)
{
    return m_listKey == QLatin1String("yours") ? yoursRow(item) : discoverRow(item);
}

void NooksPage::showTab(bool discover)
{
    if (m_discover == discover)
        return;
    // Both tabs come from the same listing, so a switch needs a redraw and no new read.
    m_discover = discover;
    redraw();
}

bool NooksPage::hasListing() const
{
    return m_bridge.family().nooks().has_value();
}

QCoro::Task<> NooksPage::refresh()
{
    // Two levels: the outer is empty when the page went during the wait, the inner when the read
    // failed.
    std::optional<std::optional<Value>> listing;
    try {
        // Awaited for the page's life, not for the visit, so a read that ends after the route was
        // left still reaches the bridge.
        auto reading = awaitFor(this, m_bridge.state().client().nooks());
        listing = co_await std::move(reading);
        if (!listing)
            co_return;
    } catch (const std::exception&) {
        // An inner empty value, not an outer one: the code below must still run, to take this read
        // off the count and show the failure.
        listing = std::optional<Value>();
    }
    // Taken off before either redraw, as the failure tile waits for the count to reach 0.
    --m_reading;
    if (!*listing) {
        // If the bridge still has an earlier listing, readFailed() stays false and the page goes
        // on showing that one.
        m_readFailed = true;
        redraw();
        co_return;
    }
    m_readFailed = false;
    m_bridge.family().setNooks(std::move(**listing));
    redraw();
}

// The item is taken by value because the row whose button started this is remade while the add is
// still waiting.
QCoro::Task<> NooksPage::add(Value item)
{
    const Value& nameValue = member(item, "name");
    const QString name = textOf(nameValue).isEmpty() ? QStringLiteral("this Nook") : textOf(nameValue);
    // Taken before the first wait, so that leaving the route while the dialog stands ends the add,
    // even if the page is back by the time of an answer.
    const Owner shown = shownPage(this);
    auto asking = awaitFor(
        shown, confirmGlass(this, {.title = QStringLiteral("Add ") + name + QStringLiteral(" to this Mac?"),
                                   .body = QStringLiteral("It runs from this Mac and opens in "
                                                          "Safari on your family’s phones."),
                                   .confirmLabel = QStringLiteral("Add")}));
    const auto confirmed = co_await std::move(asking);
    // Stops when the visit ended, when the answer was no, or when another add began while this
    // dialog was open.
    if (!confirmed || !*confirmed || m_busy)
        co_return;
    m_busy = true;
    // Remakes the Discover rows with inert buttons while the request is out.
    redraw();
    NookActionResult result;
    try {
        // Awaited for the page and not for the visit: once sent, the add may take effect, and its
        // listing is wanted even if the route was left.
        auto sending = awaitFor(this, m_bridge.state().client().nookAct(nookText(item, "id"),
                                                                        QStringLiteral("add"), std::nullopt));
        auto answer = co_await std::move(sending);
        if (!answer)
            co_return; // gone: the bridge learns the listing from its next refresh
        result = std::move(*answer);
    } catch (const std::exception&) {
        // No listing is set, so this ends in the same message path as a refusal from the server.
        result.error = kNooksTryAgain;
    }
    // The listing is the bridge's whether or not the page is still shown; the rest belongs to the visit.
    if (result.listing)
        m_bridge.family().setNooks(std::move(*result.listing));
    // The busy flag is left alone here. returned() has cleared it already, and by now it may
    // belong to an add from the next visit.
    if (!shown)
        co_return;
    m_busy = false;
    // A listing in the answer is what counts as success. The page then turns to Yours; otherwise
    // it stays on the tab it was on and says the error given, or a general one.
    if (result.listing) {
        m_discover = false;
        redraw();
        m_bridge.say(name + QStringLiteral(" is added."));
        co_return;
    }
    redraw();
    m_bridge.say(result.error.value_or(kNooksTryAgain));
}

} // namespace oru
