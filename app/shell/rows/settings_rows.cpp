/*
 * Builds the pieces of a settings page: rows with a switch or free content, the tile that groups
 * them, the caption above and the divider line. The two row types share titleColumn() for their
 * left side, which takes the spare width and pushes the control to the right edge. Options are
 * read once, in the constructors, so a row does not follow later changes to them.
 */
#include "settings_rows.h"

#include "app/shell/cards/tile.h"
#include "app/shell/controls/oru_switch.h"
#include "app/shell/controls/press.h"
#include "app/shell/layout/opacity.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_icons.h"
#include "app/shell/look/oru_text.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace oru {

namespace {

// Returns a widget without a parent; the caller must put it in a layout, which then takes it into
// the row's widget tree.
QWidget* titleColumn(const QString& title, const std::optional<QString>& subtitle)
{
    const Look look(false);
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Centred on the row's height when its control is taller, in line with that control.
    layout->addStretch(1);
    layout->addWidget(new OruText(title, look.ui(13.5, {.weight = 500})));
    if (subtitle) {
        layout->addSpacing(2);
        layout->addWidget(new OruText(*subtitle, look.ui(12, {.role = ColorRole::Sub, .height = 1.4})));
    }
    layout->addStretch(1);
    return column;
}

} // namespace

SwitchRow::SwitchRow(SwitchRowOptions options, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 10, 0, 10);
    row->setSpacing(0);
    row->addWidget(titleColumn(options.title, options.subtitle), 1);
    if (options.onInfo) {
        row->addSpacing(6);
        m_info = new Press(new OruIcon(OruIcons::info(), 17, ColorRole::Sub), options.onInfo,
                           QStringLiteral("About ") + options.title);
        m_info->setFixedSize(17, 17);
        row->addWidget(m_info, 0, Qt::AlignVCenter);
    }
    row->addSpacing(10);
    // An unknown state gets an empty widget of fixed size, so the title column keeps its width
    // beside it. The early return leaves m_switch null, so callers of switchControl() must check
    // it, while switchSlot() is set on both paths.
    if (!options.value) {
        m_slot = new QWidget;
        m_slot->setFixedSize(38, 22);
        row->addWidget(m_slot, 0, Qt::AlignVCenter);
        return;
    }
    m_switch = new OruSwitch(*options.value, options.onChanged, options.title);
    // The opacity changes only the look; the switch has already been given the same empty
    // callback.
    if (!options.onChanged)
        setWidgetOpacity(m_switch, 0.5);
    m_slot = m_switch;
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
}

LineRow::LineRow(LineRowOptions options, QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 10, 0, 10);
    row->setSpacing(0);
    row->addWidget(titleColumn(options.title, options.subtitle), 1);
    if (options.trailing) {
        row->addSpacing(10);
        row->addWidget(options.trailing, 0, Qt::AlignVCenter);
    }
}

Group::Group(std::vector<QWidget*> children, bool strong, QWidget* parent) : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* tile =
        new Tile(nullptr, {.strong = strong, .radius = strong ? 20.0 : 18.0, .padding = {14, 2, 14, 2}});
    outer->addWidget(tile);
    // A divider goes before each child except the first, so three rows get two dividers and an
    // empty list gets none. Adding the children to the tile's layout hands them over to the widget
    // tree.
    for (size_t i = 0; i < children.size(); ++i) {
        if (i > 0) {
            tile->contentLayout()->addWidget(new Hairline);
            ++m_dividers;
        }
        tile->contentLayout()->addWidget(children[i]);
    }
}

SectionLabel::SectionLabel(const QString& text, std::optional<QString> trailing, QWidget* parent)
    : QWidget(parent)
{
    const Look look(false);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 4, 8);
    row->setSpacing(8);
    row->addWidget(new OruText(text, look.ui(12, {.role = ColorRole::Sub, .weight = 600})), 1);
    if (trailing) {
        auto* end = new OruText(*trailing, look.ui(12, {.role = ColorRole::Sub}));
        // Without wrapping, the trailing text stays on one line while the caption takes the rest
        // of the width.
        end->setWrap(false);
        end->setAlignment(Qt::AlignRight | Qt::AlignTop);
        row->addWidget(end);
    }
}

Hairline::Hairline(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QColor Hairline::color() const
{
    // Looked up on each call instead of being stored, so a repaint picks up the look that applies
    // then.
    return Look::of(this).c(0x1A14161E, 0x1AFFFFFF);
}

void Hairline::paintEvent(QPaintEvent*)
{
    // Half a pixel of the colour: one plain fill of the top row, as a smooth 0.5-wide line covers it, without
    // the many small fills a stroked line takes.
    QColor half = color();
    // Scales the alpha the colour already has instead of replacing it: 0.1 becomes 0.05.
    half.setAlphaF(half.alphaF() * 0.5);
    QPainter p(this);
    p.fillRect(QRect(0, 0, width(), 1), half);
}

} // namespace oru
