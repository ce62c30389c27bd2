#pragma once

#include <QColor>
#include <QFont>

class QPalette;

namespace oru::markdown {

// Every font and colour the markdown view uses, in one place, chosen from the window's palette.
struct MarkdownStyle {
    QFont body; // medium body style; drawn with a line height of 1.5
    QFont titleLarge;
    QFont titleMedium;
    QFont titleSmall;
    QFont chip; // 13 px
    QColor onSurface;
    QColor primary;
    QColor chipFill;
    QColor chipOutline;

    static MarkdownStyle forPalette(const QPalette& palette);
};

} // namespace oru::markdown
