/*
 * Runs small Markdown sources through parseBlocks and compares the whole result, in order, with an
 * expected list of blocks. Source and list travel together as one BlockCase through a single
 * parameterized test, and four helpers build the blocks so that a case reads almost like its
 * input. A separate test feeds in a long generated source and checks only the number of blocks and
 * the last one. PrintTo turns blocks into readable text when a comparison fails.
 */
#include "app/markdown/markdown_blocks.h"

#include <gtest/gtest.h>
#include <ostream>

namespace oru::markdown {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Block.
void PrintTo(const Block& block, std::ostream* os)
{
    // The kind is used as an index, so these words must keep the order of Block::Kind; a kind
    // without a word here would read past the array.
    static const char* kinds[] = {"heading", "paragraph", "bullets", "numbers"};
    *os << kinds[int(block.kind)] << "(" << block.level << ", \"" << block.text.toStdString() << "\"";
    for (const QString& item : block.items)
        *os << ", \"" << item.toStdString() << "\"";
    *os << ")";
}

} // namespace oru::markdown

namespace {

using oru::markdown::Block;
using Kind = oru::markdown::Block::Kind;

Block heading(int level, const QString& text)
{
    return {Kind::Heading, level, text, {}};
}
Block paragraph(const QString& text)
{
    return {Kind::Paragraph, 0, text, {}};
}
Block bullets(const QStringList& items)
{
    return {Kind::BulletList, 0, {}, items};
}
Block numbers(const QStringList& items)
{
    return {Kind::NumberedList, 0, {}, items};
}

struct BlockCase {
    // Ends up in the test's full name, so it must be unique within the table and hold only
    // letters, digits and underscores.
    const char* name;
    QString source;
    std::vector<Block> expected;
};

class ParseBlocks : public testing::TestWithParam<BlockCase> {};

TEST_P(ParseBlocks, GivesTheExpectedBlocks)
{
    EXPECT_EQ(oru::markdown::parseBlocks(GetParam().source), GetParam().expected);
}

// Many cases come in near pairs. A line separator inside "## a" turns the line into plain text,
// but at its end it is trimmed and the heading stands. Plain lines join with one space, while a
// plain line after a bullet opens a new paragraph.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseBlocks,
    testing::Values(
        BlockCase{"Empty", "", {}}, BlockCase{"OnlyBlankLines", "\n  \n\t\n", {}},
        BlockCase{"FourHashesAreAParagraph", "#### word", {paragraph("#### word")}},
        BlockCase{"HashesWithoutSpaceAreAParagraph", "#word", {paragraph("#word")}},
        BlockCase{"TwoHashesMakeLevelTwo", "## word", {heading(2, "word")}},
        BlockCase{"HeadingIsTrimmedAndTabsCount", "  #\t  Title  ", {heading(1, "Title")}},
        BlockCase{
            "NoBreakSpaceIsWhitespace", QString::fromUtf16(u"\u00A0### Small\u00A0"), {heading(3, "Small")}},
        BlockCase{"LoneHyphenIsAParagraph", "-", {paragraph("-")}},
        BlockCase{"NumbersWrittenAreNotKept", "3. a\n7. b\n9. c", {numbers({"a", "b", "c"})}},
        BlockCase{"PlainLinesJoinThenBullet", "one\ntwo\n- item", {paragraph("one two"), bullets({"item"})}},
        BlockCase{
            "PlainLineAfterBulletIsNewParagraph", "- item\nplain", {bullets({"item"}), paragraph("plain")}},
        BlockCase{"NumberedThenBulletAreTwoLists", "1. a\n- b", {numbers({"a"}), bullets({"b"})}},
        BlockCase{"BlankLineSplitsBulletLists", "- a\n\n* b", {bullets({"a"}), bullets({"b"})}},
        BlockCase{"HeadingEndsParagraphAndList",
                  "text\n# H\n- x\n## I\nmore",
                  {paragraph("text"), heading(1, "H"), bullets({"x"}), heading(2, "I"), paragraph("more")}},
        BlockCase{"CrLfEndsALine",
                  "line one\r\nline two\r\n\r\n1. x",
                  {paragraph("line one line two"), numbers({"x"})}},
        BlockCase{"LoneCrStaysInTheLine", "a\rb", {paragraph("a\rb")}},
        BlockCase{"HeadingWithLoneCrIsPlain", "# a\rb", {paragraph("# a\rb")}},
        BlockCase{"BulletWithLoneCrIsPlain", "- a\rb", {paragraph("- a\rb")}},
        BlockCase{"NumberedWithLineSeparatorIsPlain",
                  QString::fromUtf16(u"1. a\u2028b"),
                  {paragraph(QString::fromUtf16(u"1. a\u2028b"))}},
        BlockCase{"HeadingWithParagraphSeparatorIsPlain",
                  QString::fromUtf16(u"## a\u2029b"),
                  {paragraph(QString::fromUtf16(u"## a\u2029b"))}},
        BlockCase{"TrailingLineSeparatorIsTrimmed", QString::fromUtf16(u"## a\u2028"), {heading(2, "a")}},
        BlockCase{"NumberWithoutSpaceIsPlain", "1.x\n12.", {paragraph("1.x 12.")}},
        BlockCase{"BoldAtLineStartIsNoBullet", "**bold** text", {paragraph("**bold** text")}},
        BlockCase{"ListItemNeverContinues", "- a\n  - b\nc", {bullets({"a", "b"}), paragraph("c")}}),
    [](const testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

TEST(ParseBlocksHostile, ManyLinesAndMarkersStayLinearAndWhole)
{
    QString source;
    // Neighbouring lines always differ in form, so none of them merge. The last index, 19999,
    // leaves remainder 1 and writes a numbered item, so the surrogate after it opens a paragraph
    // of its own: 20000 + 1 blocks.
    for (int i = 0; i < 20000; ++i)
        source += (i % 3 == 0) ? "- item\n" : (i % 3 == 1) ? "12. x\n" : "###\n";
    source += QChar(0xD800); // a lone surrogate at the very end
    const auto blocks = oru::markdown::parseBlocks(source);
    // Calling back() on an empty vector is undefined, so the test must stop here if nothing came
    // back.
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks.back().kind, Kind::Paragraph);
    EXPECT_EQ(blocks.back().text, QString(QChar(0xD800)));
    EXPECT_EQ(blocks.size(), 20001u) << "each line closes the block before it";
}

} // namespace
