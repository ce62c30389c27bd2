/*
 * Turns a light or dark flag into concrete colours, fonts and letter spacing. setWindowDark leaves
 * the flag on a window as a dynamic property, and Look::of finds it again by climbing from a
 * widget through its parents. The Look it returns is a snapshot, so code that outlives an
 * appearance change has to ask again. Text styles made by ui and serif carry the resolved colour
 * and, unless a fixed colour was given, the role, which lets colorFor pick the right value for a
 * later Look.
 */
#include "look.h"

#include "app/shell/look/fonts.h"

#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <array>
#include <cmath>

namespace oru {

namespace {

constexpr const char* kDarkProperty = "oruDark";

// Sizes are logical pixels; Qt's point sizes assume 96 logical dots per inch on Linux desktops.
constexpr double kPointsPerPixel = 72.0 / 96.0;

struct TrackPoint {
    double size;
    double tracking; // thousandths of the size
};

// Must stay sorted by ascending size: track() stops at the first point that is not smaller than
// the size asked for.
constexpr std::array<TrackPoint, 14> kTrackTable{{
    {11, 6},
    {12, 0},
    {13, -6},
    {14, -11},
    {15, -16},
    {16, -20},
    {17, -24},
    {20, -24},
    {24, -20},
    {28, -17},
    {34, -14},
    {40, -12},
    {48, -10},
    {57, -9},
}};

} // namespace

QString uiFamily()
{
    return QString::fromLatin1(kSansFamily);
}

QFont TextStyle::font() const
{
    QFont f(family);
    // setFamilies replaces the whole list, so the main family has to be put in front again.
    if (!fallbackFamilies.isEmpty())
        f.setFamilies(QStringList{family} + fallbackFamilies);
    f.setPointSizeF(size * kPointsPerPixel);
    // Only static instances are bundled: snap to the nearest one we ship (400..700).
    const int snapped = std::clamp(int(std::lround(weight / 100.0)) * 100, 400, 700);
    // A weight of 450 rounds to 500, 300 is raised to 400 and 900 is lowered to 700.
    f.setWeight(QFont::Weight(snapped));
    f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    f.setItalic(italic);
    f.setKerning(true);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// The role wins over the stored colour, which is what makes a style follow the Look passed in.
QColor TextStyle::colorFor(const Look& look) const
{
    return role ? look.color(*role) : color;
}

TextStyle TextStyle::withItalic() const
{
    TextStyle s = *this;
    s.italic = true;
    return s;
}

TextStyle TextStyle::withHeight(std::optional<double> h) const
{
    TextStyle s = *this;
    s.height = h;
    return s;
}

TextStyle TextStyle::withColor(const QColor& c) const
{
    TextStyle s = *this;
    s.color = c;
    // A role left in place would still override the new colour in colorFor().
    s.role.reset();
    return s;
}

TextStyle TextStyle::withRole(ColorRole r, const Look& look) const
{
    TextStyle s = *this;
    s.role = r;
    s.color = look.color(r);
    return s;
}

TextStyle TextStyle::withWeight(int w) const
{
    TextStyle s = *this;
    s.weight = w;
    // Keeps an existing weight axis equal to the plain weight; a style without axes gets none
    // added.
    for (auto& [axis, value] : s.axes)
        if (axis == QLatin1String("wght"))
            value = w;
    return s;
}

TextStyle TextStyle::withSize(double sz) const
{
    TextStyle s = *this;
    s.size = sz;
    return s;
}

// The nearest marked widget wins, starting with the widget itself. Without a mark, light window
// text is taken as a sign of a dark background.
Look Look::of(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        // Asked by name, a property is first looked for among the class's own ones, dozens of names compared
        // on every level up; the list of properties set on the widget is usually empty.
        if (w->dynamicPropertyNames().contains(kDarkProperty))
            return Look(w->property(kDarkProperty).toBool());
    }
    // Outside the app shell: follow whatever palette the widget has.
    if (widget)
        return Look(widget->palette().color(QPalette::WindowText).lightnessF() > 0.5);
    // Reached only for a null widget, which counts as light.
    return Look(false);
}

void setWindowDark(QWidget* window, bool dark)
{
    window->setProperty(kDarkProperty, dark);
}

QColor Look::color(ColorRole role) const
{
    switch (role) {
    case ColorRole::Text:
        return text();
    case ColorRole::Sub:
        return sub();
    case ColorRole::Accent:
        return accent();
    case ColorRole::OnAccent:
        return onAccent();
    case ColorRole::Link:
        return link();
    case ColorRole::Ok:
        return ok();
    case ColorRole::OkText:
        return okText();
    case ColorRole::On:
        return on();
    case ColorRole::Danger:
        return danger();
    case ColorRole::Warn:
        return warn();
    case ColorRole::WarnTile:
        return warnTile();
    case ColorRole::WarnText:
        return warnText();
    case ColorRole::Idle:
        return idle();
    case ColorRole::AvText:
        return avText();
    case ColorRole::AvBg:
        return avBg();
    case ColorRole::OruSoftText:
        return oruSoftText();
    }
    return text();
}

QColor Look::sheen() const
{
    QColor white(255, 255, 255);
    white.setAlphaF(dark ? 0.032 : 0.128);
    return white;
}

QColor Look::panelTint() const
{
    QColor tint = dark ? QColor(30, 30, 34) : QColor(248, 248, 250);
    tint.setAlphaF(dark ? 0.232 : 0.28);
    return tint;
}

// A fixed colour beats a role; with neither, the Text role is used.
QColor Look::resolve(const std::optional<ColorRole>& role, const std::optional<QColor>& color) const
{
    if (color)
        return *color;
    return this->color(role.value_or(ColorRole::Text));
}

TextStyle Look::ui(double size, const UiArgs& args) const
{
    TextStyle s;
    s.family = uiFamily();
    s.size = size;
    s.weight = args.weight;
    s.color = resolve(args.role, args.color);
    if (!args.color)
        s.role = args.role.value_or(ColorRole::Text);
    s.height = args.height;
    s.letterSpacing = track(size);
    return s;
}

TextStyle Look::serif(double size, const SerifArgs& args) const
{
    TextStyle s;
    s.family = QString::fromLatin1(kSerifFamily);
    s.size = size;
    s.weight = args.weight;
    s.color = resolve(args.role, args.color);
    if (!args.color)
        s.role = args.role.value_or(ColorRole::Text);
    s.height = 1.15;
    // One percent tighter than natural: -0.2 pixels at size 20.
    s.letterSpacing = -0.01 * size;
    s.axes = {{QStringLiteral("wght"), double(args.weight)},
              {QStringLiteral("opsz"), std::clamp(size, 9.0, 144.0)}};
    return s;
}

// Interpolates linearly between neighbouring table points. Size 22 lies halfway between 20 (-24)
// and 24 (-20), giving -22 thousandths, or -0.484 pixels. Sizes past the last point keep its
// value.
double Look::track(double size)
{
    TrackPoint previous = kTrackTable.front();
    for (const TrackPoint& point : kTrackTable) {
        if (point.size >= size) {
            const double span = point.size - previous.size;
            // The span is zero when the very first point matches, so sizes up to 11 use its
            // tracking unchanged instead of dividing by zero.
            const double t = span == 0 ? 0 : (size - previous.size) / span;
            const double tracking = previous.tracking + (point.tracking - previous.tracking) * t;
            return size * tracking / 1000.0;
        }
        previous = point;
    }
    return size * kTrackTable.back().tracking / 1000.0;
}

} // namespace oru
