#pragma once

#include "app/shell/look/themes.h"

#include <QPalette>
#include <QString>

class QWidget;

namespace oru {

// The look of the standard form controls (text fields, buttons, check boxes, progress bars, dialogs,
// cards) inside the glass windows: the ambient theme with these parts replaced. Buttons pick their kind
// with the dynamic property "oruKind" ("filled", "outlined", "text"; outlined when unset); a text field
// shows its error state with the property "oruError" set to true.
struct GlassFormTheme {
    bool dark = false;
    ColorScheme scheme;
    TextTheme text;
    QColor pageBackground;
    QColor divider;
    QColor canvas;
    QColor iconColor;

    struct {
        QColor fill;
        double radius = 18;
    } card;
    struct {
        TextStyle label, floatingLabel, helper, hint, error;
        bool dense = true;
        double padding = 12;
        QColor fill;
        double radius = 12;
        QColor border;
        double borderWidth = 1;
        QColor focusBorder;
        double focusWidth = 1.5;
        QColor errorBorder;
        double errorWidth = 1;
        double focusedErrorWidth = 1.5;
    } textField;
    struct {
        QColor cursor, selection;
    } selection;
    struct {
        QColor background, foreground, disabledBackground, disabledForeground;
        double minHeight = 40, radius = 12;
        TextStyle label;
    } filledButton;
    struct {
        QColor border, background, foreground;
        double borderWidth = 1, minHeight = 40, radius = 12;
        TextStyle label;
    } outlinedButton;
    struct {
        QColor foreground;
        double radius = 9;
        TextStyle label;
    } textButton;
    struct {
        QColor checkedFill, uncheckedFill, check, outline;
        double radius = 5, outlineWidth = 1.4;
    } checkbox;
    struct {
        QColor color, linearTrack, circularTrack;
    } progress;
    struct {
        QColor background;
        double radius = 22;
        TextStyle title, content;
    } dialog;

    QPalette palette() const;
    QString styleSheet() const;
    // Puts palette and style sheet on `root`, reaching all its children.
    void apply(QWidget* root) const;
};

// Built from the theme and Look in effect at `context`.
GlassFormTheme glassFormTheme(const QWidget* context);

// Applies the form theme to `root` now and again whenever its window changes appearance.
void installGlassFormTheme(QWidget* root);

} // namespace oru
