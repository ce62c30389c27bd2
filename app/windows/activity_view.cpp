/*
 * Shows the request log as a filtered list that grows page by page. A changed search or filter
 * loads from offset 0 and "Load older" from the number of entries held; both go through runLoad,
 * which lets one request out at a time. Its reply goes to apply, which updates the entries and
 * then rebuilds the list or appends to it. m_drawn, m_lastDay and m_headings describe the rows on
 * screen and must be reset whenever the list is cleared. Nothing is locked, so all of this belongs
 * on the widget's own thread.
 */
#include "activity_view.h"

#include "app/client/iso_date.h"
#include "app/shell/cards/tile.h"
#include "app/shell/controls/rounded_fill.h"
#include "app/shell/controls/soft_button.h"
#include "app/shell/layout/layout_hold.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_icons.h"
#include "app/shell/look/oru_text.h"
#include "app/windows/activity_row.h"
#include "app/windows/filter_menu.h"
#include "app/windows/popout_parts.h"
#include "engine/detach.h"
#include "engine/lifetime.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace oru {

namespace {

constexpr const char* kNoMatch = "No activity matches these filters.";

// The rounded search box: a leading icon and a bare line edit; its border turns warm while focused.
class SearchBox : public QWidget {
public:
    SearchBox()
    {
        setFixedHeight(34);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 8, 0);
        layout->setSpacing(0);
        auto* icon = new OruIcon(OruIcons::search(), 15, ColorRole::Sub);
        auto* iconBox = new QWidget;
        iconBox->setMinimumWidth(33);
        auto* iconLayout = new QHBoxLayout(iconBox);
        iconLayout->setContentsMargins(9, 9, 9, 9);
        iconLayout->addWidget(icon, 0, Qt::AlignCenter);
        layout->addWidget(iconBox);
        edit = new QLineEdit;
        edit->setFrame(false);
        edit->setPlaceholderText(QStringLiteral("Search activity…"));
        edit->setAccessibleName(QStringLiteral("Search activity…"));
        edit->setAttribute(Qt::WA_MacShowFocusRect, false);
        edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
        edit->setFont(Look(false).ui(13).font());
        // The line edit takes the focus but the box paints the border, so the box has to watch the
        // edit's events.
        edit->installEventFilter(this);
        layout->addWidget(edit, 1);
    }

    QLineEdit* edit = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // update() only schedules a paint, and the event still goes on to the line edit, which
        // needs it for its cursor.
        if (watched == edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
            update();
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent*) override
    {
        const Look look = Look::of(this);
        QPalette palette = edit->palette();
        // Setting a palette sends a change event and asks for a repaint, so doing it in each paint
        // would keep the box painting for ever. It is set only when the look's colours differ from
        // those in place.
        if (palette.color(QPalette::Text) != look.text() ||
            palette.color(QPalette::PlaceholderText) != look.sub()) {
            palette.setColor(QPalette::Text, look.text());
            palette.setColor(QPalette::PlaceholderText, look.sub());
            edit->setPalette(palette);
        }
        const bool focused = edit->hasFocus();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(look.c(0xE0FFFFFF, 0x14FFFFFF));
        const double width = focused ? 1.5 : 1.0;
        p.setPen(QPen(focused ? look.c(0x8CB2542A, 0x99FFB58A) : look.c(0x1F14161E, 0x24FFFFFF), width));
        // Half the pen width, 0.75 when focused and 0.5 otherwise, keeps the stroke from being cut
        // off at the widget's edge.
        const double inset = width / 2;
        p.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 11, 11);
    }
};

QWidget* privacyBanner()
{
    auto* box = new RoundedFill([](const Look& look) { return look.c(0x1214161E, 0x14FFFFFF); }, 12);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(8);
    layout->addWidget(new OruIcon(OruIcons::lock(), 13, ColorRole::Sub), 0, Qt::AlignTop);
    layout->addWidget(
        new OruText(QStringLiteral("Request content is end-to-end encrypted. Only metadata is kept "
                                   "here, for the last 30 days."),
                    Look(false).ui(12, {.role = ColorRole::Sub, .height = 1.4})),
        1);
    return box;
}

// Gives an empty list when the key holds no list; apply takes that on an older page as "keep the
// choices there are".
QStringList textList(const Value& reply, const char* key)
{
    QStringList out;
    if (const Value* list = asList(member(reply, key))) {
        for (const Value& item : *list)
            out << textOf(item);
    }
    return out;
}

// An unset filter becomes null, both in the request and as the current value handed to a menu.
Value optionalTextOrNothing(const std::optional<QString>& text)
{
    return text ? textValue(*text) : Value();
}

std::vector<MenuChoice> textChoices(const QString& allLabel, const QStringList& values, bool asTypes)
{
    // The first choice carries null, equal to what optionalTextOrNothing gives for an unset
    // filter, so the "all" entry shows as the current one. A type keeps its raw value for the
    // request and shows its word; an actor shows the value itself.
    std::vector<MenuChoice> choices{{Value(), allLabel}};
    for (const QString& v : values)
        choices.push_back({textValue(v), asTypes ? typeWord(v) : v});
    return choices;
}

} // namespace

QString rangeLabel(ActivityRange range)
{
    switch (range) {
    case ActivityRange::All:
        return QStringLiteral("All time");
    case ActivityRange::Today:
        return QStringLiteral("Today");
    case ActivityRange::Week:
        return QStringLiteral("Last 7 days");
    // Month leaves the switch for the return below it, so the function ends in a label on every
    // path.
    case ActivityRange::Month:
        break;
    }
    return QStringLiteral("Last 30 days");
}

std::optional<QString> rangeSince(ActivityRange range, const Clock& clock)
{
    switch (range) {
    case ActivityRange::All:
        return std::nullopt;
    case ActivityRange::Today:
        // startOfDay, not 00:00: where a clock change skips midnight the day begins at the first hour it has.
        return formatIsoUtc(clock.localNow().date().startOfDay(clock.timeZone()));
    case ActivityRange::Week:
        // 7 × 86400 = 604800 seconds: a span back from this moment, not seven calendar days. The
        // month below works the same way, with 30 × 86400 = 2592000.
        return formatIsoUtc(clock.now().addSecs(-604800));
    case ActivityRange::Month:
        break;
    }
    return formatIsoUtc(clock.now().addSecs(-2592000));
}

ActivityView::ActivityView(PopoutRequest request, Clock& clock, const Timings& timings, QWidget* parent)
    : QWidget(parent), m_request(std::move(request)), m_clock(clock), m_timings(timings)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new PopoutScroll;
    outer->addWidget(scroll);
    QVBoxLayout* column = scroll->column();
    column->setSpacing(10);

    auto* search = new SearchBox;
    m_search = search->edit;
    column->addWidget(search);
    connect(m_search, &QLineEdit::textChanged, this, &ActivityView::onSearch);

    auto* chips = new QHBoxLayout;
    chips->setSpacing(6);
    m_rangeChip = new FilterChip(rangeLabel(m_range), [this] { pickRange(); });
    m_rangeChip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_typeChip = new FilterChip(QStringLiteral("All types"), [this] { pickType(); });
    m_actorChip = new FilterChip(QStringLiteral("Everyone"), [this] { pickActor(); });
    // Maximum lets these two shrink below the width of their text but not grow past it, so long
    // names give way first; the range chip keeps its full width.
    for (FilterChip* chip : {m_typeChip, m_actorChip})
        chip->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    chips->addWidget(m_rangeChip);
    chips->addWidget(m_typeChip, 1);
    chips->addWidget(m_actorChip, 1);
    chips->addStretch(0);
    column->addLayout(chips);

    column->addWidget(privacyBanner());

    auto* listBody = new QWidget;
    // listBody is the widget that m_list->parentWidget() returns later, when appendList holds the
    // layout.
    m_list = new QVBoxLayout(listBody);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(0);
    column->addWidget(new Tile(listBody, {.radius = 18, .padding = QMargins(14, 2, 14, 6)}));

    m_older = new SoftButton(
        {.label = QStringLiteral("Load older"), .onTap = [this] { load(false); }, .height = 30});
    column->addWidget(m_older, 0, Qt::AlignHCenter);
    column->addStretch(1);

    // Single shot, so a burst of typing ends in one load. The timeout asks for a reset, since a
    // new search makes the rows shown obsolete.
    m_debounce = new Timer(m_clock, this);
    m_debounce->setSingleShot(true);
    connect(m_debounce, &Timer::timeout, this, [this] { load(true); });

    // Both calls use the chips, the list and the button, so they must come after all of these are
    // made. redraw puts "Loading activity…" into the empty list before the first request goes out.
    redraw();
    load(true);
}

ActivityView::~ActivityView()
{
    // The timer is a child object and is deleted only by the base destructor, when the members its
    // handler uses are already gone; stopping it first rules out a late load.
    m_debounce->stop();
}

void ActivityView::onSearch()
{
    // Starting the timer again on each change of the text moves the load back until typing pauses.
    m_debounce->start(m_timings.activitySearchDebounce);
}

void ActivityView::load(bool reset)
{
    detach(runLoad(reset), "activity");
}

QCoro::Task<> ActivityView::runLoad(bool reset)
{
    // A second "Load older" is simply dropped: it would ask for the same offset and add the same
    // rows twice.
    if (m_loading) {
        // "Load older" is busy while a load is out; a changed search or filter must not be lost.
        if (reset)
            m_reloadPending = true;
        co_return;
    }
    m_loading = true;
    m_reloadPending = false;
    redraw();
    // The filters and the search text are read here, as the request goes out. A reload that had to
    // wait therefore sends the latest choices, however many changes came in between.
    Value args = Value::object();
    args["limit"] = kPage;
    // The offset counts the entries held, so with 120 loaded the next older page starts at 120.
    // This holds only while apply keeps one entry for each item received.
    args["offset"] = reset ? 0 : qint64(m_entries.size());
    args["since"] = optionalTextOrNothing(rangeSince(m_range, m_clock));
    args["type"] = optionalTextOrNothing(m_type);
    args["actor"] = optionalTextOrNothing(m_actor);
    args["q"] = toStd(m_search->text());

    auto asking = askFor(this, m_request, QStringLiteral("activity"), std::move(args));
    auto answer = co_await std::move(asking);
    if (!answer)
        co_return;
    Value reply = std::move(*answer);
    // This must come before the load(true) below: that call enters runLoad again at once, and with
    // m_loading still set it would only mark itself pending and send nothing.
    m_loading = false;
    if (m_reloadPending) {
        // The filters changed while this was out: its rows no longer match what the chips show.
        m_reloadPending = false;
        load(true);
        co_return;
    }
    apply(reply, reset);
}

void ActivityView::apply(const Value& reply, bool reset)
{
    std::vector<Value> page;
    if (const Value* list = asList(member(reply, "entries"))) {
        for (const Value& item : *list)
            page.push_back(item.is_object() ? item : Value::object());
    }
    const QStringList actors = textList(reply, "actors");
    const QStringList types = textList(reply, "types");
    // Counted before the page is moved from. A full page means there may be more: a log of exactly
    // 60 entries still offers "Load older", and the empty page that follows takes the button away.
    const bool full = int(page.size()) == kPage;
    if (reset)
        m_entries = std::move(page);
    else
        m_entries.insert(m_entries.end(), std::make_move_iterator(page.begin()),
                         std::make_move_iterator(page.end()));
    // An older page without these lists leaves the menus as they are; a reset takes the reply's
    // lists even when empty, so no choices from the previous filters stay behind.
    if (!actors.isEmpty() || reset)
        m_actors = actors;
    if (!types.isEmpty() || reset)
        m_types = types;
    m_more = full;
    // m_loaded has to be set before the list is drawn, as redrawList shows the loading message
    // while it is false.
    m_loaded = true;
    redraw();
    if (reset)
        redrawList();
    else
        appendList();
}

void ActivityView::redraw()
{
    m_rangeChip->setText(rangeLabel(m_range));
    m_typeChip->setText(m_type ? typeWord(*m_type) : QStringLiteral("All types"));
    m_actorChip->setText(m_actor ? *m_actor : QStringLiteral("Everyone"));
    m_older->setVisible(m_more);
    m_older->setLabel(m_loading ? QStringLiteral("Loading…") : QStringLiteral("Load older"));
    m_older->setBusy(m_loading);
    // Before the first reply this fills an empty list with the loading message. Later calls leave
    // the rows alone, so changing a chip doesn't clear the list while its load is out.
    if (!m_loaded && m_list->isEmpty())
        redrawList();
}

void ActivityView::redrawList()
{
    // takeAt hands over the layout item but not its widget, so each is disposed of on its own. The
    // widget goes through deleteLater, from the event loop, since a call from one of its own
    // handlers may still be running.
    while (QLayoutItem* item = m_list->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    // These three describe the rows just removed. A stale m_drawn would make appendList skip
    // entries, and a stale m_lastDay would leave the first row without its heading.
    m_drawn = 0;
    m_lastDay.reset();
    m_headings.clear();
    // Adds a centred note in place of rows and leaves m_drawn at 0, which is how appendList tells
    // a note from rows.
    auto message = [this](const QString& text) {
        auto* label = new OruText(text, Look(false).ui(12.5, {.role = ColorRole::Sub}));
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        auto* box = new QWidget;
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(18, 18, 18, 18);
        layout->addWidget(label);
        m_list->addWidget(box);
    };
    if (!m_loaded) {
        message(QStringLiteral("Loading activity…"));
        return;
    }
    if (m_entries.empty()) {
        message(QString::fromUtf8(kNoMatch));
        return;
    }
    appendList();
}

void ActivityView::appendList()
{
    // This can't go round in circles: redrawList empties the layout first, so when it calls back
    // the count is 0 and the rows are drawn.
    if (m_drawn == 0 && m_list->count() > 0) {
        redrawList(); // a message stands where the rows go
        return;
    }
    // An older page that came back empty ends here, without adding an empty block.
    if (m_drawn >= m_entries.size())
        return;
    // Each page's rows sit in a block of their own: a new page lays out only its rows, the blocks above
    // keep their size and are not laid out again.
    auto* block = new QWidget;
    auto* rows = new QVBoxLayout(block);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    const QTimeZone zone = m_clock.timeZone();
    const QDateTime now = m_clock.localNow();
    // The headings shown are worded again from now: past midnight the last one's "Today" reads
    // "Yesterday", as the older rows of the same day under it do, so one day never gets two headings.
    for (auto& [heading, day] : m_headings) {
        // A heading without a time has an empty word that no later "now" can change. The pointer
        // is tested since a QPointer turns null once its widget is deleted.
        if (heading && day)
            heading->setWord(dayWord(*day, now));
    }
    // The loop below compares new rows with m_lastDay, so it must take over the new wording, or
    // the same day would get a second heading.
    if (!m_headings.empty() && m_headings.back().first)
        m_lastDay = m_headings.back().first->word();
    for (; m_drawn < m_entries.size(); ++m_drawn) {
        const Value& entry = m_entries[m_drawn];
        const auto at = entryTime(entry, zone);
        const QString word = at ? dayWord(*at, now) : QString();
        // m_lastDay without a value differs from every word, even an empty one, so the first entry
        // gets a heading even if it has no time. For the same reason a missing value marks that
        // heading as the first of the list.
        const bool first = m_lastDay != word;
        if (first) {
            auto* heading = new DayHeading(word, !m_lastDay.has_value());
            rows->addWidget(heading);
            m_headings.emplace_back(heading, at);
            m_lastDay = word;
        }
        rows->addWidget(new ActivityRow(entry, now, first));
    }
    const LayoutHold hold(m_list->parentWidget());
    m_list->addWidget(block);
    // A widget added under a visible parent stays hidden until it is shown, which the layout would
    // do only on a later turn of the event loop. Showing it here makes the rows count while the
    // hold is in force; under a hidden parent the block appears along with it.
    if (m_list->parentWidget()->isVisible())
        block->show();
}

void ActivityView::pickRange()
{
    std::vector<MenuChoice> choices;
    for (ActivityRange r :
         {ActivityRange::All, ActivityRange::Today, ActivityRange::Week, ActivityRange::Month})
        choices.push_back({Value(int(r)), rangeLabel(r)});
    // The menu answers later, when this view may be gone, so the callback holds a guarded pointer
    // and tests it before use.
    QPointer<ActivityView> self(this);
    ChoiceMenu::open(m_rangeChip, Value(int(m_range)), choices, [self](std::optional<Value> chosen) {
        // No value means the menu was dismissed: the range stays and nothing is loaded. Otherwise
        // the number is one of those put in above, as Week goes in as 2 and comes back as Week.
        if (!self || !chosen || !chosen->is_number_integer())
            return;
        self->m_range = ActivityRange(chosen->get<int>());
        self->redraw();
        self->load(true);
    });
}

void ActivityView::pickType()
{
    QPointer<ActivityView> self(this);
    ChoiceMenu::open(m_typeChip, optionalTextOrNothing(m_type),
                     textChoices(QStringLiteral("All types"), m_types, true),
                     [self](std::optional<Value> chosen) {
                         if (!self || !chosen)
                             return;
                         // "All types" comes back as a null value, not as a missing one, so it
                         // passes the test above and clears the filter. The filter must be set
                         // before load, which reads it.
                         self->m_type = textIfString(*chosen);
                         self->redraw();
                         self->load(true);
                     });
}

void ActivityView::pickActor()
{
    QPointer<ActivityView> self(this);
    ChoiceMenu::open(m_actorChip, optionalTextOrNothing(m_actor),
                     textChoices(QStringLiteral("Everyone"), m_actors, false),
                     [self](std::optional<Value> chosen) {
                         if (!self || !chosen)
                             return;
                         // As with types, null stands for "Everyone" and clears the filter, while
                         // a dismissed menu has already returned above.
                         self->m_actor = textIfString(*chosen);
                         self->redraw();
                         self->load(true);
                     });
}

} // namespace oru
