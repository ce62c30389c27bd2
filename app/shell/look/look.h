#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

class QWidget;

namespace oru {

class Look;

// The colour roles of Look, so a view can keep "which role" and resolve it again after a theme change.
enum class ColorRole {
    Text,
    Sub,
    Accent,
    OnAccent,
    Link,
    Ok,
    OkText,
    On,
    Danger,
    Warn,
    WarnTile,
    WarnText,
    Idle,
    AvText,
    AvBg,
    OruSoftText,
};

// A text style as data: what was asked (weight, axes) and what Qt can draw (font()).
struct TextStyle {
    QString family;
    QStringList fallbackFamilies;
    double size = 13;              // logical pixels
    int weight = 400;              // as asked: 100..900
    QColor color;                  // the colour for the Look it was made with
    std::optional<ColorRole> role; // when set, views resolve the colour from the current Look at paint time
    std::optional<double> height;  // line height factor; none = the font's natural line height
    double letterSpacing = 0;      // logical pixels
    bool italic = false;
    // Variable-font axes, in order. Qt 6.4 cannot set them; they are kept so the intent stays visible.
    std::vector<std::pair<QString, double>> axes;

    // The font to draw with: the static instance nearest the asked weight.
    QFont font() const;
    QColor colorFor(const Look& look) const;

    TextStyle withHeight(std::optional<double> h) const;
    TextStyle withColor(const QColor& c) const;
    TextStyle withRole(ColorRole r, const Look& look) const;
    TextStyle withWeight(int w) const;
    TextStyle withSize(double s) const;
    TextStyle withItalic() const;
};

// Optional named arguments of Look::ui. Give either a role (follows theme changes) or a fixed colour.
struct UiArgs {
    std::optional<ColorRole> role = std::nullopt;
    std::optional<QColor> color = std::nullopt;
    std::optional<double> height = std::nullopt;
    int weight = 400;
};

struct SerifArgs {
    std::optional<ColorRole> role = std::nullopt;
    std::optional<QColor> color = std::nullopt;
    int weight = 500;
};

// The one source of colours and text styles. A small value: make it with Look::of where it is needed and
// drop it afterwards.
class Look {
public:
    explicit Look(bool isDark) : dark(isDark) {}

    // Dark when the window the widget lives in is drawn dark (set by the app shell's theme), else light.
    static Look of(const QWidget* widget);

    bool dark = false;

    QColor color(ColorRole role) const;
    QColor text() const { return c(0xFF1E1A15, 0xFFF7F5F2); }
    QColor sub() const { return c(0xFF35322E, 0xFFC8C4BE); }
    QColor accent() const { return c(0xFFB2542A, 0xFFFFB58A); }
    QColor onAccent() const { return c(0xFFFFFFFF, 0xFF5A2000); }
    QColor link() const { return c(0xFF8A3F1E, 0xFFFFB58A); }
    QColor ok() const { return c(0xFF4B6B5A, 0xFFB3CCBE); }
    QColor okText() const { return c(0xFF2F4A3C, 0xFFB3CCBE); }
    QColor on() const { return c(0xFF4B6B5A, 0xFF6E9A80); }
    QColor danger() const { return c(0xFFA33F32, 0xFFFFB4AB); }
    QColor warn() const { return c(0xFFB7791F, 0xFFF2C46D); }
    QColor warnTile() const { return c(0xFFB7791F, 0xFF8A6420); }
    QColor warnText() const { return c(0xFF6E4700, 0xFFF7DDA8); }
    QColor idle() const { return c(0xFF8A877F, 0xFF9E9A93); }
    QColor avText() const { return c(0xFF0D2018, 0xFFCFDCD3); }
    QColor avBg() const { return c(0xFFCFDCD3, 0xFF344F3F); }
    QColor oruSoftText() const { return c(0xFF2F4A3C, 0xFFCFDCD3); }

    // Translucent glass roles.
    QColor sheen() const;
    QColor panelTint() const;

    // The light or dark value of an ARGB pair, for fixed colours that views keep themselves.
    QColor c(quint32 lightArgb, quint32 darkArgb) const
    {
        return QColor::fromRgba(dark ? darkArgb : lightArgb);
    }

    TextStyle ui(double size, const UiArgs& args = {}) const;
    TextStyle serif(double size, const SerifArgs& args = {}) const;

    // Letter spacing (logical pixels) of sans text of the given size.
    static double track(double size);

private:
    QColor resolve(const std::optional<ColorRole>& role, const std::optional<QColor>& color) const;
};

// The sans family that stands in for the platform's system font.
QString uiFamily();

// Marks a window (and so everything in it) dark or light for Look::of.
void setWindowDark(QWidget* window, bool dark);

// `c` with its alpha scaled by `alpha`: a fill or border drawn fainter than its colour.
inline QColor faded(QColor c, double alpha)
{
    c.setAlphaF(c.alphaF() * alpha);
    return c;
}

} // namespace oru
