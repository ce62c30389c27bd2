/*
 * Draws three dots as a looping wave. loaderFrame turns a driver value, a surface size and a
 * colour into three circles, and OruLoader feeds it m_t, which an endless animation sweeps from 0
 * to 1 while the widget is shown and motion is not reduced. Showing the widget and changing the
 * motion setting both lead to followMotionSetting, which starts or stops that animation; hiding
 * stops it too. OruSpinner wraps one loader and refits it on each resize.
 */
#include "loader.h"

#include "app/shell/frame/shell_environment.h"
#include "app/shell/look/look.h"

#include <QAccessible>
#include <QPainter>
#include <QVariantAnimation>
#include <cmath>

namespace oru {

namespace {

double bezier(double a, double b, double s)
{
    // One coordinate of a cubic Bézier from 0 to 1 with inner control values a and b.
    const double inv = 1 - s;
    return 3 * inv * inv * s * a + 3 * inv * s * s * b + s * s * s;
}

} // namespace

// The curve gives x and y as functions of s, so the s whose x equals u has to be found first. As x
// only rises with s, 40 halvings of the range 0 to 1 close in on it, and y at that s is the
// result. For u = 0.5, s is 0.5 and y is 0.375 + 0.125 = 0.5.
double easeInOut(double u)
{
    if (u <= 0)
        return 0;
    if (u >= 1)
        return 1;
    double lo = 0, hi = 1, s = u;
    for (int i = 0; i < 40; ++i) {
        s = (lo + hi) / 2;
        if (bezier(0.42, 0.58, s) < u)
            lo = s;
        else
            hi = s;
    }
    return bezier(0.0, 1.0, (lo + hi) / 2);
}

std::array<LoaderDot, 3> loaderFrame(double t, double w, double h, const std::optional<QColor>& color)
{
    static constexpr std::array<quint32, 3> warm{0xFFF8C87E, 0xFFEF7F7A, 0xFFF4A37C};
    static constexpr std::array<double, 3> fade{1.0, 0.78, 0.58};
    // The row is as wide as the surface unless the height is short. At 36 by 22, a = min(36, 37.4)
    // = 36, d = 9.72, and the centres lie at x = 4.86, 18 and 31.14.
    const double a = std::min(w, 1.7 * h);
    const double d = 0.27 * a;
    std::array<LoaderDot, 3> dots;
    for (int i = 0; i < 3; ++i) {
        // Each dot runs about 0.127 of a cycle behind the one before it. fmod keeps the sign, so a
        // negative phase is wrapped: at t = 0 the second dot has -0.127, which becomes 0.873.
        double p = std::fmod(t - i * 0.14 / 1.1, 1.0);
        if (p < 0)
            p += 1.0;
        double lift = 0;
        if (p < 0.56) {
            // The dot rises for 0.28 of the cycle, falls for 0.28 and rests for the remaining
            // 0.44.
            double u = p < 0.28 ? p / 0.28 : (0.56 - p) / 0.28;
            u = std::clamp(u, 0.0, 1.0);
            lift = 0.7 * easeInOut(u);
        }
        LoaderDot& dot = dots[size_t(i)];
        dot.centre = QPointF((w - a) / 2 + d / 2 + i * ((a - 3 * d) / 2 + d), h / 2 + 0.35 * d - lift * d);
        dot.radius = d / 2;
        if (color) {
            dot.color = *color;
            dot.color.setAlphaF(color->alphaF() * fade[size_t(i)]);
        } else {
            dot.color = QColor::fromRgba(warm[size_t(i)]);
        }
    }
    return dots;
}

OruLoader::OruLoader(double size, std::optional<QColor> color, const QString& label, QWidget* parent)
    : QWidget(parent), m_size(size), m_color(std::move(color))
{
    setAccessibleName(label);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
}

void OruLoader::setLoaderSize(double size)
{
    m_size = size;
    setFixedSize(sizeHint());
    update();
}

void OruLoader::setColor(std::optional<QColor> color)
{
    m_color = std::move(color);
    // paintEvent prefers the role to the colour, so a role left set would hide the new colour.
    m_role.reset();
    update();
}

void OruLoader::setRole(ColorRole role)
{
    m_role = role;
    update();
}

bool OruLoader::isRunning() const
{
    return m_driver && m_driver->state() == QAbstractAnimation::Running;
}

QSize OruLoader::sizeHint() const
{
    return QSize(int(std::ceil(m_size)), int(std::ceil(0.27 * m_size * 2.2)));
}

void OruLoader::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The lookup is repeated on each show until an environment is found; the flag then keeps later
    // shows from adding a second connection.
    if (!m_watching) {
        if (auto* env = ShellEnvironment::of(this)) {
            m_watching = true;
            connect(env, &ShellEnvironment::reduceMotionChanged, this, [this] {
                if (isVisible())
                    followMotionSetting();
            });
        }
    }
    followMotionSetting();
}

void OruLoader::hideEvent(QHideEvent* event)
{
    // Nothing to draw while hidden: no ticks either.
    if (m_driver)
        m_driver->stop();
    QWidget::hideEvent(event);
}

void OruLoader::followMotionSetting()
{
    if (!m_driver) {
        m_driver = new QVariantAnimation(this);
        m_driver->setStartValue(0.0);
        m_driver->setEndValue(1.0);
        m_driver->setLoopCount(-1);
        connect(m_driver, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            const double t = v.toDouble();
            if (t != m_t) {
                m_t = t;
                update();
            }
        });
    }
    if (ShellEnvironment::reduceMotionOf(this)) {
        m_driver->stop();
        // At t = 0 all three phases are at rest, so the still picture is a level row of dots.
        m_t = 0;
        update();
        return;
    }
    // A running wave is left alone, so a repeated call does not make it jump back; a new period is
    // picked up at the next start.
    if (!isRunning()) {
        m_driver->setDuration(int(ShellEnvironment::timingsOf(this).loaderPeriod.count()));
        m_driver->start();
    }
}

void OruLoader::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const std::optional<QColor> color =
        m_role ? std::optional<QColor>(Look::of(this).color(*m_role)) : m_color;
    for (const LoaderDot& dot : loaderFrame(m_t, width(), height(), color)) {
        p.setBrush(dot.color);
        p.drawEllipse(dot.centre, dot.radius, dot.radius);
    }
}

OruSpinner::OruSpinner(std::optional<QColor> color, QWidget* parent)
    : QWidget(parent), m_loader(new OruLoader(36, std::move(color), QStringLiteral("Loading"), this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Never grows past its 36 square unless the caller fixes its box.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
}

OruSpinner::OruSpinner(ColorRole role, QWidget* parent) : OruSpinner(std::nullopt, parent)
{
    m_loader->setRole(role);
}

void OruSpinner::setColor(std::optional<QColor> color)
{
    m_loader->setColor(std::move(color));
}

void OruSpinner::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Equal minimum and maximum sizes mean the caller fixed the box. A fixed 50 by 40 box gives a
    // side of 40, a flexible one 36. The loader is resized before the move, which centres it by
    // its new size.
    const bool fixedBox = minimumSize() == maximumSize();
    double side = std::min(width(), height());
    if (!fixedBox)
        side = std::min(side, 36.0);
    m_loader->setLoaderSize(side);
    m_loader->move(int((width() - m_loader->width()) / 2), int((height() - m_loader->height()) / 2));
}

} // namespace oru
