/*
 * Lays one unwrapped line of words inside padding and paints a rounded fill behind it, calling the
 * fill function at every paint with the pill itself.
 */
#include "text_pill.h"

#include "app/shell/look/oru_text.h"

#include <QHBoxLayout>
#include <QPainter>

namespace oru {

TextPill::TextPill(TextPillOptions options, QWidget* parent) : QWidget(parent), m_options(std::move(options))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(m_options.padding);
    auto* words = new OruText(m_options.text, m_options.style);
    words->setWrap(false);
    layout->addWidget(words);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TextPill::paintEvent(QPaintEvent*)
{
    // An empty function would throw when called; without a fill only the words show.
    if (!m_options.fill)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_options.fill(this));
    const double radius = m_options.radius.value_or(height() / 2.0);
    p.drawRoundedRect(QRectF(rect()), radius, radius);
}

} // namespace oru
