/*
 * Lays out an icon held at the top edge beside a text that takes the remaining width; the done
 * flag picks the icon's colour role once, in the constructor, so the row has no way to switch
 * state later.
 */
#include "done_row.h"

#include "app/shell/look/look.h"
#include "app/shell/look/oru_icons.h"
#include "app/shell/look/oru_text.h"

#include <QHBoxLayout>

namespace oru {

DoneRow::DoneRow(const QString& svg, bool done, const QString& text, QWidget* parent)
    : QWidget(parent), m_done(done)
{
    const Look look = Look::of(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new OruIcon(svg, 18, done ? ColorRole::Ok : ColorRole::Idle, this), 0, Qt::AlignTop);
    m_text = new OruText(text, look.ui(13.5, {.role = ColorRole::Text, .height = 1.4}), this);
    row->addWidget(m_text, 1);
}

QString DoneRow::text() const
{
    return m_text->text();
}

} // namespace oru
