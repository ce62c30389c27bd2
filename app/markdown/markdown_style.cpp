/*
 * Turns the theme that applies to a widget into the fonts and colours of the markdown view. The
 * dark or light theme is chosen from the widget's look, and its text styles become ready-made
 * fonts. The result is a snapshot, so a caller has to ask again after the look changes.
 */
#include "app/markdown/markdown_style.h"

#include "app/shell/look/look.h"
#include "app/shell/look/themes.h"

namespace oru::markdown {

namespace {

TextLook textLook(const TextStyle& style, const QColor& colour, qreal lineHeight)
{
    // A style without a size counts as 14 px.
    const double size = style.size > 0 ? style.size : 14;
    // The second font, for code spans, is one pixel smaller: 14 gives 13.
    return {style.font(), style.withSize(size - 1).font(), colour, lineHeight};
}

} // namespace

MarkdownStyle MarkdownStyle::of(const QWidget* widget)
{
    const Look look = Look::of(widget);
    const OruTheme& theme = look.dark ? oruDarkTheme() : oruLightTheme();
    const ColorScheme& scheme = theme.scheme;
    MarkdownStyle style;
    style.body = textLook(theme.text.bodyMedium, scheme.onSurface, 1.5);
    // Indexes 0 to 2 stand for heading levels 1 to 3; heading() clamps, so level 5 uses index 2.
    style.headings[0] = textLook(theme.text.titleLarge, scheme.onSurface, 0);
    style.headings[1] = textLook(theme.text.titleMedium, scheme.onSurface, 0);
    style.headings[2] = textLook(theme.text.titleSmall, scheme.onSurface, 0);
    style.number = theme.text.bodyMedium.withWeight(600).font();
    style.chip = look.ui(13).font();
    style.chipStrong = look.ui(13, {.weight = 600}).font();
    style.primary = scheme.primary;
    // A scheme may leave this colour unset, and an invalid one falls back to the plain surface.
    style.chipFill =
        scheme.surfaceContainerHighest.isValid() ? scheme.surfaceContainerHighest : scheme.surface;
    style.chipOutline = scheme.outlineVariant.isValid() ? scheme.outlineVariant : scheme.onSurface;
    return style;
}

} // namespace oru::markdown
