#pragma once

#include "app/shell/look/look.h"

#include <QColor>
#include <QPalette>

namespace oru {

// The roles of a colour scheme that App sets or reads.
struct ColorScheme {
    bool dark = false;
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor surface, onSurface, onSurfaceVariant;
    QColor surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh,
        surfaceContainerHighest;
    QColor outline, outlineVariant;
    QColor inverseSurface, onInverseSurface, inversePrimary;
    QColor scrim, shadow;
};

// Six mood colours that travel with the theme. No view reads them; they blend with theme changes.
struct OruMoodColors {
    QColor yellow, blue, red, violet, orange, green;

    // This extension when `other` is none; otherwise the per-channel blend (alpha included) at t.
    OruMoodColors lerp(const OruMoodColors* other, double t) const;
};

struct TextTheme {
    TextStyle displayLarge, displayMedium, displaySmall;
    TextStyle headlineLarge, headlineMedium, headlineSmall;
    TextStyle titleLarge, titleMedium, titleSmall;
    TextStyle bodyLarge, bodyMedium, bodySmall;
    TextStyle labelLarge, labelMedium, labelSmall;
};

// Settings of the standard controls, kept as data; applyTheme turns the ones Qt has into a palette and a
// style sheet.
struct ButtonStyle {
    TextStyle label;
    QColor background, foreground, disabledBackground, disabledForeground, overlay;
    double padH = 0, padV = 0;
    double radius = 0; // 0 with stadium = fully rounded ends
    bool stadium = false;
    QColor border; // invalid = none
    double borderWidth = 0;
    double minHeight = 0;
};

struct TextFieldStyle {
    QColor fill;
    double padH = 16, padV = 14;
    TextStyle hint;
    double radius = 14;
    QColor border; // invalid = no line
    double borderWidth = 0;
    QColor focusBorder;
    double focusWidth = 1.5;
    QColor errorBorder;
    double errorWidth = 1.5;
    double focusedErrorWidth = 1.5;
    bool dense = false;
};

struct OruTheme {
    ColorScheme scheme;
    TextTheme text;
    QColor pageBackground;
    QColor canvas;
    OruMoodColors mood;

    struct {
        QColor background, iconColor;
        TextStyle title;
    } appBar;
    struct {
        QColor background, indicator, selectedLabel, label, selectedIcon, icon;
        TextStyle selectedLabelStyle, labelStyle;
        double iconSize = 22;
    } navigationBar;
    struct {
        QColor color;
        double radius = 22;
    } card;
    struct {
        QColor background, selected;
        double padH = 10, padV = 4;
        TextStyle label;
    } chip;
    TextFieldStyle textField;
    ButtonStyle filledButton, outlinedButton, textButton;
    struct {
        QColor color, handle;
        double topRadius = 28;
    } bottomSheet;
    struct {
        QColor background;
        double radius = 28;
        TextStyle title, content;
    } dialog;
    struct {
        QColor color;
        double thickness = 0.5;
    } divider;
    struct {
        TextStyle title, subtitle;
        double padH = 20, padV = 4;
    } listRow;
    struct {
        QColor background, text;
        TextStyle label;
    } badge;

    // What Qt's own widgets take from the theme.
    QPalette palette() const;
};

ColorScheme oruLightScheme();
ColorScheme oruDarkScheme();
const OruTheme& oruLightTheme();
const OruTheme& oruDarkTheme();

// The shell's copy step: page background and canvas fully transparent, so the window's glass shows.
OruTheme clearTheme(OruTheme theme);

// Blend of two palettes, role by role, for the animated change of appearance.
QPalette lerpPalette(const QPalette& from, const QPalette& to, double t);
QColor lerpColor(const QColor& a, const QColor& b, double t);

} // namespace oru
