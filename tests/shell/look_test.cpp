/*
 * Pins the values that Look hands out: colours for the light and dark appearance, letter spacing
 * by size, and the text styles built by serif() and ui(). Most tests build a Look directly from a
 * dark flag and compare its results with literal numbers, so a changed design value must be
 * changed here too. The last window test goes through Look::of instead, where the flag comes from
 * the window's theme.
 */
#include "app/shell/look/look.h"
#include "shell/kit_fixture.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace {

using oru::ColorRole;
using oru::Look;

// One colour role with its expected values as 0xAARRGGBB, the layout QColor::rgba() returns, so
// opacity is compared along with the colour.
struct RoleCase {
    const char* name;
    ColorRole role;
    // A pointer to the getter lets one loop call a different method for each row of the table.
    QColor (Look::*getter)() const;
    quint32 light;
    quint32 dark;
};

const RoleCase kRoles[] = {
    {"text", ColorRole::Text, &Look::text, 0xFF1E1A15, 0xFFF7F5F2},
    {"sub", ColorRole::Sub, &Look::sub, 0xFF35322E, 0xFFC8C4BE},
    {"accent", ColorRole::Accent, &Look::accent, 0xFFB2542A, 0xFFFFB58A},
    {"onAccent", ColorRole::OnAccent, &Look::onAccent, 0xFFFFFFFF, 0xFF5A2000},
    {"link", ColorRole::Link, &Look::link, 0xFF8A3F1E, 0xFFFFB58A},
    {"ok", ColorRole::Ok, &Look::ok, 0xFF4B6B5A, 0xFFB3CCBE},
    {"okText", ColorRole::OkText, &Look::okText, 0xFF2F4A3C, 0xFFB3CCBE},
    {"on", ColorRole::On, &Look::on, 0xFF4B6B5A, 0xFF6E9A80},
    {"danger", ColorRole::Danger, &Look::danger, 0xFFA33F32, 0xFFFFB4AB},
    {"warn", ColorRole::Warn, &Look::warn, 0xFFB7791F, 0xFFF2C46D},
    {"warnTile", ColorRole::WarnTile, &Look::warnTile, 0xFFB7791F, 0xFF8A6420},
    {"warnText", ColorRole::WarnText, &Look::warnText, 0xFF6E4700, 0xFFF7DDA8},
    {"idle", ColorRole::Idle, &Look::idle, 0xFF8A877F, 0xFF9E9A93},
    {"avText", ColorRole::AvText, &Look::avText, 0xFF0D2018, 0xFFCFDCD3},
    {"avBg", ColorRole::AvBg, &Look::avBg, 0xFFCFDCD3, 0xFF344F3F},
    {"oruSoftText", ColorRole::OruSoftText, &Look::oruSoftText, 0xFF2F4A3C, 0xFFCFDCD3},
};

TEST(Look, EveryRoleHasItsLightAndDarkValue)
{
    for (const RoleCase& c : kRoles) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ((Look(false).*c.getter)().rgba(), c.light);
        EXPECT_EQ((Look(true).*c.getter)().rgba(), c.dark);
        // The role lookup and the named getter are two ways to the same colour; a role wired to
        // the wrong getter fails here.
        EXPECT_EQ(Look(false).color(c.role).rgba(), c.light) << "role lookup agrees with the getter";
        EXPECT_EQ(Look(true).color(c.role).rgba(), c.dark);
    }
}

TEST(Look, GlassRolesAreTranslucent)
{
    // The tolerance leaves room for an alpha rounded to 1/255 steps: 0.128 becomes 33/255, about
    // 0.1294.
    EXPECT_NEAR(Look(false).sheen().alphaF(), 0.128, 0.003);
    EXPECT_NEAR(Look(true).sheen().alphaF(), 0.032, 0.003);
    EXPECT_EQ(Look(false).sheen().rgb(), QColor(255, 255, 255).rgb());
    const QColor lightTint = Look(false).panelTint();
    EXPECT_EQ(lightTint.rgb(), QColor(0xF8, 0xF8, 0xFA).rgb());
    EXPECT_NEAR(lightTint.alphaF(), 0.28, 0.003);
    const QColor darkTint = Look(true).panelTint();
    EXPECT_EQ(darkTint.rgb(), QColor(0x1E, 0x1E, 0x22).rgb());
    EXPECT_NEAR(darkTint.alphaF(), 0.232, 0.003);
}

// Spacing is the size times a factor that depends on the size: 14 * -0.011 = -0.154, while 8, 10
// and 11 share 0.006. The half sizes check factors between whole ones, as in 12.5 * -0.003 =
// -0.0375.
TEST(Look, TrackingFollowsTheTable)
{
    const struct {
        double size;
        double spacing;
    } cases[] = {
        {12, 0},      {14, -0.154}, {17, -0.408}, {57, -0.513}, {12.5, -0.0375}, {13.5, -0.11475},
        {18, -0.432}, {22, -0.484}, {8, 0.048},   {10, 0.06},   {11, 0.066},     {72, -0.648},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(Look::track(c.size), c.spacing, 1e-9) << "size " << c.size;
}

TEST(Look, SerifStyleKeepsItsAxesAndSpacing)
{
    const Look look(false);
    const oru::TextStyle s = look.serif(24);
    EXPECT_EQ(s.family, QString("Fraunces"));
    EXPECT_EQ(s.weight, 500);
    EXPECT_NEAR(s.letterSpacing, -0.24, 1e-9);
    EXPECT_EQ(s.height, 1.15);
    EXPECT_EQ(s.color.rgba(), look.text().rgba());
    // Must stop the test on failure, because the lines below index both axes.
    ASSERT_EQ(s.axes.size(), 2u);
    EXPECT_EQ(s.axes[0].first, QString("wght"));
    EXPECT_EQ(s.axes[0].second, 500);
    EXPECT_EQ(s.axes[1].first, QString("opsz"));
    EXPECT_EQ(s.axes[1].second, 24);

    // The optical size follows the font size only within 9 to 144, so 8 gives 9 and 160 gives 144.
    EXPECT_EQ(look.serif(8).axes[1].second, 9) << "optical size is clamped below";
    EXPECT_EQ(look.serif(160).axes[1].second, 144) << "and above";
    // The weight has to reach both the variable font's wght axis and the ordinary QFont weight.
    EXPECT_EQ(look.serif(20, {.weight = 600}).axes[0].second, 600);
    EXPECT_EQ(look.serif(20, {.weight = 600}).font().weight(), QFont::DemiBold);
}

TEST(Look, UiStyleDefaultsAndNamedArguments)
{
    const Look look(true);
    const oru::TextStyle plain = look.ui(13);
    EXPECT_EQ(plain.weight, 400);
    EXPECT_EQ(plain.color.rgba(), look.text().rgba());
    // No height means the font's own line height, which differs from a factor of 1.
    EXPECT_FALSE(plain.height.has_value());
    EXPECT_NEAR(plain.letterSpacing, Look::track(13), 1e-12);
    EXPECT_TRUE(plain.axes.empty());

    // Designated initialisers must keep the order in which the fields are declared: role, height,
    // weight.
    const oru::TextStyle sub = look.ui(12.5, {.role = ColorRole::Sub, .height = 1.45, .weight = 600});
    EXPECT_EQ(sub.color.rgba(), look.sub().rgba());
    EXPECT_EQ(sub.height, 1.45);
    EXPECT_EQ(sub.weight, 600);
    // 12.5 px is 9.375 pt at 96 dpi. QFont takes pixel sizes as whole numbers, so the fraction
    // lives on only in points.
    EXPECT_NEAR(sub.font().pointSizeF(), 12.5 * 0.75, 1e-9) << "fractional sizes survive";

    const oru::TextStyle fixed = look.ui(12, {.color = QColor(Qt::white)});
    EXPECT_FALSE(fixed.role.has_value()) << "a fixed colour does not follow the theme";
}

TEST(Look, OfFollowsTheAppearanceForcedOnTheWindow)
{
    oru::test::KitWindow win(false);
    auto* label = win.put(new QLabel("x"));
    // Look::of is asked again after each change, since a Look obtained earlier need not follow the
    // theme.
    EXPECT_FALSE(Look::of(label).dark);
    win.theme->setForced(oru::Brightness::Dark);
    EXPECT_TRUE(Look::of(label).dark);
    EXPECT_EQ(Look::of(label).sub().rgba(), 0xFFC8C4BEu);
    win.theme->setForced(std::nullopt);
    EXPECT_FALSE(Look::of(label).dark) << "without a forced appearance the (light) system wins";
    win.theme->setSystemDark(true);
    EXPECT_TRUE(Look::of(label).dark);
}

// Guards pairs that are equal in one appearance and apart in the other. In dark, ok and okText are
// both B3CCBE, but in light they are 4B6B5A and 2F4A3C, so merging either pair would break one
// side.
TEST(Look, SharedValuesDifferOnlyWhereTheTableSays)
{
    EXPECT_EQ(Look(true).okText(), Look(true).ok());
    EXPECT_NE(Look(false).okText(), Look(false).ok());
    EXPECT_EQ(Look(false).warnTile(), Look(false).warn());
    EXPECT_NE(Look(true).warnTile(), Look(true).warn());
}

} // namespace
