#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QStringList>

class QWidget;

namespace oru::test {

// What a person would see wrong in a window at its real size: text cut or elided unasked, laid-out siblings
// on top of each other, rows squeezed below their minimum, headers given stretch, and text too faint against
// what is drawn behind it.
struct ViewCheck {
    QStringList faults;
    // The text with the lowest contrast, measured on the rendered picture.
    double worstContrast = 0;
    QString worstText;
};

// WCAG's contrast ratio of two opaque colours (1 to 21).
double contrastRatio(const QColor& a, const QColor& b);

// The contrast of text drawn in `box` of `picture`: the commonest colour there is its background, the pixel
// farthest from it is the text's own ink. 0 when the box is empty.
double measuredContrast(const QImage& picture, const QRect& box);
struct MeasuredInk {
    double ratio = 0;
    QColor ink, background;
    QList<QColor>
        grounds; // the commonest colour and every other that covers a quarter of the box and its rim
};
MeasuredInk measuredInk(const QImage& picture, const QRect& box);

// Checks every visible widget under `window` (a top-level at its real size).
ViewCheck checkView(QWidget* window);

// Checks `window`, records its worst contrast in <build>/screenshots/contrast/`name`.txt and reports
// every fault as a test failure.
void expectSoundView(QWidget* window, const QString& name);

// The widgets under `root` that a frame drawn now would leave out: not hidden on purpose, under a shown
// parent, yet not shown (a layout shows a child added to a shown widget only from the event loop).
QStringList waitingToShow(QWidget* root);

// Saves the picture of a view (as saveWidgetPng) and checks it (as expectSoundView); returns the file path.
QString viewPng(QWidget* window, const QString& name);

} // namespace oru::test
