/*
 * Builds the small shared pieces of the pop-out views: a scrolling body, an accent pill, a
 * hairline-ruled box and a heading mark. Views add rows to the scroll body's column and get its
 * bottom fade without further calls. A pill is handed out as a plain QWidget, and setAccentPill
 * later finds the Press and its text inside it again, so a caller can change it without rebuilding
 * the row.
 */
#include "popout_parts.h"

#include "app/shell/controls/press.h"
#include "app/shell/controls/rounded_fill.h"
#include "app/shell/controls/thin_scroll_bar.h"
#include "app/shell/focus/accessibility.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_text.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

namespace oru {

PopoutScroll::PopoutScroll(QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    useThinScrollBars(this);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    auto* body = new QWidget;
    body->setAutoFillBackground(false);
    m_column = new QVBoxLayout(body);
    m_column->setContentsMargins(16, 2, 16, 22);
    m_column->setSpacing(0);
    setWidget(body);
    // Fully visible down to 96.5 % of the height, then fading out to the bottom edge.
    QLinearGradient fade(0, 0, 0, 1);
    // Object mode runs the gradient from 0 to 1 over the viewport's own height, so it follows
    // resizes: at 400 high the fade starts at 386.
    fade.setCoordinateMode(QGradient::ObjectMode);
    fade.setColorAt(0, Qt::black);
    fade.setColorAt(0.965, Qt::black);
    fade.setColorAt(1.0, Qt::transparent);
    auto* mask = new QGraphicsOpacityEffect(this);
    // Needed because the effect's default opacity is 0.7, which would dim all the rows.
    mask->setOpacity(1.0);
    mask->setOpacityMask(QBrush(fade));
    viewport()->setGraphicsEffect(mask);
}

QWidget* accentPill(const QString& label, std::function<void()> onTap)
{
    auto* box = new AccentBox;
    box->setFixedHeight(30);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(13, 0, 13, 0);
    auto* text = new OruText(label, Look(false).ui(12.5, {.role = ColorRole::OnAccent, .weight = 600}));
    text->setWrap(false);
    text->setAlignment(Qt::AlignCenter);
    // The Press around it carries the same label, so a screen reader would otherwise meet the text
    // twice.
    text->setAccessibleHidden(true);
    layout->addWidget(text, 0, Qt::AlignCenter);
    auto* press = new Press(box, std::move(onTap), label);
    press->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return press;
}

void setAccentPill(QWidget* pill, const QString& label, std::function<void()> onTap)
{
    auto* press = qobject_cast<Press*>(pill);
    if (!press)
        return;
    press->setLabel(label);
    press->setOnTap(std::move(onTap));
    if (auto* text = press->findChild<OruText*>())
        text->setText(label);
    // The pill is fixed to its size hint, so the layout must ask again when the label's width
    // changes.
    press->updateGeometry();
}

HairlineBox::HairlineBox(QWidget* child, int pad, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, pad, 0, pad == 6 ? 0 : pad);
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child);
}

QColor HairlineBox::ruleColor(const Look& look)
{
    return look.c(0x1A14161E, 0x1AFFFFFF);
}

void HairlineBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ruleColor(Look::of(this)), 0.5));
    // A 0.5 pen centred on 0.25 covers 0 to 0.5, flush with the top edge and not cut by it.
    p.drawLine(QPointF(0, 0.25), QPointF(width(), 0.25));
}

void markAsHeading(OruText* text)
{
    installKitAccessibility();
    text->setProperty(kHeadingProperty, true);
}

} // namespace oru
