#include "app/shell/look.h"
#include "app/shell/oru_text.h"
#include "shell/kit_fixture.h"

#include <gtest/gtest.h>

namespace {

using oru::Look;
using oru::OruText;

TEST(OruText, ShowsMarkupAsPlainText)
{
    OruText text("<b>bold</b> &amp; <a href='x'>link</a>", Look(false).ui(13));
    EXPECT_EQ(text.linesAt(1000), QStringList{"<b>bold</b> &amp; <a href='x'>link</a>"});
    EXPECT_EQ(text.accessibleName(), QString("<b>bold</b> &amp; <a href='x'>link</a>"));
}

TEST(OruText, BreaksAtEveryNewline)
{
    OruText text("Why: it sent photos away.\nNothing has been deleted.", Look(false).ui(13));
    EXPECT_EQ(text.linesAt(1000), (QStringList{"Why: it sent photos away.", "Nothing has been deleted."}));
    OruText single("one line", Look(false).ui(13));
    EXPECT_GT(text.heightForWidth(1000), single.heightForWidth(1000));
}

TEST(OruText, LineHeightFactorSetsTheLineBox)
{
    OruText tall("a", Look(false).ui(20, {.height = 1.5}));
    EXPECT_DOUBLE_EQ(tall.lineBoxHeight(), 30);
    OruText natural("a", Look(false).ui(20));
    EXPECT_GT(natural.lineBoxHeight(), 20) << "the font's own line height";
    EXPECT_LT(natural.lineBoxHeight(), 30);
}

TEST(OruText, WrapsAndCutsWithAnEllipsis)
{
    const QString longText = "one two three four five six seven eight nine ten eleven twelve";
    OruText wrapped(longText, Look(false).ui(13));
    const QStringList lines = wrapped.linesAt(80);
    EXPECT_GT(lines.size(), 2);
    EXPECT_EQ(wrapped.heightForWidth(80), int(std::ceil(lines.size() * wrapped.lineBoxHeight())));

    wrapped.setMaxLines(2);
    const QStringList two = wrapped.linesAt(80);
    ASSERT_EQ(two.size(), 2);
    EXPECT_TRUE(two[1].endsWith(QChar(0x2026)));

    OruText single(longText, Look(false).ui(13));
    single.setWrap(false);
    const QStringList one = single.linesAt(80);
    ASSERT_EQ(one.size(), 1);
    EXPECT_TRUE(one[0].endsWith(QChar(0x2026)));
}

TEST(OruText, ColourFollowsTheWindowWhenGivenARole)
{
    oru::test::KitWindow win(false);
    auto* sub = win.put(new OruText("x", Look(false).ui(12, {.role = oru::ColorRole::Sub})));
    auto* fixed = win.put(new OruText("y", Look(false).ui(12, {.color = QColor(Qt::white)})));
    EXPECT_EQ(sub->currentColor(), Look(false).sub());
    win.theme->setForced(oru::Brightness::Dark);
    EXPECT_EQ(sub->currentColor(), Look(true).sub());
    EXPECT_EQ(fixed->currentColor(), QColor(Qt::white));
}

TEST(OruText, LetterSpacingReachesTheFont)
{
    const oru::TextStyle style = Look(false).ui(17);
    EXPECT_EQ(style.font().letterSpacingType(), QFont::AbsoluteSpacing);
    EXPECT_NEAR(style.font().letterSpacing(), -0.408, 1.0 / 64) << "Qt keeps spacing in 1/64 px";
}

} // namespace
