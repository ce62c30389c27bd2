/*
 * Makes a round icon button by giving Press a small widget that paints a disc with an icon on it;
 * pressing, focus and the action all come from Press.
 */
#include "round_button.h"

#include "app/shell/look/look.h"
#include "app/shell/look/oru_icons.h"

#include <QPainter>

namespace oru {

namespace {

class Circle : public QWidget {
public:
    Circle(const QString& icon, double iconSize) : m_icon(icon), m_iconSize(iconSize)
    {
        setFixedSize(32, 32);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const Look look = Look::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(look.c(0x8CFFFFFF, 0x1FFFFFFF));
        p.drawEllipse(QRectF(0, 0, 32, 32));
        const double s = m_iconSize;
        // Centres the icon: a size of 18 leaves (32 - 18) / 2 = 7 on each side.
        paintIcon(p, m_icon, QRectF((32 - s) / 2, (32 - s) / 2, s, s), look.text());
    }

private:
    QString m_icon;
    double m_iconSize;
};

} // namespace

RoundButton::RoundButton(const QString& icon, const QString& label, std::function<void()> onTap,
                         double iconSize, QWidget* parent)
    : Press(new Circle(icon, iconSize), std::move(onTap), label, parent)
{
    // Matches the disc's widget. Press tests against the whole rectangle, so the corners outside
    // the disc react too.
    setFixedSize(32, 32);
}

} // namespace oru
