/*
 * Turns a state word into a label and two colour roles, then shows them as one row with a
 * hand-painted dot beside the text. The look is worked out once, in the constructor, and only the
 * dot's role is kept, so a widget that should show another state has to be built anew.
 */
#include "state_line.h"

#include "app/shell/look/oru_text.h"

#include <QHBoxLayout>
#include <QPainter>

namespace oru {

NookStateLook nookStateLook(const QString& state)
{
    if (state == QLatin1String("on"))
        return {QStringLiteral("On · Running from this Mac"), ColorRole::OkText, ColorRole::Ok};
    if (state == QLatin1String("kept"))
        return {QStringLiteral("On · You chose to keep using it"), ColorRole::WarnText, ColorRole::Warn};
    if (state == QLatin1String("off"))
        return {QStringLiteral("Switched off by Halvane"), ColorRole::WarnText, ColorRole::Warn};
    if (state == QLatin1String("broken"))
        return {QStringLiteral("Not available right now"), ColorRole::Sub, ColorRole::Warn};
    // Any other word lands here, the empty string included. It shares its words with "broken" but
    // gives the text the warning tone.
    return {QStringLiteral("Not available right now"), ColorRole::WarnText, ColorRole::Warn};
}

StateLine::StateLine(const QString& state, QWidget* parent) : QWidget(parent)
{
    const NookStateLook look = nookStateLook(state);
    m_dot = look.dot;
    auto* row = new QHBoxLayout(this);
    // The dot is painted in the left margin, centred on the first line.
    row->setContentsMargins(13, 0, 0, 0);
    row->setSpacing(0);
    m_text = new OruText(look.words, Look(false).ui(12, {.role = look.text, .weight = 500}));
    m_text->setWrap(false);
    row->addWidget(m_text, 1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString StateLine::words() const
{
    return m_text->text();
}

void StateLine::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Look::of(this).color(m_dot));
    // Centred on the label's line box, not on the widget's height: with a top of 0 and a line box
    // of 18, the middle is 9 and the dot spans 5.5 to 12.5.
    const double middle = m_text->geometry().top() + m_text->lineBoxHeight() / 2.0;
    p.drawEllipse(QRectF(0, middle - 3.5, 7, 7));
}

} // namespace oru
