/*
 * Checks that oru::plainMath turns dollar, \( \) and \[ \] math inside ordinary text into plain
 * Unicode text, and leaves prices, code spans and rejected spans as written. One table of inputs
 * and expected texts drives a parameterised test. script() is then checked on its own, and two
 * huge inputs exercise openers and braces that are never closed.
 */
#include "app/markdown/markdown_math.h"

#include <gtest/gtest.h>

namespace {

struct MathCase {
    const char* name;
    QString input;
    QString expected;
};

class PlainMath : public testing::TestWithParam<MathCase> {};

TEST_P(PlainMath, ConvertsToPlainText)
{
    // Both sides become std::u16string, so the comparison works on single UTF-16 code units.
    EXPECT_EQ(oru::plainMath(GetParam().input).toStdU16String(), GetParam().expected.toStdU16String());
}

#define U(text) QString::fromUtf16(text)

// The last argument turns each row's name into its test name, so a name must be unique and hold no
// spaces or punctuation. Dollars alone do not make math: $a$ stays as it is, while the mark in
// $x^2$ gets it converted.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlainMath,
    testing::Values(
        MathCase{"NothingToDo", "plain text", "plain text"}, MathCase{"Square", "$x^2$", U(u"x\u00B2")},
        MathCase{"BracedSuperscript", "$x^{10}$", U(u"x\u00B9\u2070")},
        MathCase{"LettersHaveNoSuperscript", "$x^{ab}$", "x^ab"},
        MathCase{"SuperscriptLettersNAndI", "$x^{n+i}$", U(u"x\u207F\u207A\u2071")},
        MathCase{"Subscript", "$H_2O$", U(u"H\u2082O")}, MathCase{"LetterSubscriptStays", "$x_i$", "x_i"},
        MathCase{"Fraction", "$\\frac{1}{2}$", "1/2"},
        MathCase{"DisplayFractionWithSpaces", "$\\dfrac {a} {b}$", "a/b"},
        MathCase{"RootOfOneCharacter", "$\\sqrt{2}$", U(u"\u221A2")},
        MathCase{"RootOfMore", "$\\sqrt{x+1}$", U(u"\u221A(x+1)")},
        MathCase{"Degrees", "$90^\\circ$", U(u"90\u00B0")},
        MathCase{"BracedDegrees", "$90^{ \\circ }$", U(u"90\u00B0")},
        MathCase{"TimesWithSpaces", "$a \\times b$", U(u"a \u00D7 b")},
        MathCase{"TimesAfterLetter", "$a\\times b$", U(u"a\u00D7 b")},
        MathCase{"LeftRightVanish", "$\\left( x \\right)$", "( x )"},
        MathCase{"UnknownCommandKeepsName", "$\\foo bar$", "foobar"},
        MathCase{"EscapedPercent", "$50\\%$", "50%"},
        MathCase{"TextCommand", "$\\text{kg}\\cdot m$", U(u"kg\u00B7 m")},
        MathCase{"QuadIsOneSpace", "$a\\quad b$", "a b"}, MathCase{"SpacingCommands", "$a\\,b\\!c$", "a bc"},
        MathCase{"Greek", "$\\alpha+\\Omega$", U(u"\u03B1+\u03A9")},
        MathCase{"TwoPricesStay", "It costs $5 and $10 later.", "It costs $5 and $10 later."},
        MathCase{"CodeSpanIsVerbatim", "`$x^2$` and $x^2$", U(u"`$x^2$` and x\u00B2")},
        MathCase{"DisplayDollars", "see $$a^2$$ here", U(u"see a\u00B2 here")},
        MathCase{"ParenthesisForm", "\\(a^2\\)", U(u"a\u00B2")},
        MathCase{"BracketForm", "\\[\\pi r^2\\]", U(u"\u03C0 r\u00B2")},
        MathCase{"ParenthesisFormStopsAtLineBreak", "\\(a\nb\\)", "\\(a\nb\\)"},
        MathCase{"SpaceAfterOpeningDollarStays", "$ x^2$", "$ x^2$"},
        MathCase{"SpaceBeforeClosingDollarStays", "$x^2 $", "$x^2 $"},
        MathCase{"DollarsWithoutMarkStay", "$a$", "$a$"},
        MathCase{"InlineDollarsNeverCrossALineFeed", "$x\n^2$", "$x\n^2$"},
        MathCase{"UnclosedBraceGroupLeavesTheRest", "$\\frac{1}{2$", "frac12"},
        MathCase{"LoneBackslashAtEnd", "a\\", "a\\"}),
    [](const testing::TestParamInfo<MathCase>& info) { return std::string(info.param.name); });

TEST(MathScript, MapsEveryCharacterOrKeepsTheMarker)
{
    // An empty text yields no marker either; QString() compares equal to any empty QString.
    EXPECT_EQ(oru::markdown::script(u"", true), QString());
    EXPECT_EQ(oru::markdown::script(u"(1-2)", false), U(u"\u208D\u2081\u208B\u2082\u208E"));
    EXPECT_EQ(oru::markdown::script(u"n", false), "_n") << "the subscript table has no letters";
    // One character without a raised form keeps the whole text plain, so the 2 is not raised on
    // its own.
    EXPECT_EQ(oru::markdown::script(u"2x", true), "^2x");
}

TEST(MathHostile, LongUnclosedSpansStayLinearAndUnchanged)
{
    // Each opener could scan to the end of the text if the scanner backtracked.
    QString text;
    for (int i = 0; i < 50000; ++i)
        text += "$$a $ \\[ \\( ";
    // 50,000 rounds of 12 characters make 600,000, and the result must have the same length.
    EXPECT_EQ(oru::plainMath(text).size(), text.size());
    // 200,000 nested openers would exhaust the stack if each one cost a level of recursion.
    const QString braces = "$\\frac" + QString(200000, u'{') + "$";
    EXPECT_FALSE(oru::plainMath(braces).isNull());
}

} // namespace
