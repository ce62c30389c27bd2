/*
 * Builds the colours, text styles and control settings of glass forms from a widget's look, and
 * puts them on a widget tree. glassFormTheme makes the set as a snapshot for one appearance;
 * palette and styleSheet translate it for Qt, and apply sets both on a root before giving the text
 * fields below it their placeholder colour. installGlassFormTheme leaves a follower on the root,
 * which makes and applies a fresh snapshot when the theme it follows reports a dark change or the
 * root comes under another theme. The follower's event filter also catches fields added after
 * that.
 */
#include "glass_form_theme.h"

#include "app/shell/look/look.h"
#include "app/shell/look/shell_theme.h"

#include <QChildEvent>
#include <QEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QWidget>
#include <cmath>

namespace oru {

namespace {

// Multiplies the alpha the colour already has instead of replacing it: 0.5 scaled by 0.4 gives
// 0.2. The colour is passed by value, so the caller's copy stays as it was.
QColor scaledAlpha(QColor c, double alpha)
{
    c.setAlphaF(c.alphaF() * alpha);
    return c;
}

// Alpha is written as a fraction with three decimals, so 20 of 255 becomes 0.078. QString::number
// ignores the user's locale, which keeps the decimal separator a point, as a style sheet needs.
QString formCss(const QColor& c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(QString::number(c.alphaF(), 'f', 3));
}

// Rounds to whole pixels, halves away from zero: 1.5 gives 2px.
QString px(double v)
{
    return QString::number(int(std::lround(v))) + QStringLiteral("px");
}

QString fontCss(const TextStyle& s)
{
    // Sizes go from pixels to points at 96 to the inch, so 14 becomes 10.50pt. Weights are rounded
    // to a whole hundred and held within 400 to 700: 450 gives 500, 300 gives 400 and 800 gives
    // 700.
    return QStringLiteral("font-family: \"%1\"; font-size: %2pt; font-weight: %3;")
        .arg(s.family)
        .arg(QString::number(s.size * 0.75, 'f', 2))
        .arg(std::clamp(int(std::lround(s.weight / 100.0)) * 100, 400, 700));
}

// Starts from a copy of the ambient style, so its size carries over while the family and colour
// role are replaced. Without a weight the ambient one stays.
TextStyle sansFrom(const TextStyle& ambient, const Look& look, std::optional<int> weight)
{
    TextStyle s = ambient;
    s.family = uiFamily();
    s = s.withRole(ColorRole::Text, look);
    if (weight)
        s = s.withWeight(*weight);
    return s;
}

bool isTextField(const QObject* object)
{
    // QTextEdit and QPlainTextEdit are unrelated classes, so one cast cannot cover both. A null
    // object gives false.
    return qobject_cast<const QLineEdit*>(object) || qobject_cast<const QTextEdit*>(object) ||
           qobject_cast<const QPlainTextEdit*>(object);
}

// A style sheet that sets a field's `color` draws its placeholder at that colour with half alpha, too faint
// to read; a palette set on the field itself wins over that.
void holdHint(QWidget* field, const QColor& hint)
{
    // Setting a palette sends a change event to the widget, so a field that already holds this
    // hint is left alone. This matters because both apply and the polish handler come here for the
    // same field.
    if (field->palette().isBrushSet(QPalette::Active, QPalette::PlaceholderText) &&
        field->palette().color(QPalette::PlaceholderText) == hint)
        return;
    // Starts empty and sets the placeholder role alone, so the field's other roles still come from
    // its surroundings.
    QPalette own;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        own.setColor(group, QPalette::PlaceholderText, hint);
    field->setPalette(own);
}

// Re-applies the theme when the window's appearance changes.
class FormThemeFollower : public QObject {
public:
    // The root is the parent, so the follower is deleted with it. Widgets already under the root
    // are found by the walk in watch, later ones through ChildAdded.
    explicit FormThemeFollower(QWidget* root) : QObject(root), m_root(root)
    {
        watch(root);
        hookUp();
    }

protected:
    // Only observes: it returns false throughout, so the watched widgets still get their events.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        // Either event can mean that the root now sits under another theme. Show also covers a
        // move of one of its ancestors, which sends the root itself no ParentChange. The filter
        // sits on the descendants too, hence the test for the root.
        case QEvent::ParentChange:
        case QEvent::Show:
            if (watched == m_root)
                hookUp();
            break;
        // The child may still be inside its base constructor here, when a cast to QLineEdit would
        // fail. So it is only watched now, and its class is tested once it is polished.
        case QEvent::ChildAdded:
            watch(static_cast<QChildEvent*>(event)->child());
            break;
        // This event goes to the field's direct parent, so a field in a nested container is
        // noticed through the filter on that container, not the one on the root.
        case QEvent::ChildPolished:
            // After the style sheet has polished the field: it would replace a palette set before.
            if (QObject* child = static_cast<QChildEvent*>(event)->child(); isTextField(child) && m_root)
                holdHint(static_cast<QWidget*>(child), glassFormTheme(m_root).textField.hint.color);
            break;
        default:
            break;
        }
        return false;
    }

private:
    // Every widget under the root is watched, so a field added later is caught once it is polished.
    void watch(QObject* object)
    {
        // Layouts and other plain objects end the walk, as child widgets belong to widgets and not
        // to them.
        if (!object->isWidgetType())
            return;
        // Installing the same filter again only moves it to the front, so a widget reached twice
        // does not report its events twice.
        object->installEventFilter(this);
        for (QObject* child : object->children())
            watch(child);
    }

    // Follows the theme the root is under now. If none is found at first, that equals the empty
    // m_theme and nothing is applied; a later Show or ParentChange tries again.
    void hookUp()
    {
        ShellTheme* theme = ShellTheme::of(m_root);
        if (theme == m_theme)
            return;
        // Without this, a root moved to another window would still be restyled by changes in the
        // one it left.
        if (m_theme)
            disconnect(m_theme, nullptr, this, nullptr);
        // Set before apply runs, so a call that comes back here during it finds the theme
        // unchanged and returns.
        m_theme = theme;
        if (m_theme)
            connect(m_theme, &ShellTheme::darkChanged, this, [this] {
                // The pointer is already null while the root is being destroyed, though this child
                // of it may still exist.
                if (m_root)
                    glassFormTheme(m_root).apply(m_root);
            });
        glassFormTheme(m_root).apply(m_root);
    }

    QPointer<QWidget> m_root;
    QPointer<ShellTheme> m_theme;
};

} // namespace

namespace {

// The form colours: the ambient scheme with the glass look's accent, text and warning colours.
ColorScheme glassScheme(const OruTheme& ambient, const Look& look)
{
    // Roles not assigned below keep their ambient values.
    ColorScheme s = ambient.scheme;
    s.dark = look.dark;
    s.primary = look.accent();
    s.onPrimary = look.onAccent();
    s.secondary = look.ok();
    s.onSecondary = look.c(0xFFFFFFFF, 0xFF0D2018);
    s.tertiary = look.link();
    s.surface = look.c(0x75FFFFFF, 0x14FFFFFF);
    s.onSurface = look.text();
    s.onSurfaceVariant = look.sub();
    // The five container tones become one fill. They copy s.surface, so this has to come after it
    // is set.
    s.surfaceContainerHighest = s.surfaceContainerHigh = s.surfaceContainer = s.surfaceContainerLow =
        s.surfaceContainerLowest = s.surface;
    s.outline = look.c(0x1F14161E, 0x24FFFFFF);
    s.outlineVariant = look.c(0x1A14161E, 0x1AFFFFFF);
    s.error = look.danger();
    s.onError = QColor::fromRgba(0xFFFFFFFF);
    s.errorContainer = look.c(0xD1FFF6E4, 0x1FF2C46D);
    // The error container takes the warning text colour, while error itself is the danger colour.
    s.onErrorContainer = look.warnText();
    s.primaryContainer = look.c(0x1AB2542A, 0x24FFB58A);
    s.onPrimaryContainer = look.text();
    s.secondaryContainer = look.c(0x1F4B6B5A, 0x24B3CCBE);
    s.onSecondaryContainer = look.oruSoftText();
    return s;
}

// Serif headlines and sans body text, as the glass windows set them.
TextTheme glassText(const OruTheme& ambient, const Look& look)
{
    TextTheme text = ambient.text;
    text.headlineLarge = look.serif(28);
    text.headlineMedium = look.serif(26);
    text.headlineSmall = look.serif(24);
    text.titleLarge = look.serif(20);
    // Titles keep their ambient sizes but take weight 600 in the interface font.
    text.titleMedium = sansFrom(ambient.text.titleMedium, look, 600);
    text.titleSmall = sansFrom(ambient.text.titleSmall, look, 600);
    // Keeps the ambient weight and size here; styleSheet brings the size to 14 for fields and
    // choice boxes.
    text.bodyLarge = sansFrom(ambient.text.bodyLarge, look, std::nullopt);
    text.bodyMedium = look.ui(13.5, {.height = 1.45});
    text.bodySmall = look.ui(12.5, {.role = ColorRole::Sub, .height = 1.4});
    text.labelLarge = look.ui(14, {.weight = 600});
    text.labelMedium = look.ui(12.5, {.role = ColorRole::Sub, .weight = 500});
    text.labelSmall = look.ui(11.5, {.role = ColorRole::Sub, .weight = 600});
    return text;
}

// Cards, fields, buttons, checkboxes, progress and dialogs.
void styleGlassControls(GlassFormTheme& t, const Look& look)
{
    // Fills in colours, text styles and the card's radius. The border widths, paddings and minimum
    // heights that styleSheet reads are not set here and keep the values the struct starts with.
    t.card.fill = look.c(0x75FFFFFF, 0x14FFFFFF);
    t.card.radius = 18;

    auto& f = t.textField;
    f.label = look.ui(13, {.role = ColorRole::Sub});
    f.floatingLabel = look.ui(12.5, {.role = ColorRole::Sub, .weight = 600});
    f.helper = look.ui(12, {.role = ColorRole::Sub});
    // This colour reaches placeholders by two ways, through palette and through holdHint, so both
    // stay in step when it changes here.
    f.hint = look.ui(14, {.role = ColorRole::Sub});
    f.error = look.ui(12, {.role = ColorRole::Danger});
    f.fill = look.c(0xE0FFFFFF, 0x14FFFFFF);
    f.border = look.c(0x1F14161E, 0x24FFFFFF);
    f.focusBorder = look.c(0x8CB2542A, 0x99FFB58A);
    f.errorBorder = look.danger();

    t.selection.cursor = look.accent();
    // A quarter of the accent's alpha lets the field show through, so selected text can keep its
    // normal colour, as palette sets it.
    t.selection.selection = scaledAlpha(look.accent(), 0.25);

    t.filledButton.background = look.accent();
    t.filledButton.foreground = look.onAccent();
    t.filledButton.disabledBackground = scaledAlpha(look.accent(), 0.4);
    t.filledButton.disabledForeground = scaledAlpha(look.onAccent(), 0.8);
    t.filledButton.label = look.ui(14, {.weight = 600});

    t.outlinedButton.border = look.c(0x1F14161E, 0x24FFFFFF);
    t.outlinedButton.background = look.c(0xCCFFFFFF, 0x1FFFFFFF);
    t.outlinedButton.foreground = look.text();
    t.outlinedButton.label = look.ui(13.5, {.weight = 600});

    t.textButton.foreground = look.link();
    t.textButton.label = look.ui(13, {.weight = 600});

    t.checkbox.checkedFill = look.accent();
    t.checkbox.uncheckedFill = Qt::transparent;
    t.checkbox.check = look.onAccent();
    t.checkbox.outline = look.sub();

    t.progress.color = look.accent();
    t.progress.linearTrack = look.c(0x1A14161E, 0x1AFFFFFF);
    t.progress.circularTrack = Qt::transparent;

    // styleSheet also uses this behind the list of a choice box.
    t.dialog.background = look.c(0xFFFFFFFF, 0xFF2A2A2C);
    t.dialog.title = look.serif(20);
    t.dialog.content = look.ui(13, {.role = ColorRole::Sub, .height = 1.45});
}

} // namespace

GlassFormTheme glassFormTheme(const QWidget* context)
{
    const Look look = Look::of(context);
    // The ambient theme is picked by the look's own dark flag, so the two cannot disagree about
    // the appearance.
    const OruTheme ambient = clearTheme(look.dark ? oruDarkTheme() : oruLightTheme());
    GlassFormTheme t;
    t.dark = look.dark;
    t.pageBackground = ambient.pageBackground;
    t.scheme = glassScheme(ambient, look);
    t.text = glassText(ambient, look);
    t.divider = look.c(0x1A14161E, 0x1AFFFFFF);
    t.canvas = Qt::transparent;
    t.iconColor = look.sub();
    styleGlassControls(t, look);
    return t;
}

QPalette GlassFormTheme::palette() const
{
    QPalette p;
    // The three groups get the same colours, so by the palette alone a form looks no different
    // when its window loses focus or a control is disabled.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, pageBackground);
        p.setColor(group, QPalette::WindowText, scheme.onSurface);
        p.setColor(group, QPalette::Base, textField.fill);
        p.setColor(group, QPalette::AlternateBase, scheme.surface);
        p.setColor(group, QPalette::Text, scheme.onSurface);
        p.setColor(group, QPalette::PlaceholderText, textField.hint.color);
        p.setColor(group, QPalette::Button, outlinedButton.background);
        p.setColor(group, QPalette::ButtonText, outlinedButton.foreground);
        p.setColor(group, QPalette::Highlight, selection.selection);
        p.setColor(group, QPalette::HighlightedText, scheme.onSurface);
        p.setColor(group, QPalette::Link, textButton.foreground);
        p.setColor(group, QPalette::BrightText, scheme.error);
        p.setColor(group, QPalette::Mid, divider);
    }
    return p;
}

QString GlassFormTheme::styleSheet() const
{
    // Rules of equal weight are settled by order, the later one winning, so the order of the
    // blocks below is part of the result.
    const auto& f = textField;
    QString q;
    q += QStringLiteral(
             "QLineEdit, QTextEdit, QPlainTextEdit { background: %1; color: %2; border: %3 solid %4; "
             "border-radius: %5; padding: %6; %7 selection-background-color: %8; }\n"
             // A hidden password shows one bullet per character, whatever the font or the style would pick.
             "QLineEdit { lineedit-password-character: 8226; }\n")
             .arg(formCss(f.fill), formCss(scheme.onSurface), px(f.borderWidth), formCss(f.border),
                  px(f.radius), px(f.padding - f.borderWidth), fontCss(text.bodyLarge.withSize(14)),
                  formCss(selection.selection));
    // Qt adds the border outside the padding, so the padding shrinks as the border grows and the
    // text stays put. With a padding of 12, a border of 1 leaves 11 and a focus border of 2 leaves
    // 10, 12 in both cases.
    q += QStringLiteral("QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus { border: %1 solid %2; "
                        "padding: %3; }\n")
             .arg(px(f.focusWidth), formCss(f.focusBorder), px(f.padding - f.focusWidth));
    // A choice box reads like the fields round it, and its list like the dialog it opens from, in either
    // appearance (the platform's own box is drawn light whatever the window is).
    q += QStringLiteral("QComboBox { background: %1; color: %2; border: %3 solid %4; border-radius: %5; "
                        "padding: %6; %7 }\n")
             .arg(formCss(f.fill), formCss(scheme.onSurface), px(f.borderWidth), formCss(f.border),
                  px(f.radius), px(f.padding - f.borderWidth), fontCss(text.bodyLarge.withSize(14)));
    q += QStringLiteral("QComboBox:focus { border: %1 solid %2; padding: %3; }\n")
             .arg(px(f.focusWidth), formCss(f.focusBorder), px(f.padding - f.focusWidth));
    // The arrow sits inside the rounded field: the platform's square button strip would cut its border.
    q += QStringLiteral(
             "QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; "
             "width: 32px; border: none; background: transparent; }\n"
             "QComboBox::down-arrow { image: url(%1); width: 12px; height: 12px; }\n")
             .arg(dark ? QStringLiteral(":/assets/icons/form-chevron-dark.png")
                       : QStringLiteral(":/assets/icons/form-chevron-light.png"));
    // The text colour is used twice, so a selected entry differs from the others by its background
    // alone.
    q += QStringLiteral("QComboBox QAbstractItemView { background: %1; color: %2; border: %3 solid %4; "
                        "selection-background-color: %5; selection-color: %2; outline: none; }\n")
             .arg(formCss(dialog.background), formCss(scheme.onSurface), px(f.borderWidth), formCss(f.border),
                  formCss(selection.selection));
    // Every border width keeps the same outer size: the padding gives back what the border takes.
    q += QStringLiteral("QLineEdit[oruError=\"true\"] { border: %1 solid %2; padding: %3; }\n")
             .arg(px(f.errorWidth), formCss(f.errorBorder), px(f.padding - f.errorWidth));
    // The plain error rule weighs the same as the focus rule and wins by coming later; this one
    // has both conditions and outweighs either. Qt does not test such properties again by itself,
    // so a field whose oruError changes has to be polished again to show it.
    q += QStringLiteral("QLineEdit[oruError=\"true\"]:focus { border: %1 solid %2; padding: %3; }\n")
             .arg(px(f.focusedErrorWidth), formCss(f.errorBorder), px(f.padding - f.focusedErrorWidth));

    const auto& o = outlinedButton;
    // A style sheet's min-height leaves out the border, so both edges are taken off: a minimum of
    // 36 with a border of 1 is written as 34.
    q += QStringLiteral("QPushButton { background: %1; color: %2; border: %3 solid %4; border-radius: %5; "
                        "min-height: %6; padding: 0 16px; %7 }\n")
             .arg(formCss(o.background), formCss(o.foreground), px(o.borderWidth), formCss(o.border),
                  px(o.radius), px(o.minHeight - 2 * o.borderWidth), fontCss(o.label));
    const auto& b = filledButton;
    // The property makes this rule outweigh the plain button rule. It states no padding, so the
    // 16px at the sides still come from there, and with no border the minimum height is used
    // whole.
    q += QStringLiteral("QPushButton[oruKind=\"filled\"] { background: %1; color: %2; border: none; "
                        "border-radius: %3; min-height: %4; %5 }\n")
             .arg(formCss(b.background), formCss(b.foreground), px(b.radius), px(b.minHeight),
                  fontCss(b.label));
    q += QStringLiteral("QPushButton[oruKind=\"filled\"]:disabled { background: %1; color: %2; }\n")
             .arg(formCss(b.disabledBackground), formCss(b.disabledForeground));
    // As low as its label's line and no lower: a stated minimum below it would let a layout short of room
    // squeeze the button until its own painter clips the label away.
    const int textLine = QFontMetrics(textButton.label.font()).height();
    // The padding comes on top of the minimum height: a label line of 17 makes the button at least
    // 25 high. It replaces the wider side padding of the plain rule.
    q += QStringLiteral("QPushButton[oruKind=\"text\"] { background: transparent; color: %1; border: none; "
                        "border-radius: %2; min-height: %3; padding: 4px 8px; %4 }\n")
             .arg(formCss(textButton.foreground), px(textButton.radius), px(textLine),
                  fontCss(textButton.label));

    const auto& c = checkbox;
    q += QStringLiteral("QCheckBox { color: %1; spacing: 8px; }\n").arg(formCss(scheme.onSurface));
    q += QStringLiteral("QCheckBox::indicator { width: 16px; height: 16px; border: 1px solid %1; "
                        "border-radius: %2; background: %3; }\n")
             .arg(formCss(c.outline), px(c.radius), formCss(c.uncheckedFill));
    // The tick is a picture, which a style sheet cannot tint, so there is one for each appearance.
    q +=
        QStringLiteral("QCheckBox::indicator:checked { background: %1; border-color: %1; image: url(%2); }\n")
            .arg(formCss(c.checkedFill), dark ? QStringLiteral(":/assets/icons/form-check-dark.png")
                                              : QStringLiteral(":/assets/icons/form-check-light.png"));

    // Focus shows as the kit's accent ring beside the control, not the style's own frame.
    q += QStringLiteral("QPushButton:focus, QCheckBox:focus { outline: none; }\n");

    // The transparent text colour hides the percentage, which has no room in a bar 4px high. A
    // radius of 2px, half that height, makes its ends round.
    q += QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 2px; max-height: 4px; "
                        "text-align: center; color: transparent; }\n")
             .arg(formCss(progress.linearTrack));
    q += QStringLiteral("QProgressBar::chunk { background: %1; border-radius: 2px; }\n")
             .arg(formCss(progress.color));
    return q;
}

void GlassFormTheme::apply(QWidget* root) const
{
    root->setPalette(palette());
    // Replaces the root's whole style sheet, so rules set on the root elsewhere last only until
    // the next apply.
    root->setStyleSheet(styleSheet());
    // Comes after the style sheet, whose polishing would replace palettes set on the fields
    // earlier.
    for (QWidget* widget : root->findChildren<QWidget*>())
        if (isTextField(widget))
            holdHint(widget, textField.hint.color);
}

// The root must not be null, as the follower reads it at once. One call per root is enough: a
// second would add another follower, and a theme change would then be applied twice.
void installGlassFormTheme(QWidget* root)
{
    new FormThemeFollower(root);
}

} // namespace oru
