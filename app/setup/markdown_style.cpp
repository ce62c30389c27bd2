/*
 * Picks one of two fixed colour sets from a palette and pairs it with fonts sized in pixels, which
 * yields a plain value that widgets can copy and keep.
 */
#include "app/setup/markdown_style.h"

#include "app/shell/fonts.h"

#include <QPalette>

namespace oru::markdown {

namespace {

QFont sans(int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont font(QString::fromLatin1(kSansFamily));
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

} // namespace

MarkdownStyle MarkdownStyle::forPalette(const QPalette& palette)
{
    // Lightness runs from 0 to 255, so a window colour of #202020, at 32, selects the dark set.
    const bool dark = palette.color(QPalette::Window).lightness() < 128;
    MarkdownStyle style;
    style.body = sans(14);
    style.titleLarge = sans(22);
    style.titleMedium = sans(16, QFont::Medium);
    style.titleSmall = sans(14, QFont::Medium);
    style.chip = sans(13);
    style.onSurface = QColor::fromRgba(dark ? 0xFFF7F5F2 : 0xFF1E1A15);
    style.primary = QColor::fromRgba(dark ? 0xFFFFB58A : 0xFFB2542A);
    style.chipFill = QColor::fromRgba(dark ? 0xFF3A3530 : 0xFFEDE7E1);
    style.chipOutline = QColor::fromRgba(dark ? 0xFF524B44 : 0xFFD5CCC3);
    return style;
}

} // namespace oru::markdown
