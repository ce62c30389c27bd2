/*
 * Pins the app's themes to exact values: the light and dark schemes, text styles, the mood colour
 * blend, the cleared theme and the form theme. The first tests read theme objects directly, with
 * no window. Where a switch of appearance matters, a test builds a KitWindow, puts a widget in it,
 * changes the window's theme with setViewModel or setForced, and then reads the widget's palette
 * or calls glassFormTheme again. The last test also renders the window and measures the
 * placeholder's contrast from the pixels.
 */
#include "app/shell/look/glass_form_theme.h"
#include "app/shell/look/look.h"
#include "app/shell/look/shell_theme.h"
#include "app/shell/look/themes.h"
#include "shell/kit_fixture.h"
#include "support/view_check.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace {

using oru::ColorScheme;
using oru::Look;

// The pointer to member lets one loop read the same role from both schemes, so a new role needs
// just a new row in the table.
struct SchemeCase {
    const char* role;
    QColor ColorScheme::*member;
    quint32 light;
    quint32 dark; // 0 = derived, not set by us
};

// Colours are written as alpha, red, green, blue, the order QColor::rgba() returns: 0xFFB2542A is
// opaque, with red 0xB2, green 0x54 and blue 0x2A.
const SchemeCase kScheme[] = {
    {"primary", &ColorScheme::primary, 0xFFB2542A, 0xFFFFB58A},
    {"onPrimary", &ColorScheme::onPrimary, 0xFFFFFFFF, 0xFF5A2000},
    {"primaryContainer", &ColorScheme::primaryContainer, 0xFFE8C9B2, 0xFF7D3610},
    {"onPrimaryContainer", &ColorScheme::onPrimaryContainer, 0xFF3A1500, 0xFFFFDBC9},
    {"secondary", &ColorScheme::secondary, 0xFF4B6B5A, 0xFFB3CCBE},
    {"onSecondary", &ColorScheme::onSecondary, 0xFFFFFFFF, 0xFF1F3829},
    {"secondaryContainer", &ColorScheme::secondaryContainer, 0xFFCFDCD3, 0xFF344F3F},
    {"onSecondaryContainer", &ColorScheme::onSecondaryContainer, 0xFF0D2018, 0xFFCFDCD3},
    {"surface", &ColorScheme::surface, 0xFFFBF7EF, 0xFF1A1612},
    {"surfaceContainer", &ColorScheme::surfaceContainer, 0xFFF0EAE0, 0xFF1F1B16},
    {"surfaceContainerHigh", &ColorScheme::surfaceContainerHigh, 0xFFEAE3D8, 0xFF252019},
    {"surfaceContainerHighest", &ColorScheme::surfaceContainerHighest, 0xFFE3DDD4, 0xFF2C2720},
    {"onSurface", &ColorScheme::onSurface, 0xFF1E1A15, 0xFFFBF8F3},
    {"onSurfaceVariant", &ColorScheme::onSurfaceVariant, 0xFF6B6154, 0xFFC9BCAD},
    {"outline", &ColorScheme::outline, 0xFF9E9388, 0xFF9A8E82},
    {"outlineVariant", &ColorScheme::outlineVariant, 0xFFE3DDD4, 0xFF4A443C},
    {"error", &ColorScheme::error, 0xFFC94B3F, 0xFFFFB4AB},
    {"onError", &ColorScheme::onError, 0xFFFFFFFF, 0xFF690005},
    {"errorContainer", &ColorScheme::errorContainer, 0xFFFFDAD6, 0},
    {"onErrorContainer", &ColorScheme::onErrorContainer, 0xFF410002, 0},
    {"inverseSurface", &ColorScheme::inverseSurface, 0xFF332F2A, 0xFFFBF7EF},
    {"onInverseSurface", &ColorScheme::onInverseSurface, 0xFFF5EDE2, 0xFF1E1A15},
    {"inversePrimary", &ColorScheme::inversePrimary, 0xFFFFB58A, 0xFFB2542A},
    {"scrim", &ColorScheme::scrim, 0xFF1E1A15, 0},
    {"shadow", &ColorScheme::shadow, 0xFF1E1A15, 0},
};

TEST(Themes, SchemesCarryTheGivenRoles)
{
    // The reference stays valid whether the getter returns a reference or a value, since binding
    // to a member of a temporary extends the life of the whole temporary.
    const ColorScheme& light = oru::oruLightTheme().scheme;
    const ColorScheme& dark = oru::oruDarkTheme().scheme;
    for (const SchemeCase& c : kScheme) {
        SCOPED_TRACE(c.role);
        EXPECT_EQ((light.*c.member).rgba(), c.light);
        // Zero can stand for "no expected value" because the dark colours listed are opaque and so
        // begin with FF.
        if (c.dark) {
            EXPECT_EQ((dark.*c.member).rgba(), c.dark);
        } else {
            EXPECT_TRUE((dark.*c.member).isValid()) << "derived roles are still present";
        }
    }
    // For the rows with a zero the loop checks validity alone. These two lines add that the light
    // number was not carried over into the dark scheme.
    EXPECT_NE(dark.errorContainer.rgba(), 0xFFFFDAD6u)
        << "the dark error container is not the light override";
    EXPECT_NE(dark.scrim.rgba(), 0xFF1E1A15u);
    EXPECT_TRUE(light.tertiary.isValid());
}

// The scheme and Look each supply an accent, and a change to just one of them fails here.
// Comparing QColor objects is stricter than comparing rgba(): the colour spec and the
// full-precision components must match too.
TEST(Themes, PrimaryMatchesTheLookAccent)
{
    EXPECT_EQ(oru::oruLightTheme().scheme.primary, Look(false).accent());
    EXPECT_EQ(oru::oruDarkTheme().scheme.primary, Look(true).accent());
    EXPECT_EQ(oru::oruLightTheme().scheme.onPrimary, Look(false).onAccent());
    EXPECT_EQ(oru::oruDarkTheme().scheme.onPrimary, Look(true).onAccent());
    EXPECT_EQ(oru::oruLightTheme().pageBackground.rgba(), 0xFFF4EEE4u);
    EXPECT_EQ(oru::oruDarkTheme().pageBackground.rgba(), 0xFF0F0D0Au);
}

TEST(Themes, TextThemeStyles)
{
    const oru::TextTheme& t = oru::oruLightTheme().text;
    EXPECT_EQ(t.bodyMedium.size, 14);
    // Height is a multiple of the font size, so it is multiplied back before the comparison: a
    // line of 19 at size 14 is stored as about 1.357, which a double cannot hold exactly, hence
    // the tolerance.
    EXPECT_NEAR(*t.bodyMedium.height * 14, 19, 1e-9);
    EXPECT_NEAR(t.bodyMedium.letterSpacing, -0.154, 1e-9);
    EXPECT_NEAR(*t.bodyLarge.height * 16, 21, 1e-9);
    EXPECT_NEAR(*t.bodySmall.height * 12, 16, 1e-9);
    EXPECT_EQ(t.displayLarge.family, QString("Fraunces"));
    EXPECT_NEAR(t.displayLarge.letterSpacing, -1.71, 1e-9);
    EXPECT_TRUE(t.displayLarge.axes.empty()) << "theme serif styles set no axes";
    EXPECT_EQ(t.displayLarge.fallbackFamilies, QStringList({"Apple Color Emoji", "Noto Color Emoji"}));
    EXPECT_EQ(t.labelSmall.weight, 500);
    // An unset height is a state of its own, different from a multiple of 1, so the optional
    // itself is tested here.
    EXPECT_FALSE(t.titleLarge.height.has_value());
    EXPECT_EQ(t.displayLarge.color.rgba(), 0xFF1E1A15u) << "every style in on surface";
    EXPECT_EQ(oru::oruDarkTheme().text.bodySmall.color.rgba(), 0xFFFBF8F3u);
}

TEST(Themes, MoodColoursBlendPerChannel)
{
    const oru::OruMoodColors& light = oru::oruLightTheme().mood;
    const oru::OruMoodColors& dark = oru::oruDarkTheme().mood;
    const oru::OruMoodColors half = light.lerp(&dark, 0.5);
    // The integer division fixes how a half is rounded: red is (239 + 212) / 2 = 225.5 and must
    // come out as 225, so a blend that rounds up to 226 fails.
    EXPECT_EQ(half.yellow.red(), (0xEF + 0xD4) / 2);
    EXPECT_EQ(half.yellow.green(), (0xC6 + 0xA8) / 2);
    EXPECT_EQ(half.yellow.blue(), (0x4A + 0x20) / 2);
    EXPECT_EQ(light.lerp(nullptr, 0.5).yellow, light.yellow) << "no other extension: unchanged";
    // At 1.0 the blend must land on the other theme's colour exactly, with no rounding left over.
    EXPECT_EQ(light.lerp(&dark, 1.0).green, dark.green);
}

TEST(Themes, ClearedThemeLetsTheGlassShowThrough)
{
    const oru::OruTheme cleared = oru::clearTheme(oru::oruLightTheme());
    EXPECT_EQ(cleared.pageBackground.alpha(), 0);
    EXPECT_EQ(cleared.canvas.alpha(), 0);
    // The palette is checked as well as the theme's own fields, because Qt fills widget
    // backgrounds from the Window role and an opaque one would cover what lies behind.
    EXPECT_EQ(cleared.palette().color(QPalette::Window).alpha(), 0);
}

// An empty result means that nothing is forced. "system" gives it, and so do a different letter
// case, a value that is not a string, an object without the key and a default-constructed value.
TEST(ShellTheme, ForcedBrightnessComparesExactly)
{
    using oru::Brightness;
    EXPECT_EQ(oru::forcedBrightness({{"appearance", "dark"}}), Brightness::Dark);
    EXPECT_EQ(oru::forcedBrightness({{"appearance", "light"}}), Brightness::Light);
    EXPECT_EQ(oru::forcedBrightness({{"appearance", "system"}}), std::nullopt);
    EXPECT_EQ(oru::forcedBrightness({{"appearance", "Dark"}}), std::nullopt);
    EXPECT_EQ(oru::forcedBrightness({{"appearance", true}}), std::nullopt);
    EXPECT_EQ(oru::forcedBrightness(oru::Value::object()), std::nullopt);
    EXPECT_EQ(oru::forcedBrightness(oru::Value()), std::nullopt);
}

TEST(ShellTheme, PaletteReachesChildrenAndBlendsOverTheChangeTime)
{
    oru::Timings timings;
    // The duration is set before the timings are handed to the window. It must not be zero, or
    // there would be no running blend to observe right after the switch.
    timings.themeChange = std::chrono::milliseconds(200);
    oru::test::KitWindow win(false, timings);
    auto* child = win.put(new QLabel("child"));
    // The label gets no palette of its own here, so this colour, the light scheme's onSurface, has
    // to come down from the window.
    EXPECT_EQ(child->palette().color(QPalette::WindowText).rgba(), 0xFF1E1A15u);

    win.theme->setViewModel({{"appearance", "dark"}});
    EXPECT_TRUE(Look::of(child).dark) << "Look switches at once";
    EXPECT_TRUE(win.theme->isAnimating()) << "while the palette blends";
    // Jumps to the end of the blend, so the final colour can be compared exactly without waiting
    // 200 ms.
    win.theme->finishAnimation();
    EXPECT_EQ(child->palette().color(QPalette::WindowText).rgba(), 0xFFFBF8F3u);

    win.theme->setViewModel({{"appearance", "dark"}});
    EXPECT_FALSE(win.theme->isAnimating()) << "no change, no blend";
}

TEST(GlassFormTheme, TakesEverySideFromTheWindowAppearance)
{
    oru::test::KitWindow win(true);
    auto* field = win.put(new QLineEdit);
    const oru::GlassFormTheme dark = oru::glassFormTheme(field);
    EXPECT_TRUE(dark.dark);
    // The leading byte is the opacity: 0x14 is 20 / 255, about 8 % white. The focus border below
    // is the dark accent at 0x99, which is 153 / 255 or 60 %.
    EXPECT_EQ(dark.textField.fill.rgba(), 0x14FFFFFFu);
    EXPECT_EQ(dark.textField.border.rgba(), 0x24FFFFFFu);
    EXPECT_EQ(dark.textField.focusBorder.rgba(), 0x99FFB58Au);
    EXPECT_EQ(dark.scheme.surface.rgba(), 0x14FFFFFFu);
    EXPECT_EQ(dark.scheme.surfaceContainerLowest, dark.scheme.surface);
    EXPECT_EQ(dark.scheme.onSecondary.rgba(), 0xFF0D2018u);
    EXPECT_EQ(dark.dialog.background.rgba(), 0xFF2A2A2Cu) << "opaque: nothing behind a sheet shows through";
    EXPECT_EQ(dark.scheme.errorContainer.rgba(), 0x1FF2C46Du);

    win.theme->setForced(oru::Brightness::Light);
    // `dark` is a copy taken before the switch and does not follow the window, so the theme has to
    // be asked for again.
    const oru::GlassFormTheme light = oru::glassFormTheme(field);
    EXPECT_EQ(light.textField.fill.rgba(), 0xE0FFFFFFu);
    EXPECT_EQ(light.textField.focusBorder.rgba(), 0x8CB2542Au);
    EXPECT_EQ(light.scheme.primary, Look(false).accent());
    EXPECT_EQ(light.scheme.secondaryContainer.rgba(), 0x1F4B6B5Au);
    EXPECT_EQ(light.scheme.onSecondaryContainer, Look(false).oruSoftText());
    EXPECT_EQ(light.textField.radius, 12);
    EXPECT_EQ(light.textField.errorWidth, 1);
    EXPECT_EQ(light.textField.focusedErrorWidth, 1.5);
    EXPECT_EQ(light.textField.errorBorder, Look(false).danger());
}

TEST(GlassFormTheme, ButtonsCheckboxesAndTextStyles)
{
    // With no widget there is no window to ask, and the expected values are those of the light
    // Look.
    const oru::GlassFormTheme t = oru::glassFormTheme(nullptr);
    const QColor disabledBg = t.filledButton.disabledBackground;
    // rgb() leaves alpha out, so the hue is compared exactly and the opacity separately, with a
    // tolerance.
    EXPECT_EQ(disabledBg.rgb(), Look(false).accent().rgb());
    EXPECT_NEAR(disabledBg.alphaF(), 0.4, 0.005);
    EXPECT_NEAR(t.filledButton.disabledForeground.alphaF(), 0.8, 0.005);
    EXPECT_EQ(t.checkbox.uncheckedFill.alpha(), 0);
    EXPECT_EQ(t.checkbox.outline, Look(false).sub());
    EXPECT_EQ(t.checkbox.outlineWidth, 1.4);
    EXPECT_EQ(t.checkbox.checkedFill, Look(false).accent());
    EXPECT_EQ(t.checkbox.check, Look(false).onAccent());
    EXPECT_EQ(t.text.titleLarge.family, QString("Fraunces"));
    EXPECT_EQ(t.text.titleLarge.size, 20);
    EXPECT_EQ(t.text.bodyMedium.size, 13.5);
    EXPECT_EQ(t.text.bodyMedium.height, 1.45);
    EXPECT_EQ(t.text.titleMedium.weight, 600);
    EXPECT_EQ(t.text.titleMedium.size, 16) << "size kept from the ambient theme";
    EXPECT_EQ(t.text.displayLarge.size, 57) << "display styles stay";
    EXPECT_EQ(t.selection.selection.rgb(), Look(false).accent().rgb());
    // The tolerance covers an alpha rounded to 8 bits: 0.25 would become 64 / 255, about 0.251.
    EXPECT_NEAR(t.selection.selection.alphaF(), 0.25, 0.005);
}

TEST(GlassFormTheme, InstalledThemeFollowsTheWindow)
{
    oru::test::KitWindow win(false);
    auto* root = win.put(new QWidget);
    oru::installGlassFormTheme(root);
    EXPECT_EQ(root->palette().color(QPalette::Base).rgba(), 0xE0FFFFFFu);
    // The theme is not installed again after this switch, so both the palette and the style sheet
    // have to be updated by what the first call set up.
    win.theme->setForced(oru::Brightness::Dark);
    EXPECT_EQ(root->palette().color(QPalette::Base).rgba(), 0x14FFFFFFu);
    EXPECT_TRUE(root->styleSheet().contains("form-check-dark.png"));
}

// A style sheet's text colour would draw placeholders at half alpha; every kind of field under a form, even
// one added after the theme and nested, draws its placeholder in the hint colour, readable, in either
// appearance.
TEST(GlassFormTheme, PlaceholdersTakeTheHintColourInEitherAppearance)
{
    // A plain function pointer is enough because the lambdas capture nothing. Each one builds its
    // field inside the loop, so no widget is shared between windows.
    struct FieldCase {
        const char* kind;
        QWidget* (*make)();
    };
    const FieldCase cases[] = {
        {"line edit",
         []() -> QWidget* {
             auto* edit = new QLineEdit;
             edit->setPlaceholderText("Household name");
             return edit;
         }},
        {"text edit",
         []() -> QWidget* {
             auto* edit = new QTextEdit;
             edit->setPlaceholderText("Household name");
             return edit;
         }},
        {"plain text edit",
         []() -> QWidget* {
             auto* edit = new QPlainTextEdit;
             edit->setPlaceholderText("Household name");
             return edit;
         }},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.kind);
        oru::test::KitWindow win(false);
        auto* root = win.put(new QWidget);
        new QVBoxLayout(root);
        // Installed while the root is still empty. Moving this below the creation of the field
        // would no longer cover fields added later.
        oru::installGlassFormTheme(root);
        auto* nest = new QWidget;
        auto* nestLayout = new QVBoxLayout(nest);
        QWidget* field = c.make();
        // Gives the multi-line editors the same small box as the line edit, so the measured area
        // is alike for all three kinds.
        field->setFixedHeight(44);
        field->setFocusPolicy(Qt::NoFocus); // no caret among the placeholder's ink
        nestLayout->addWidget(field);
        root->layout()->addWidget(nest);
        win.show();
        for (bool dark : {false, true}) {
            SCOPED_TRACE(dark ? "dark" : "light");
            win.theme->setForced(dark ? oru::Brightness::Dark : oru::Brightness::Light);
            // Lets queued events, such as those for style and layout changes, run before the
            // colours are read and the window is drawn.
            QCoreApplication::processEvents();
            const QColor hint = oru::glassFormTheme(field).textField.hint.color;
            EXPECT_EQ(field->palette().color(QPalette::PlaceholderText), hint);
            // The whole window is grabbed because the field's fill is translucent: the contrast
            // depends on what lies under it.
            const QImage shot = win.window->grab().toImage();
            const QRect box(field->mapTo(win.window.get(), QPoint(0, 0)), field->size());
            // The 4 px inset keeps the field's border out of the measured ink.
            const oru::test::MeasuredInk ink = oru::test::measuredInk(shot, box.adjusted(4, 4, -4, -4));
            EXPECT_GE(ink.ratio, 4.5)
                << ink.ink.name().toStdString() << " on " << ink.background.name().toStdString();
        }
    }
}

} // namespace
