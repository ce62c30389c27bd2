/*
 * Lays out and paints a dialog card inside a clear inset, with callers filling the content and
 * action layouts it hands out. The width is settled first and the layout then gives the height for
 * it. Painting and mouse presses use the same inset rectangle, and Escape is turned into a click
 * on the registered Cancel button.
 */
#include "form_dialog_card.h"

#include "app/shell/look/glass_form_theme.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_text.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace oru {

namespace {
constexpr int kInset = 24;   // from the window's edges
constexpr int kPadding = 24; // inside the card
} // namespace

FormDialogCard::FormDialogCard(const QString& title, int width, QWidget* parent)
    : QWidget(parent), m_width(width)
{
    setObjectName(QStringLiteral("oruFormDialog"));
    auto* column = new QVBoxLayout(this);
    // The layout spans the whole widget, inset included: 24 + 24 puts the content 48 from the
    // widget's edge and 24 inside the painted card.
    column->setContentsMargins(kInset + kPadding, kInset + kPadding, kInset + kPadding, kInset + kPadding);
    column->setSpacing(0);
    m_title = new OruText(title, Look(false).serif(20, {.role = ColorRole::Text}));
    column->addWidget(m_title);
    column->addSpacing(12);
    m_content = new QVBoxLayout;
    m_content->setSpacing(12);
    column->addLayout(m_content);
    column->addSpacing(20);
    m_actions = new QHBoxLayout;
    m_actions->setSpacing(8);
    // The stretch comes first, so buttons added later gather at the trailing end.
    m_actions->addStretch();
    column->addLayout(m_actions);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    installGlassFormTheme(this);
}

void FormDialogCard::setTitle(const QString& title)
{
    m_title->setText(title);
}

int FormDialogCard::cardWidth() const
{
    // The requested width is the card's own: 400 makes the widget 448 wide.
    if (m_width > 0)
        return m_width + 2 * kInset;
    const QWidget* modal = parentWidget();
    // With no fixed width the widget fills its parent, and the inset makes the painted card 48
    // narrower; without a parent, 440 gives a card of 392.
    return modal ? modal->width() : 440;
}

QSize FormDialogCard::sizeHint() const
{
    const int w = cardWidth();
    return QSize(w, heightForWidth(w));
}

int FormDialogCard::heightForWidth(int width) const
{
    return layout()->heightForWidth(width);
}

void FormDialogCard::paintEvent(QPaintEvent*)
{
    const Look look = Look::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(look.c(0xFFFFFFFF, 0xFF2A2A2C));
    const QRectF card = QRectF(rect()).adjusted(kInset, kInset, -kInset, -kInset);
    p.drawRoundedRect(card, 22, 22);
}

void FormDialogCard::mousePressEvent(QMouseEvent* event)
{
    // The inset around the card belongs to the barrier.
    const QRectF card = QRectF(rect()).adjusted(kInset, kInset, -kInset, -kInset);
    // An ignored press travels on to the parent widget; an accepted one stops here.
    if (card.contains(event->position()))
        event->accept();
    else
        event->ignore();
}

void FormDialogCard::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && m_cancel) {
        // Accepted even when the click below is skipped, so Escape doesn't reach a parent that
        // might act on it.
        event->accept();
        // While busy the Cancel is disabled, and Escape does nothing either.
        if (m_cancel->isVisible() && m_cancel->isEnabled())
            m_cancel->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace oru
