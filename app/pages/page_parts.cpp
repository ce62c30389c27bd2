#include "page_parts.h"

#include "app/shell/cards/tile.h"
#include "app/shell/controls/loader.h"
#include "app/shell/focus/focus_landing.h"
#include "app/shell/focus/keys_kept.h"
#include "app/shell/layout/layout_hold.h"
#include "app/shell/layout/row_stack.h"
#include "app/shell/rows/settings_rows.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QHash>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace oru {

namespace {

// A row with the hairline above it, shown for every row but the first.
class RowCell : public QWidget {
public:
    explicit RowCell(QWidget* body) : m_body(body)
    {
        // A row resting out of sight keeps its room, so the list's height and scroll place stay.
        QSizePolicy policy = sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        setSizePolicy(policy);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        m_line = new Hairline;
        column->addWidget(m_line);
        column->addWidget(body);
    }
    QWidget* body() const { return m_body; }
    void setDivided(bool divided) { m_line->setVisible(divided); }

private:
    QWidget* m_body;
    Hairline* m_line;
};

// A widget made without a parent stands at (0, 0), 640 by 480, until its layout places it: shown there, it
// would mark whatever the host draws in that corner (the rows on screen) for drawing again. It waits under
// the host instead, out of its sight, for the layout to put it in its place.
void placeUnder(QWidget* host, QWidget* made)
{
    if (host && !made->isVisible())
        made->move(0, host->height());
}

} // namespace

QTimer* afterFrame(QObject* owner, std::function<void()> run)
{
    auto* timer = new QTimer(owner);
    timer->setSingleShot(true);
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, owner, std::move(run));
    return timer;
}

PartData& PartData::operator<<(const QString& text)
{
    m_bytes += text.toUtf8();
    m_bytes += '\x1f';
    return *this;
}

PartData& PartData::operator<<(const char* text)
{
    m_bytes += text;
    m_bytes += '\x1f';
    return *this;
}

PartData& PartData::operator<<(const std::optional<QString>& text)
{
    if (!text) {
        m_bytes += "\x1e\x1f"; // none differs from every text, the empty one too
        return *this;
    }
    return *this << *text;
}

PartData& PartData::operator<<(bool flag)
{
    m_bytes += flag ? '1' : '0';
    m_bytes += '\x1f';
    return *this;
}

PartData& PartData::operator<<(qint64 number)
{
    m_bytes += QByteArray::number(number);
    m_bytes += '\x1f';
    return *this;
}

PartData& PartData::operator<<(double number)
{
    m_bytes += QByteArray::number(number, 'g', 17);
    m_bytes += '\x1f';
    return *this;
}

void PartColumn::append(std::vector<PagePart> parts)
{
    m_touched = 0;
    QWidget* host = m_layout->parentWidget();
    const LayoutHold hold(host);
    for (PagePart& part : parts) {
        QWidget* made = part.make();
        ++m_touched;
        // Before the closing stretch, when there is one.
        int at = m_endStretch ? m_layout->count() - 1 : m_layout->count();
        if (part.gapBefore > 0)
            m_layout->insertSpacing(at++, part.gapBefore);
        m_layout->insertWidget(at, made, 0, part.align);
        if (host && host->isVisible()) {
            placeUnder(host, made);
            made->show();
        }
        m_shown.push_back({part.key, std::move(part.data), made, part.gapBefore, part.align});
    }
}

PagePart loadingPart()
{
    return {QStringLiteral("loading"),
            QByteArray(),
            [] {
                auto* spinner = new OruSpinner;
                spinner->setFixedSize(28, 28);
                return static_cast<QWidget*>(spinner);
            },
            {},
            0,
            Qt::AlignHCenter};
}

std::vector<QWidget*> PartColumn::widgets() const
{
    std::vector<QWidget*> out;
    out.reserve(m_shown.size());
    for (const Shown& shown : m_shown)
        out.push_back(shown.widget);
    return out;
}

PartGroup::PartGroup(bool strong, QWidget* parent) : QWidget(parent)
{
    // Draws nothing of its own: grown by rows added under the ones on screen, only the room gained is drawn.
    setAttribute(Qt::WA_StaticContents);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* tile =
        new Tile(nullptr, {.strong = strong, .radius = strong ? 20.0 : 18.0, .padding = {14, 2, 14, 2}});
    outer->addWidget(tile);
    tile->contentLayout()->setSpacing(0);
    m_rows = std::make_unique<PartColumn>(tile->contentLayout());
    startWaker();
}

PartGroup::PartGroup(Bare bare, QWidget* parent) : QWidget(parent), m_divided(false)
{
    setAttribute(Qt::WA_StaticContents);
    auto* column = new RowStack(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(bare.gap);
    m_rows = std::make_unique<PartColumn>(column);
    startWaker();
}

void PartGroup::startWaker()
{
    m_waker = afterFrame(this, [this] { wakeSome(); });
}

PartGroup::~PartGroup() = default;

void PartGroup::inCells(std::vector<PagePart>& rows, int firstPlace) const
{
    int place = firstPlace;
    for (PagePart& row : rows) {
        // Made with its hairline as it will stand: laid out with another, the list would be drawn a pixel
        // off and then again.
        const bool divided = m_divided && place++ > 0;
        row.make = [make = std::move(row.make), divided]() -> QWidget* {
            auto* cell = new RowCell(make());
            cell->setDivided(divided);
            return cell;
        };
        if (row.update) {
            row.update = [update = std::move(row.update)](QWidget* cell) {
                return update(static_cast<RowCell*>(cell)->body());
            };
        }
    }
}

void PartGroup::setRows(std::vector<PagePart> rows)
{
    inCells(rows, 0);
    m_rows->show(std::move(rows));
    // Rows kept may stand elsewhere now.
    bool first = true;
    for (QWidget* cell : m_rows->widgets()) {
        static_cast<RowCell*>(cell)->setDivided(m_divided && !first);
        first = false;
    }
}

void PartGroup::appendRows(std::vector<PagePart> rows)
{
    inCells(rows, m_rows->count());
    m_rows->append(std::move(rows));
}

QWidget* PartGroup::row(const QString& key) const
{
    auto* cell = static_cast<RowCell*>(m_rows->widget(key));
    return cell ? cell->body() : nullptr;
}

int PartGroup::rowCount() const
{
    return m_rows->count();
}

int PartGroup::touched() const
{
    return m_rows->touched();
}

namespace {

// Rows shown again in one turn of the event loop: a few milliseconds' work, so the window keeps answering.
constexpr int kRowsWokenPerTurn = 40;

} // namespace

void PartGroup::rest(const QRect& seen)
{
    for (QWidget* cell : m_rows->widgets()) {
        if (!cell || cell->isHidden())
            continue;
        const QRect place(cell->mapTo(this, QPoint(0, 0)), cell->size());
        if (place.intersects(seen))
            continue;
        cell->hide();
        m_resting.emplace_back(cell);
    }
    // Nearest the part seen first: those are the rows a scroll reaches first.
    const int middle = seen.center().y();
    std::stable_sort(m_resting.begin(), m_resting.end(), [this, middle](const auto& a, const auto& b) {
        const auto distance = [this, middle](QWidget* cell) {
            return cell ? std::abs(cell->mapTo(this, QPoint(0, cell->height() / 2)).y() - middle) : 0;
        };
        return distance(a) < distance(b);
    });
}

void PartGroup::wake()
{
    if (!m_resting.empty())
        m_waker->start();
}

void PartGroup::wakeSome()
{
    // Away again: the rest wait for the next return.
    if (!isVisible())
        return;
    // The rows' own column is laid out once for the lot, not once for each row shown.
    QWidget* column = nullptr;
    for (const QPointer<QWidget>& cell : m_resting) {
        if (cell) {
            column = cell->parentWidget();
            break;
        }
    }
    const LayoutHold hold(column);
    int woken = 0;
    while (!m_resting.empty() && woken < kRowsWokenPerTurn) {
        const QPointer<QWidget> cell = m_resting.front();
        m_resting.erase(m_resting.begin());
        if (cell && cell->isHidden()) {
            cell->show();
            ++woken;
        }
    }
    wake();
}

namespace {

// The row groups under `root`, without looking inside them: a group's rows hold no groups, and a long list's
// widgets are most of a page's.
template <typename Each> void forEachGroup(QWidget* root, const Each& each)
{
    for (QObject* child : root->children()) {
        if (auto* group = qobject_cast<PartGroup*>(child))
            each(group);
        else if (child->isWidgetType())
            forEachGroup(static_cast<QWidget*>(child), each);
    }
}

} // namespace

RowSteps::RowSteps(QObject* owner, int step, Source source)
    : m_step(step), m_source(std::move(source)), m_limit(step), m_next(afterFrame(owner, [this] { grow(); }))
{}

void RowSteps::show(int count)
{
    m_count = count;
    PartGroup* group = m_source.group();
    if (!group)
        return;
    const int shown = std::min(count, m_limit);
    std::vector<PagePart> rows;
    rows.reserve(size_t(shown));
    for (int i = 0; i < shown; ++i)
        rows.push_back(m_source.row(i));
    group->setRows(std::move(rows));
    if (shown < count && !m_next->isActive())
        m_next->start();
}

void RowSteps::grow()
{
    PartGroup* group = m_source.group();
    if (!group || m_source.away())
        return;
    // Only the next rows are made: the ones shown are left alone.
    const int from = group->rowCount();
    m_limit = std::max(m_limit, from) + m_step;
    const int to = std::min(m_count, m_limit);
    std::vector<PagePart> rows;
    for (int i = from; i < to; ++i)
        rows.push_back(m_source.row(i));
    group->appendRows(std::move(rows));
    if (to < m_count)
        m_next->start();
    else if (m_source.whole)
        m_source.whole();
}

void restUnseenRows(QAbstractScrollArea* view)
{
    QWidget* viewport = view ? view->viewport() : nullptr;
    if (!viewport)
        return;
    // Only what is seen: the rows nearest it are the first to come back, a turn later.
    const QRect seen = viewport->rect();
    forEachGroup(viewport, [&](PartGroup* group) {
        const QPoint origin = group->mapTo(viewport, QPoint(0, 0));
        group->rest(seen.translated(-origin));
    });
}

void wakeRestingRows(QAbstractScrollArea* view)
{
    if (!view || !view->viewport())
        return;
    forEachGroup(view->viewport(), [](PartGroup* group) { group->wake(); });
}

QWidget* PartColumn::widget(const QString& key) const
{
    for (const Shown& shown : m_shown) {
        if (shown.key == key)
            return shown.widget;
    }
    return nullptr;
}

void PartColumn::show(std::vector<PagePart> parts)
{
    m_touched = 0;
    QHash<QString, int> before;
    for (int i = 0; i < int(m_shown.size()); ++i)
        before.insert(m_shown[i].key, i);
    std::vector<bool> kept(m_shown.size(), false);
    std::vector<Shown> next;
    next.reserve(parts.size());
    std::vector<QWidget*> gone;
    bool moved = parts.size() != m_shown.size();
    QWidget* host = m_layout->parentWidget();

    for (PagePart& part : parts) {
        const auto it = before.constFind(part.key);
        const int index = it == before.constEnd() ? -1 : *it;
        if (index >= 0 && !kept[size_t(index)] && m_shown[size_t(index)].widget) {
            Shown& old = m_shown[size_t(index)];
            kept[size_t(index)] = true;
            moved = moved || index != int(next.size()) || old.gapBefore != part.gapBefore ||
                    old.align != part.align;
            if (old.data == part.data) {
                next.push_back(old);
                continue;
            }
            if (part.update && part.update(old.widget)) {
                ++m_touched;
                next.push_back({part.key, std::move(part.data), old.widget, part.gapBefore, part.align});
                continue;
            }
            QWidget* made = remakeInPlace(old, part, host);
            moved = true;
            gone.push_back(old.widget);
            next.push_back({part.key, std::move(part.data), made, part.gapBefore, part.align});
            continue;
        }
        moved = true;
        ++m_touched;
        next.push_back({part.key, std::move(part.data), part.make(), part.gapBefore, part.align});
    }
    for (size_t i = 0; i < m_shown.size(); ++i) {
        if (!kept[i] && m_shown[i].widget)
            gone.push_back(m_shown[i].widget);
    }
    m_shown = std::move(next);
    if (moved || !gone.empty())
        relayOut(gone, host);
    // Keys that waited on the page for something to press go to what came.
    if (host)
        keysOnFromArea(host);
}

// Made anew where it stands; the keys move to the control in the same role in the new one.
QWidget* PartColumn::remakeInPlace(const Shown& old, PagePart& part, QWidget* host)
{
    QWidget* made = part.make();
    ++m_touched;
    if (const KeysInPart keys(old.widget); keys.held()) {
        delete m_layout->replaceWidget(old.widget, made);
        if (host && host->isVisible()) {
            made->setGeometry(old.widget->geometry());
            made->show();
        }
        keys.handTo(made);
    }
    return made;
}

// Drops the parts that went and lays the column out again in the order of m_shown.
void PartColumn::relayOut(const std::vector<QWidget*>& gone, QWidget* host)
{
    // A part that went with the keys in it leaves them to the page, not to whatever Qt finds next.
    bool keysLeft = false;
    for (QWidget* old : gone)
        keysLeft = keysLeft || KeysInPart(old).held();
    // The old widgets may be inside the handler that asked for this redraw: they go once it has returned.
    for (QWidget* old : gone) {
        m_layout->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    while (QLayoutItem* item = m_layout->takeAt(0))
        delete item; // the item only: the widgets stay
    for (const Shown& shown : m_shown) {
        if (shown.gapBefore > 0)
            m_layout->addSpacing(shown.gapBefore);
        m_layout->addWidget(shown.widget, 0, shown.align);
    }
    if (m_endStretch)
        m_layout->addStretch(1);
    if (host && host->isVisible()) {
        const LayoutHold hold(host);
        for (const Shown& shown : m_shown) {
            if (shown.widget->isHidden() && !shown.widget->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
                placeUnder(host, shown.widget);
                shown.widget->show();
            }
        }
    }
    if (keysLeft && host && !focusPageAround(host))
        focusFirstIn(host);
}

} // namespace oru
