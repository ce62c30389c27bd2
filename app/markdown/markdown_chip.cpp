/*
 * Shows a link as a pill and opens it on a tap. OruLinkChip is a Press around a ChipFace, and both
 * build their texts from the same address and label, so the painted text and the accessible name
 * agree. The size hints and the painting share fixedWidth() and strongText(); a change to the
 * painted geometry must also go into fixedWidth(), or the name is elided at the wrong width. The
 * address is checked when tapped, so a chip that cannot be opened is still shown.
 */
#include "app/markdown/markdown_chip.h"

#include "app/core/opener.h"
#include "app/shell/glass/shell_toast.h"
#include "app/shell/look/oru_text.h"

#include <QPainter>
#include <QPainterPath>
#include <QUrl>

namespace oru {

namespace {

constexpr int kPadX = 7;
constexpr int kPadY = 1;
constexpr int kMarginX = 1;
constexpr int kArrowGap = 3;
constexpr int kArrow = 10;
// Must stay the same as the separator in ChipTexts::shown(), which gives the accessible name.
const QString kDot = QStringLiteral(" \u00B7 ");

// The pill itself; the Press around it makes it tappable and dims it while held.
class ChipFace : public QWidget {
public:
    ChipFace(const markdown::ChipTexts& texts, const markdown::MarkdownStyle& style)
        : m_texts(texts), m_style(style)
    {
        // The chip never grows beyond its size hint, but may shrink down to minimumSizeHint().
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        const int height =
            std::max(QFontMetrics(m_style.chipStrong).height(), QFontMetrics(m_style.chip).height());
        return {fixedWidth() + QFontMetrics(m_style.chipStrong).horizontalAdvance(strongText()) + 1,
                height + 2 * kPadY};
    }

    QSize minimumSizeHint() const override
    {
        // Only the strong text can shrink, down to a lone ellipsis; a host behind a name and the
        // arrow keep their full width.
        return {fixedWidth() + QFontMetrics(m_style.chipStrong).horizontalAdvance(QChar(u'\u2026')),
                sizeHint().height()};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half pixels put the one-pixel outline on pixel centres and inside the widget: a
        // height of 20 gives a pill from 0.5 to 19.5 with radius 9.5.
        const QRectF pill = QRectF(rect()).adjusted(kMarginX + 0.5, 0.5, -kMarginX - 0.5, -0.5);
        const qreal radius = pill.height() / 2;
        painter.setPen(QPen(m_style.chipOutline, 1));
        painter.setBrush(m_style.chipFill);
        painter.drawRoundedRect(pill, radius, radius);

        // The name (or the host alone) gives way first when the line is too narrow for the whole chip.
        const QFontMetrics strongMetrics(m_style.chipStrong);
        const int room = std::max(0, width() - fixedWidth());
        const QString elided = strongMetrics.elidedText(strongText(), Qt::ElideRight, room);
        const QRect box = rect().adjusted(kMarginX + kPadX, kPadY, -kMarginX - kPadX, -kPadY);
        int x = box.left();
        painter.setPen(m_style.primary);
        painter.setFont(m_style.chipStrong);
        painter.drawText(QRect(x, box.top(), room, box.height()), Qt::AlignVCenter | Qt::AlignLeft, elided);
        // Moves on by the width of the elided text, not by the room, so the host and arrow follow
        // the name without a gap.
        x += strongMetrics.horizontalAdvance(elided);
        if (!m_texts.name.isEmpty()) {
            const QString rest = kDot + m_texts.host;
            const int restWidth = QFontMetrics(m_style.chip).horizontalAdvance(rest);
            painter.setFont(m_style.chip);
            painter.drawText(QRect(x, box.top(), restWidth + 1, box.height()),
                             Qt::AlignVCenter | Qt::AlignLeft, rest);
            x += restWidth;
        }

        // An arrow up and to the right: this leaves the app.
        const QRectF arrow(x + kArrowGap, rect().center().y() - kArrow / 2.0 + 0.5, kArrow, kArrow);
        // The 10-pixel arrow box leaves a square of 6, so each stroke of the head runs 3.9 pixels
        // from the tip.
        const QRectF inner = arrow.adjusted(2, 2, -2, -2);
        painter.setPen(QPen(m_style.primary, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawLine(inner.bottomLeft(), inner.topRight());
        QPainterPath head;
        head.moveTo(inner.left() + inner.width() * 0.35, inner.top());
        head.lineTo(inner.topRight());
        head.lineTo(inner.right(), inner.top() + inner.height() * 0.65);
        painter.drawPath(head);
    }

private:
    QString strongText() const
    {
        // A name was already clamped by chipTexts(), whereas a host shown alone is clamped here.
        return m_texts.name.isEmpty() ? markdown::clampLabel(m_texts.host) : m_texts.name;
    }

    // Everything but the name (or the host shown alone).
    int fixedWidth() const
    {
        // Without a name the host is the strong text, so it is not counted here; otherwise its
        // width would be taken twice.
        int width = 2 * kMarginX + 2 * kPadX + kArrowGap + kArrow;
        if (!m_texts.name.isEmpty())
            width += QFontMetrics(m_style.chip).horizontalAdvance(kDot + m_texts.host);
        return width;
    }

    markdown::ChipTexts m_texts;
    markdown::MarkdownStyle m_style;
};

} // namespace

bool isOruLinkAddress(const QUrl& url)
{
    // Only what a link in our texts needs: a page or a mail. Nothing that runs, reads local files or
    // reaches a share.
    return url.isValid() && (isWebAddress(url) || url.scheme().toLower() == QLatin1String("mailto"));
}

// The base is built before the members, so the face gets its texts from the parameters and not
// from m_texts.
OruLinkChip::OruLinkChip(const QString& address, const QString& label, Opener& opener,
                         const markdown::MarkdownStyle& style, QWidget* parent)
    : Press(new ChipFace(markdown::chipTexts(address, label), style), {}, {}, parent), m_address(address),
      m_texts(markdown::chipTexts(address, label))
{
    // The opener is held by reference and must outlive the chip.
    setOnTap([this, &opener, address] {
        const QUrl url(address);
        if (isOruLinkAddress(url))
            openOrSay(this, opener, url);
        else
            shellToast(this, couldNotOpenText(url));
    });
    setLabel(m_texts.shown());
    setToolTip(plainToolTip(address));
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

} // namespace oru
