/*
 * Builds a large pressable button and a static title-and-value row. The button gives Press a
 * painted background widget as its child, then lays out icon and label inside that child, so the
 * dimming Press applies while held covers background, icon and text together. The background looks
 * up its colours at each paint, while the text styles are set once in the constructors.
 */
#include "big_button.h"

#include "app/shell/cards/tile.h"
#include "app/shell/look/look.h"
#include "app/shell/look/oru_text.h"

#include <QBoxLayout>
#include <QPainter>

namespace oru {

namespace {

class BigBox : public QWidget {
public:
    explicit BigBox(bool accent) : m_accent(accent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        const Look look = Look::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The 1-wide pen is centred on the path, so the half-pixel inset keeps the border inside
        // the widget: at width 100 the path runs from 0.5 to 99.5 and the stroke from 0 to 100.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (m_accent) {
            p.setPen(Qt::NoPen);
            p.setBrush(look.accent());
        } else {
            p.setPen(QPen(look.c(0xA6FFFFFF, 0x1FFFFFFF), 1));
            p.setBrush(look.c(0x8CFFFFFF, 0x17FFFFFF));
        }
        p.drawRoundedRect(box, 18, 18);
    }

private:
    bool m_accent;
};

} // namespace

BigButton::BigButton(BigButtonOptions options, QWidget* parent)
    : Press(new BigBox(options.accent), options.onTap, options.label, parent), m_accent(options.accent)
{
    const Look look(false);
    // The layout goes on child(), the BigBox, because Press has already given the button itself a
    // layout and a widget can hold only one.
    auto* box =
        new QBoxLayout(options.horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, child());
    box->setContentsMargins(12, 0, 12, 0);
    box->setSpacing(options.horizontal ? 9 : 6);
    box->addStretch();
    if (options.icon && !options.horizontal) {
        // Stacked, the icon sits in a slot of one height whatever its size, so the labels of buttons side
        // by side share their line.
        auto* slot = new QWidget;
        // An 18-high icon gets a 24-high slot; a 30-high one gets 30, so it is not clipped.
        slot->setFixedHeight(std::max(24, options.icon->sizeHint().height()));
        auto* slotLayout = new QVBoxLayout(slot);
        slotLayout->setContentsMargins(0, 0, 0, 0);
        slotLayout->addWidget(options.icon, 0, Qt::AlignCenter);
        box->addWidget(slot);
    } else if (options.icon) {
        box->addWidget(options.icon, 0, Qt::AlignCenter);
    }
    auto* text =
        new OruText(options.label,
                    look.ui(options.horizontal ? 13 : 12,
                            {.role = options.accent ? ColorRole::OnAccent : ColorRole::Text, .weight = 600}));
    text->setWrap(false);
    text->setAlignment(Qt::AlignCenter);
    // Press already carries the same label as its accessible name.
    text->setAccessibleHidden(true);
    box->addWidget(text, 0, options.horizontal ? Qt::AlignVCenter : Qt::AlignHCenter);
    box->addStretch();
    setFixedHeight(int(options.height));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

ReadOnlyLine::ReadOnlyLine(const QString& title, const QString& value, QWidget* parent) : QWidget(parent)
{
    const Look look(false);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* tile = new Tile(nullptr, {.strong = false, .radius = 18});
    outer->addWidget(tile);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    // Stretch 1 gives the title the spare width, while the value keeps its own.
    row->addWidget(new OruText(title, look.ui(13.5, {.weight = 500})), 1, Qt::AlignVCenter);
    auto* end = new OruText(value, look.ui(12.5, {.role = ColorRole::Sub}));
    end->setWrap(false);
    end->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(end, 0, Qt::AlignVCenter);
    tile->contentLayout()->addLayout(row);
}

} // namespace oru
