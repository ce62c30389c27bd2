/*
 * Turns two fixed colour tables into complete light and dark themes, and themes into Qt palettes.
 * A scheme function fills the colour roles, buildTheme derives text styles and component styles
 * from them, and oruLightTheme and oruDarkTheme each keep one built result for the life of the
 * program. ShellTheme takes a copy through clearTheme, asks it for its palette and blends between
 * two palettes with lerpPalette. A colour changed in a scheme therefore reaches both the
 * components and the palette.
 */
#include "themes.h"

#include "app/shell/look/fonts.h"

#include <cmath>

namespace oru {

namespace {

// Takes 0xAARRGGBB and keeps the alpha byte, which QColor's own constructor from a QRgb ignores.
// 0xFF655F31 is opaque with red 101, green 95 and blue 49; leaving out the leading FF would make
// the colour fully transparent.
QColor argb(quint32 v)
{
    return QColor::fromRgba(v);
}

// Replaces the alpha, it does not multiply it: a colour already half transparent given 0.38 comes
// out at 0.38, not 0.19.
QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(alpha);
    return c;
}

// Roles the seed rule would derive and that App never overrides. We have no seed rule; these are fixed
// warm companions of the accent, chosen once.
ColorScheme derivedLight()
{
    ColorScheme s;
    s.dark = false;
    s.tertiary = argb(0xFF655F31);
    s.onTertiary = argb(0xFFFFFFFF);
    s.tertiaryContainer = argb(0xFFECE3AA);
    s.onTertiaryContainer = argb(0xFF1F1C00);
    s.surfaceContainerLowest = argb(0xFFFFFFFF);
    s.surfaceContainerLow = argb(0xFFFFF1EB);
    return s;
}

ColorScheme derivedDark()
{
    ColorScheme s;
    s.dark = true;
    s.tertiary = argb(0xFFD0C78F);
    s.onTertiary = argb(0xFF353107);
    s.tertiaryContainer = argb(0xFF4C471B);
    s.onTertiaryContainer = argb(0xFFECE3AA);
    s.surfaceContainerLowest = argb(0xFF130D0A);
    s.surfaceContainerLow = argb(0xFF231A16);
    // These last four roles are set here for dark only. oruLightScheme gives its own values for
    // them, while oruDarkScheme relies on these, so removing one leaves the dark scheme without
    // it.
    s.errorContainer = argb(0xFF93000A);
    s.onErrorContainer = argb(0xFFFFDAD6);
    s.scrim = argb(0xFF000000);
    s.shadow = argb(0xFF000000);
    return s;
}

TextStyle serifStyle(double size, int weight, double spacing)
{
    TextStyle s;
    s.family = QString::fromLatin1(kSerifFamily);
    s.fallbackFamilies = {QStringLiteral("Apple Color Emoji"), QStringLiteral("Noto Color Emoji")};
    s.size = size;
    s.weight = weight;
    s.letterSpacing = spacing;
    return s;
}

// Letter spacing follows from the size through Look::track, unlike serifStyle, where the caller
// gives it. `height` is a factor of the size; without one, OruText makes the line box from the
// font's ascent and descent.
TextStyle sansStyle(double size, int weight, std::optional<double> height = std::nullopt)
{
    TextStyle s;
    s.family = uiFamily();
    s.size = size;
    s.weight = weight;
    s.letterSpacing = Look::track(size);
    s.height = height;
    return s;
}

TextTheme textTheme(const QColor& color)
{
    TextTheme t;
    // Spacing is an amount, not a factor, so a new size needs its own: 57 × -0.03 = -1.71, 38 ×
    // -0.025 = -0.95, 24 × -0.02 = -0.48. Larger headings are drawn tighter.
    t.displayLarge = serifStyle(57, 600, -1.71);
    t.displayMedium = serifStyle(45, 600, -1.125);
    t.displaySmall = serifStyle(38, 600, -0.95);
    t.headlineLarge = serifStyle(32, 600, -0.64);
    t.headlineMedium = serifStyle(28, 600, -0.56);
    t.headlineSmall = serifStyle(24, 600, -0.48);
    t.titleLarge = sansStyle(22, 600);
    t.titleMedium = sansStyle(16, 600);
    t.titleSmall = sansStyle(14, 600);
    // The body factors are chosen to give whole line boxes: 16 × 1.3125 = 21, 14 × 19/14 = 19 and
    // 12 × 16/12 = 16.
    t.bodyLarge = sansStyle(16, 400, 1.3125);
    t.bodyMedium = sansStyle(14, 400, 19.0 / 14.0);
    t.bodySmall = sansStyle(12, 400, 16.0 / 12.0);
    t.labelLarge = sansStyle(14, 600);
    t.labelMedium = sansStyle(12, 600);
    t.labelSmall = sansStyle(10, 500);
    // Neither style helper sets a colour, so a style added to the theme must join this list as
    // well to get one.
    for (TextStyle* s :
         {&t.displayLarge, &t.displayMedium, &t.displaySmall, &t.headlineLarge, &t.headlineMedium,
          &t.headlineSmall, &t.titleLarge, &t.titleMedium, &t.titleSmall, &t.bodyLarge, &t.bodyMedium,
          &t.bodySmall, &t.labelLarge, &t.labelMedium, &t.labelSmall})
        s->color = color;
    return t;
}

// The app bar on top and the navigation bar at the foot.
void styleBars(OruTheme& t, const ColorScheme& s)
{
    t.appBar.background = Qt::transparent;
    t.appBar.iconColor = s.onSurface;
    t.appBar.title = serifStyle(20, 600, -0.02).withColor(s.onSurface);

    t.navigationBar.background = withAlpha(s.surface, 0.88);
    // A role the scheme leaves unset is an invalid QColor, and the stronger primary stands in for
    // it. Both schemes below set primaryContainer, so the fallback matters only to a scheme that
    // doesn't. The chip and text field fills in buildTheme work the same way.
    t.navigationBar.indicator = s.primaryContainer.isValid() ? s.primaryContainer : s.primary;
    t.navigationBar.selectedLabel = s.primary;
    t.navigationBar.label = s.onSurfaceVariant;
    t.navigationBar.selectedIcon = s.primary;
    t.navigationBar.icon = s.onSurfaceVariant;
    t.navigationBar.selectedLabelStyle = sansStyle(11, 700).withColor(s.primary);
    t.navigationBar.labelStyle = sansStyle(11, 500).withColor(s.onSurfaceVariant);
}

// Filled, outlined and text buttons: all stadiums, in the scheme's primary and secondary colours.
void styleButtons(OruTheme& t, const ColorScheme& s)
{
    ButtonStyle& filled = t.filledButton;
    filled.label = sansStyle(15, 600);
    filled.background = s.primary;
    filled.disabledBackground = withAlpha(s.onSurface, 0.12);
    filled.foreground = s.onPrimary;
    filled.disabledForeground = withAlpha(s.onSurface, 0.38);
    // White at 8 percent lightens what lies under it a little: over the light scheme's primary,
    // red goes from 178 to about 184.
    filled.overlay = withAlpha(QColor(Qt::white), 0.08);
    filled.padH = 24;
    filled.padV = 14;
    filled.stadium = true;

    ButtonStyle& outlined = t.outlinedButton;
    outlined.label = sansStyle(15, 600);
    outlined.foreground = s.secondary;
    outlined.disabledForeground = withAlpha(s.onSurface, 0.38);
    outlined.background = Qt::transparent;
    outlined.disabledBackground = Qt::transparent;
    outlined.border = s.secondary;
    outlined.borderWidth = 1;
    outlined.padH = 24;
    outlined.padV = 14;
    outlined.stadium = true;

    ButtonStyle& text = t.textButton;
    text.label = sansStyle(14, 600);
    text.foreground = s.primary;
    text.disabledForeground = withAlpha(s.onSurface, 0.38);
    text.background = Qt::transparent;
    text.disabledBackground = Qt::transparent;
    text.padH = 12;
    text.padV = 8;
    text.stadium = true;
}

// Expects a scheme with its plain roles filled in: only the container roles have fallbacks here.
// The page colour is passed separately because it differs from the scheme's surface, which cards,
// sheets and dialogs use to stand out from the page.
OruTheme buildTheme(const ColorScheme& s, const OruMoodColors& mood, const QColor& page)
{
    OruTheme t;
    t.scheme = s;
    t.text = textTheme(s.onSurface);
    t.pageBackground = page;
    t.canvas = page;
    t.mood = mood;

    styleBars(t, s);

    t.card.color = s.surface;
    t.card.radius = 22;

    t.chip.background = s.surfaceContainerHighest.isValid() ? s.surfaceContainerHighest : s.surface;
    t.chip.selected = s.primaryContainer.isValid() ? s.primaryContainer : s.primary;
    t.chip.label = sansStyle(12, 600).withColor(s.onSurface);

    t.textField.fill = s.surfaceContainerHighest.isValid() ? s.surfaceContainerHighest : s.surface;
    t.textField.hint = sansStyle(15, 400).withColor(s.onSurfaceVariant);
    t.textField.radius = 14;
    t.textField.focusBorder = s.secondary;
    // Focus, error and both together share one width, so going from one state to another recolours
    // the border without changing its thickness.
    t.textField.focusWidth = 1.5;
    t.textField.errorBorder = s.error;
    t.textField.errorWidth = 1.5;
    t.textField.focusedErrorWidth = 1.5;

    styleButtons(t, s);

    t.bottomSheet.color = s.surface;
    t.bottomSheet.handle = withAlpha(s.onSurfaceVariant, 0.4);

    t.dialog.background = s.surface;
    t.dialog.radius = 28;
    t.dialog.title = serifStyle(22, 600, 0).withColor(s.onSurface);
    t.dialog.content = sansStyle(14, 400, 1.5).withColor(s.onSurfaceVariant);

    t.divider.color = s.outlineVariant;
    t.divider.thickness = 0.5;

    t.listRow.title = sansStyle(14, 500).withColor(s.onSurface);
    t.listRow.subtitle = sansStyle(12, 400).withColor(s.onSurfaceVariant);

    t.badge.background = s.primary;
    t.badge.text = s.onPrimary;
    t.badge.label = sansStyle(10, 700).withColor(s.onPrimary);
    return t;
}

} // namespace

// Without another set to blend towards, the colours stay as they are whatever `t` is. The braces
// fill the members by position, so the order here, and in the two theme functions below, must
// match the order they are declared in.
OruMoodColors OruMoodColors::lerp(const OruMoodColors* other, double t) const
{
    if (!other)
        return *this;
    return {lerpColor(yellow, other->yellow, t), lerpColor(blue, other->blue, t),
            lerpColor(red, other->red, t),       lerpColor(violet, other->violet, t),
            lerpColor(orange, other->orange, t), lerpColor(green, other->green, t)};
}

ColorScheme oruLightScheme()
{
    ColorScheme s = derivedLight();
    s.primary = argb(0xFFB2542A);
    s.onPrimary = argb(0xFFFFFFFF);
    s.primaryContainer = argb(0xFFE8C9B2);
    s.onPrimaryContainer = argb(0xFF3A1500);
    s.secondary = argb(0xFF4B6B5A);
    s.onSecondary = argb(0xFFFFFFFF);
    s.secondaryContainer = argb(0xFFCFDCD3);
    s.onSecondaryContainer = argb(0xFF0D2018);
    s.surface = argb(0xFFFBF7EF);
    s.surfaceContainer = argb(0xFFF0EAE0);
    s.surfaceContainerHigh = argb(0xFFEAE3D8);
    s.surfaceContainerHighest = argb(0xFFE3DDD4);
    s.onSurface = argb(0xFF1E1A15);
    s.onSurfaceVariant = argb(0xFF6B6154);
    s.outline = argb(0xFF9E9388);
    // The same value as surfaceContainerHighest, so in the light theme a divider drawn on a chip
    // or text field fill can't be seen. The dark scheme keeps the two apart.
    s.outlineVariant = argb(0xFFE3DDD4);
    s.error = argb(0xFFC94B3F);
    s.onError = argb(0xFFFFFFFF);
    s.errorContainer = argb(0xFFFFDAD6);
    s.onErrorContainer = argb(0xFF410002);
    s.inverseSurface = argb(0xFF332F2A);
    s.onInverseSurface = argb(0xFFF5EDE2);
    s.inversePrimary = argb(0xFFFFB58A);
    s.scrim = argb(0xFF1E1A15);
    s.shadow = argb(0xFF1E1A15);
    return s;
}

ColorScheme oruDarkScheme()
{
    ColorScheme s = derivedDark();
    s.primary = argb(0xFFFFB58A);
    s.onPrimary = argb(0xFF5A2000);
    s.primaryContainer = argb(0xFF7D3610);
    s.onPrimaryContainer = argb(0xFFFFDBC9);
    s.secondary = argb(0xFFB3CCBE);
    s.onSecondary = argb(0xFF1F3829);
    s.secondaryContainer = argb(0xFF344F3F);
    s.onSecondaryContainer = argb(0xFFCFDCD3);
    s.surface = argb(0xFF1A1612);
    s.surfaceContainer = argb(0xFF1F1B16);
    s.surfaceContainerHigh = argb(0xFF252019);
    s.surfaceContainerHighest = argb(0xFF2C2720);
    s.onSurface = argb(0xFFFBF8F3);
    s.onSurfaceVariant = argb(0xFFC9BCAD);
    s.outline = argb(0xFF9A8E82);
    s.outlineVariant = argb(0xFF4A443C);
    s.error = argb(0xFFFFB4AB);
    s.onError = argb(0xFF690005);
    // The inverse roles borrow from the light scheme: its surface, its onSurface and its primary.
    // In return the light scheme's inversePrimary is the dark primary, so a change to one of these
    // colours belongs in both schemes.
    s.inverseSurface = argb(0xFFFBF7EF);
    s.onInverseSurface = argb(0xFF1E1A15);
    s.inversePrimary = argb(0xFFB2542A);
    return s;
}

// Built on the first call and shared from then on, so the reference stays good and repeated calls
// cost nothing. The font family is read during that one build; a later change of it would not show
// here.
const OruTheme& oruLightTheme()
{
    static const OruTheme theme = buildTheme(oruLightScheme(),
                                             {argb(0xFFEFC64A), argb(0xFF5A86C9), argb(0xFFC94B3F),
                                              argb(0xFF8A6AB0), argb(0xFFD99140), argb(0xFF8AB04F)},
                                             argb(0xFFF4EEE4));
    return theme;
}

const OruTheme& oruDarkTheme()
{
    static const OruTheme theme = buildTheme(oruDarkScheme(),
                                             {argb(0xFFD4A820), argb(0xFF4A72B8), argb(0xFFB03A30),
                                              argb(0xFF7A5AA0), argb(0xFFC07830), argb(0xFF7A9A40)},
                                             argb(0xFF0F0D0A));
    return theme;
}

// Takes the theme by value, so the shared static one is left as it was. Since palette() uses
// pageBackground for the Window role, the resulting palette has a transparent window background
// while text and controls keep their colours.
OruTheme clearTheme(OruTheme theme)
{
    theme.pageBackground = Qt::transparent;
    theme.canvas = Qt::transparent;
    return theme;
}

QPalette OruTheme::palette() const
{
    const ColorScheme& s = scheme;
    QPalette p;
    // Active and Inactive get the same colours, so a window doesn't change its look when it loses
    // focus.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, pageBackground);
        p.setColor(group, QPalette::WindowText, s.onSurface);
        p.setColor(group, QPalette::Base, textField.fill);
        p.setColor(group, QPalette::AlternateBase, s.surfaceContainer);
        p.setColor(group, QPalette::Text, s.onSurface);
        p.setColor(group, QPalette::PlaceholderText, s.onSurfaceVariant);
        p.setColor(group, QPalette::Button, s.surfaceContainerHigh);
        p.setColor(group, QPalette::ButtonText, s.onSurface);
        p.setColor(group, QPalette::BrightText, s.error);
        p.setColor(group, QPalette::Highlight, s.primary);
        p.setColor(group, QPalette::HighlightedText, s.onPrimary);
        p.setColor(group, QPalette::Link, s.primary);
        p.setColor(group, QPalette::LinkVisited, s.primary);
        p.setColor(group, QPalette::ToolTipBase, s.inverseSurface);
        p.setColor(group, QPalette::ToolTipText, s.onInverseSurface);
        p.setColor(group, QPalette::Light, s.surfaceContainerLowest);
        p.setColor(group, QPalette::Midlight, s.surfaceContainerHigh);
        p.setColor(group, QPalette::Mid, s.outlineVariant);
        p.setColor(group, QPalette::Dark, s.outline);
        p.setColor(group, QPalette::Shadow, s.shadow);
    }
    // Must come after the loop, which writes full-strength text into the Disabled group too and
    // would undo these.
    p.setColor(QPalette::Disabled, QPalette::WindowText, withAlpha(s.onSurface, 0.38));
    p.setColor(QPalette::Disabled, QPalette::Text, withAlpha(s.onSurface, 0.38));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, withAlpha(s.onSurface, 0.38));
    return p;
}

// `t` is expected within 0 to 1 and isn't clamped; 0 gives `a` and 1 gives `b` exactly. Halfway
// from 178 to 255 is 216.5, kept as 216. Alpha is mixed apart from the colour channels, so opaque
// white fading to Qt::transparent, which is black at alpha 0, passes through grey 127 at alpha
// 127.
QColor lerpColor(const QColor& a, const QColor& b, double t)
{
    // Truncates like the blend of the toolkit the palette was designed in.
    auto mix = [t](int x, int y) { return int(x + (y - x) * t); };
    const QColor ra = a.toRgb(), rb = b.toRgb();
    return QColor(mix(ra.red(), rb.red()), mix(ra.green(), rb.green()), mix(ra.blue(), rb.blue()),
                  mix(ra.alpha(), rb.alpha()));
}

QPalette lerpPalette(const QPalette& from, const QPalette& to, double t)
{
    QPalette p = to;
    for (int g = 0; g < QPalette::NColorGroups; ++g) {
        const auto group = QPalette::ColorGroup(g);
        for (int r = 0; r < QPalette::NColorRoles; ++r) {
            const auto role = QPalette::ColorRole(r);
            // NoRole lies inside the counted range but is no real colour role, so it keeps what
            // the copy of `to` holds.
            if (role == QPalette::NoRole)
                continue;
            p.setColor(group, role, lerpColor(from.color(group, role), to.color(group, role), t));
        }
    }
    return p;
}

} // namespace oru
