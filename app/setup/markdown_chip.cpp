/*
 * Draws a web address as a focusable pill and opens it on a click or a key press. The size hints
 * and the painting share one sum for the parts that never shrink, so the space asked for matches
 * what is drawn and only the leading text is elided. Mouse and keyboard both end in the same
 * function, which checks the address before handing it to the opener. The opener is held by
 * reference and must outlive the chip.
 */
#include "app/setup/markdown_chip.h"

#include "app/core/opener.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <cmath>

namespace oru {

namespace {

constexpr int kPadX = 7;
constexpr int kPadY = 1;
constexpr int kMarginX = 1;
constexpr int kArrowGap = 3;
constexpr int kArrow = 10;
const QString kDot = QStringLiteral(" \u00B7 ");

} // namespace

void openOruUrl(Opener& opener, const QString& address)
{
    const QUrl url(address);
    // An empty string fails this test too, so a chip without an address opens nothing.
    if (!url.isValid())
        return;
    opener.openUrl(url);
}

OruLinkChip::OruLinkChip(const QString& address, const QString& label, Opener& opener,
                         const markdown::MarkdownStyle& style, QWidget* parent)
    : QWidget(parent), m_address(address), m_texts(markdown::chipTexts(address, label)), m_opener(opener),
      m_style(style)
{
    setToolTip(address);
    setAccessibleName(m_texts.shown());
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the chip but a click does not focus it, so the dotted focus ring stays out of
    // the way of mouse users.
    setFocusPolicy(Qt::TabFocus);
    setFont(style.chip);
    // Maximum lets a tight line squeeze the chip below its hint, down to the minimum hint, but
    // never stretch it.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QFont OruLinkChip::strongFont() const
{
    return m_style.chipStrong;
}

int OruLinkChip::fixedWidth() const
{
    // Without a name this is 2 + 14 + 3 + 10 = 29 pixels; with one, the dot and the host are
    // added, since they are not elided.
    int width = 2 * kMarginX + 2 * kPadX + kArrowGap + kArrow;
    if (!m_texts.name.isEmpty())
        width += QFontMetrics(m_style.chip).horizontalAdvance(kDot + m_texts.host);
    return width;
}

QSize OruLinkChip::sizeHint() const
{
    const QString strong = m_texts.name.isEmpty() ? markdown::clampLabel(m_texts.host) : m_texts.name;
    const int height = std::max(QFontMetrics(strongFont()).height(), QFontMetrics(m_style.chip).height());
    // One spare pixel keeps the text from being elided at its own preferred width: with 109 fixed
    // and a name of 60 the hint is 170, which leaves room for 61.
    return {fixedWidth() + QFontMetrics(strongFont()).horizontalAdvance(strong) + 1, height + 2 * kPadY};
}

QSize OruLinkChip::minimumSizeHint() const
{
    // At the smallest width the leading text shrinks to a lone ellipsis, while the host after a
    // name stays whole.
    return {fixedWidth() + QFontMetrics(strongFont()).horizontalAdvance(QChar(u'\u2026')),
            sizeHint().height()};
}

void OruLinkChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half pixel centres the one-pixel outline on the pixel grid, which keeps it sharp and
    // inside the widget.
    const QRectF pill = QRectF(rect()).adjusted(kMarginX + 0.5, 0.5, -kMarginX - 0.5, -0.5);
    const qreal radius = pill.height() / 2;
    painter.setPen(QPen(m_style.chipOutline, 1));
    painter.setBrush(m_pressed ? m_style.chipFill.darker(108) : m_style.chipFill);
    painter.drawRoundedRect(pill, radius, radius);

    // The name (or the host alone) gives way first when the line is too narrow for the whole chip.
    const QString strong = m_texts.name.isEmpty() ? markdown::clampLabel(m_texts.host) : m_texts.name;
    const QFontMetrics strongMetrics(strongFont());
    // Below the fixed width the difference would turn negative, so the room stops at zero.
    const int room = std::max(0, width() - fixedWidth());
    const QString elided = strongMetrics.elidedText(strong, Qt::ElideRight, room);
    const QRect textBox = rect().adjusted(kMarginX + kPadX, kPadY, -kMarginX - kPadX, -kPadY);
    int x = textBox.left();
    painter.setPen(m_style.primary);
    painter.setFont(strongFont());
    painter.drawText(QRect(x, textBox.top(), room, textBox.height()), Qt::AlignVCenter | Qt::AlignLeft,
                     elided);
    // Advances by the elided width, not by the room, so the host follows the visible text without
    // a gap.
    x += strongMetrics.horizontalAdvance(elided);
    if (!m_texts.name.isEmpty()) {
        painter.setFont(m_style.chip);
        const QString rest = kDot + m_texts.host;
        const int restWidth = QFontMetrics(m_style.chip).horizontalAdvance(rest);
        // Drawing into a rectangle clips to it; the extra pixel protects the last glyph and is not
        // counted when moving on to the arrow.
        painter.drawText(QRect(x, textBox.top(), restWidth + 1, textBox.height()),
                         Qt::AlignVCenter | Qt::AlignLeft, rest);
        x += restWidth;
    }

    // An arrow up and to the right: this leaves the app.
    const QRectF arrow(x + kArrowGap, rect().center().y() - kArrow / 2.0 + 0.5, kArrow, kArrow);
    // Leaves a 6 by 6 square for the strokes. The head's two arms each cover 65% of a side, about
    // 3.9 pixels, so they match.
    const QRectF inner = arrow.adjusted(2, 2, -2, -2);
    painter.setPen(QPen(m_style.primary, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(inner.bottomLeft(), inner.topRight());
    QPainterPath head;
    head.moveTo(inner.left() + inner.width() * 0.35, inner.top());
    head.lineTo(inner.topRight());
    head.lineTo(inner.right(), inner.top() + inner.height() * 0.65);
    painter.drawPath(head);
    if (hasFocus()) {
        // The brush is still empty from the arrow, so the ring does not paint over the text.
        painter.setPen(QPen(m_style.primary, 1, Qt::DotLine));
        painter.drawRoundedRect(pill.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    }
}

void OruLinkChip::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressed = true;
    update();
}

void OruLinkChip::mouseReleaseEvent(QMouseEvent* event)
{
    // A left press is accepted and so grabs the mouse, which brings the release here even from
    // outside the chip. A release with no press before it goes to the base class.
    if (event->button() != Qt::LeftButton || !m_pressed)
        return QWidget::mouseReleaseEvent(event);
    m_pressed = false;
    update();
    // Dragging off the chip before letting go cancels the click.
    if (rect().contains(event->position().toPoint()))
        openOruUrl(m_opener, m_address);
}

void OruLinkChip::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        openOruUrl(m_opener, m_address);
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace oru
