/*
 * Builds a row of tiles from a list of stats, once, in the constructor. Each stat becomes three
 * stacked texts inside a tile, and the tiles are kept in the order of the list. There is no way to
 * update them, so new figures need a new row; an empty list gives an empty row.
 */
#include "stat_row.h"

#include "app/shell/cards/tile.h"
#include "app/shell/frame/vm_reader.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_text.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace oru {

StatRow::StatRow(const std::vector<Value>& stats, QWidget* parent) : QWidget(parent)
{
    const Look look(false);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    for (const Value& stat : stats) {
        const VmReader s(stat);
        const QString label = s.textForm("label"), value = s.textForm("value"), sub = s.textForm("sub");
        auto* inner = new QWidget;
        auto* column = new QVBoxLayout(inner);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        auto* labelText = new OruText(label, look.ui(11, {.role = ColorRole::Sub, .weight = 600}));
        labelText->setWrap(false);
        auto* valueText = new OruText(value, look.ui(17, {.weight = 600}));
        valueText->setFitWidth(true);
        auto* subText = new OruText(sub, look.ui(11, {.role = ColorRole::Sub}));
        // A chip's name runs onto a second line rather than being cut in a narrow tile.
        subText->setMaxLines(2);
        // The texts are hidden one by one because the tile speaks for all three. A label "Memory",
        // a value "12 GB" and a sub "of 16 GB" are read as "Memory: 12 GB. of 16 GB".
        for (OruText* t : {labelText, valueText, subText}) {
            t->setAccessibleHidden(true);
            column->addWidget(t);
        }
        auto* tile = new Tile(inner, {.strong = false, .radius = 16, .padding = {12, 10, 12, 10}});
        // Equal widths whatever the texts: only the stretch shares the row out.
        tile->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        tile->setAccessibleName(label + QStringLiteral(": ") + value + QStringLiteral(". ") + sub);
        row->addWidget(tile, 1);
        // The layout makes the row the tiles' parent, so this list only points at them and owns
        // nothing.
        m_tiles << tile;
    }
}

} // namespace oru
