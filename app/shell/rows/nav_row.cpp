/*
 * Shows a settings row as a Press whose content is a private body widget holding a title, an
 * optional value and an icon. The body has no layout object: boxes() works out every rectangle for
 * a given width, and both the size queries and resizeEvent() go through it, so the height it
 * reports matches where the children are placed. NavRow's accessors reach those children through
 * child().
 */
#include "nav_row.h"

#include "app/shell/look/look.h"
#include "app/shell/look/oru_icons.h"
#include "app/shell/look/oru_text.h"

#include <QFontMetricsF>
#include <cmath>

namespace oru {

namespace {

// Lays out title, value and icon by the row's own width rule.
class NavRowBody : public QWidget {
public:
    NavRowBody(const NavRowOptions& o)
    {
        const Look look(false);
        title = new OruText(o.title, look.ui(13.5, {.weight = 500}), this);
        title->setAccessibleHidden(true);
        if (o.value) {
            value = new OruText(*o.value, look.ui(12.5, {.role = ColorRole::Sub}), this);
            value->setWrap(false);
            value->setMaxLines(1); // cut with an ellipsis past half the row
            value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
        icon = o.external ? new OruIcon(OruIcons::popOut(), 12, ColorRole::Sub, this)
                          : new OruIcon(OruIcons::chevronRight(), 14, ColorRole::Sub, this);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        QSizePolicy p = sizePolicy();
        p.setHeightForWidth(true);
        setSizePolicy(p);
    }

    struct Boxes {
        QRect title, value, icon;
        int height;
    };

    // For a width of 320, a value and an icon 14 wide, 298 is free after the gap of 8. A value
    // that needs 60 leaves 238 for the title; one that needs 200 is held to 149, and the title
    // gets the other 149.
    Boxes boxes(int width) const
    {
        Boxes b;
        const int iconW = icon->width();
        const int gap = value ? 8 : 0;
        const int free = std::max(0, width - iconW - gap);
        int titleW = free;
        int valueW = 0;
        if (value) {
            // The value sits against the icon at the right edge; it takes at most half, the title the rest.
            const int need =
                int(std::ceil(QFontMetricsF(value->style().font()).horizontalAdvance(value->text())));
            // Subtracting the rounded-down half gives an odd pixel to the value: 297 free allows
            // it 149 and leaves 148.
            valueW = std::min(need, free - free / 2);
            titleW = free - valueW;
        }
        const int titleH = title->heightForWidth(titleW);
        const int valueH = value ? value->heightForWidth(valueW) : 0;
        const int h = std::max({titleH, valueH, icon->height()}) + 24;
        b.height = h;
        b.title = QRect(0, (h - titleH) / 2, titleW, titleH);
        int x = titleW;
        if (value) {
            b.value = QRect(x, (h - valueH) / 2, valueW, valueH);
            x += valueW + gap;
        }
        b.icon = QRect(x, (h - icon->height()) / 2, iconW, icon->height());
        return b;
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return boxes(w).height; }
    QSize sizeHint() const override { return QSize(320, heightForWidth(320)); }
    QSize minimumSizeHint() const override { return QSize(60, heightForWidth(60)); }

    OruText* title = nullptr;
    OruText* value = nullptr;
    OruIcon* icon = nullptr;

protected:
    void resizeEvent(QResizeEvent*) override
    {
        const Boxes b = boxes(width());
        title->setGeometry(b.title);
        if (value)
            value->setGeometry(b.value);
        icon->setGeometry(b.icon);
    }
};

} // namespace

NavRow::NavRow(NavRowOptions options, QWidget* parent)
    : Press(new NavRowBody(options), options.onTap, options.title, parent)
{}

OruText* NavRow::titleText() const
{
    // The static cast holds because the constructor gives Press a NavRowBody and nothing else.
    return static_cast<NavRowBody*>(child())->title;
}

// Null when the options held no value.
OruText* NavRow::valueText() const
{
    return static_cast<NavRowBody*>(child())->value;
}

OruIcon* NavRow::icon() const
{
    return static_cast<NavRowBody*>(child())->icon;
}

} // namespace oru
