#pragma once

#include <QColor>
#include <QFont>

class QWidget;

namespace oru::markdown {

// How one block's text is drawn: its font, the font of its code spans (one size smaller, same family), its
// colour and its line height (0 = the font's own).
struct TextLook {
    QFont font;
    QFont code;
    QColor colour;
    qreal lineHeight = 0;
};

// Every font and colour the markdown view uses, in one place, taken from the theme of the widget's window.
struct MarkdownStyle {
    TextLook body;        // the theme's medium body style, line height 1.5
    TextLook headings[3]; // large, medium and small title styles
    QFont number;         // numbered-list markers: the body style at weight 600
    QFont chip;           // 13 px
    QFont chipStrong;     // 13 px at weight 600
    QColor primary;
    QColor chipFill;
    QColor chipOutline;

    const TextLook& heading(int level) const { return headings[qBound(1, level, 3) - 1]; }

    static MarkdownStyle of(const QWidget* widget);
};

} // namespace oru::markdown
