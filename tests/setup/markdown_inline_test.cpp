/*
 * Checks how a line of text is cut into plain, bold, code, italic and chip pieces, and how the
 * text shown on a chip is made. Two tables drive the bulk of it: one compares the full list from
 * inlinePieces, the other the final string from chipTexts. The helpers beneath those results,
 * which collect addresses, shorten names and extract hosts, also have tests of their own at their
 * limits. The last test feeds in very long runs of unclosed markers.
 */
#include "app/markdown/markdown_inline.h"

#include <gtest/gtest.h>
#include <ostream>

namespace oru::markdown {

void PrintTo(const InlinePiece& piece, std::ostream* os)
{
    // Indexed by the kind, so the order must match InlinePiece::Kind.
    static const char* kinds[] = {"plain", "bold", "code", "italic", "chip"};
    *os << kinds[int(piece.kind)] << "(\"" << piece.text.toStdString() << "\"";
    // Of the helpers below only chip() sets an address, so the other kinds print their text alone.
    if (!piece.address.isEmpty())
        *os << ", " << piece.address.toStdString();
    *os << ")";
}

} // namespace oru::markdown

namespace {

using oru::markdown::InlinePiece;
using PieceKind = oru::markdown::InlinePiece::Kind;

#define U(text) QString::fromUtf16(text)

InlinePiece plainPiece(const QString& text)
{
    return {PieceKind::Plain, text, {}};
}
InlinePiece bold(const QString& text)
{
    return {PieceKind::Bold, text, {}};
}
InlinePiece code(const QString& text)
{
    return {PieceKind::Code, text, {}};
}
InlinePiece italic(const QString& text)
{
    return {PieceKind::Italic, text, {}};
}
InlinePiece chip(const QString& label, const QString& address)
{
    return {PieceKind::Chip, label, address};
}

struct InlineCase {
    const char* name;
    QString text;
    std::vector<InlinePiece> expected;
};

class InlinePieces : public testing::TestWithParam<InlineCase> {};

TEST_P(InlinePieces, CutsTheTextIntoPieces)
{
    EXPECT_EQ(oru::markdown::inlinePieces(GetParam().text), GetParam().expected);
}

// Expected lists are exact about where pieces split, not just about the text. Empty input still
// gives one empty plain piece, and an address too short for a chip stays a plain piece of its own,
// not merged with the "go " before it. An address becomes a chip only when it stands outside bold
// and code and math has not altered it: x_1 between dollar signs turns into x with a subscript, so
// the result is plain text.
INSTANTIATE_TEST_SUITE_P(
    Cases, InlinePieces,
    testing::Values(
        InlineCase{"EmptyTextIsOneEmptyPiece", "", {plainPiece("")}},
        InlineCase{
            "BoldPlainItalic", "**word** and *word*", {bold("word"), plainPiece(" and "), italic("word")}},
        InlineCase{"AsterisksBetweenDigitsStay", "1*2*3", {plainPiece("1*2*3")}},
        InlineCase{"ItalicNeedsNoSpaceInside", "* a* and *a *", {plainPiece("* a* and *a *")}},
        InlineCase{"ItalicStopsAtLineFeed", "*a\nb*", {plainPiece("*a\nb*")}},
        InlineCase{"Code", "run `ls -l` now", {plainPiece("run "), code("ls -l"), plainPiece(" now")}},
        InlineCase{
            "BareAddressLosesItsFullStop",
            "See https://www.example.com/terms.",
            {plainPiece("See "), chip("example.com", "https://www.example.com/terms"), plainPiece(".")}},
        InlineCase{"TenCharacterAddressIsAChip", "http://a.b", {chip("a.b", "http://a.b")}},
        InlineCase{
            "EightCharacterAddressStaysText", "go http://a", {plainPiece("go "), plainPiece("http://a")}},
        InlineCase{"AddressStopsAtParenthesis",
                   "(https://oru.example/x)",
                   {plainPiece("("), chip("oru.example", "https://oru.example/x"), plainPiece(")")}},
        InlineCase{
            "Link",
            "Read [our policy](https://oru.example/privacy) now",
            {plainPiece("Read "), chip("our policy", "https://oru.example/privacy"), plainPiece(" now")}},
        InlineCase{"LinkLabelStartingWithHttpShowsHost",
                   "[http stuff](https://oru.example/a)",
                   {chip("oru.example", "https://oru.example/a")}},
        InlineCase{"MarkupInLabelStaysAsWritten",
                   "[**b**](https://oru.example)",
                   {chip("**b**", "https://oru.example")}},
        InlineCase{"AddressInBoldStaysText", "**https://oru.example**", {bold("https://oru.example")}},
        InlineCase{"AddressInCodeStaysText", "`https://oru.example`", {code("https://oru.example")}},
        InlineCase{"UnclosedLinkFallsBackToBareAddress",
                   "[x](https://oru.example",
                   {plainPiece("[x]("), chip("oru.example", "https://oru.example")}},
        InlineCase{"MathChangedAddressIsNeverAChip",
                   "$https://oru.example/x_1$",
                   {plainPiece(U(u"https://oru.example/x\u2081"))}},
        InlineCase{"MathChangedLinkShowsLabelOnly", "$[a](https://oru.example/x^2)$", {plainPiece("a")}},
        InlineCase{
            "MathInCodeIsVerbatim", "`$x^2$` is $x^2$", {code("$x^2$"), plainPiece(U(u" is x\u00B2"))}},
        InlineCase{"NoMarkupIsOnePiece",
                   U(u"plain words \u2028 and more"),
                   {plainPiece(U(u"plain words \u2028 and more"))}}),
    [](const testing::TestParamInfo<InlineCase>& info) { return std::string(info.param.name); });

// Three addresses give five entries. The first is held both with its trailing full stop and quote
// and without them; the last likewise with and without its underscore, which counts as trailing
// punctuation here. The middle one ends at the parenthesis and has nothing to strip, so it appears
// once, and a bare scheme adds nothing.
TEST(WholeAddresses, HoldsEveryAddressWithAndWithoutTrailingPunctuation)
{
    const auto set =
        oru::markdown::wholeAddresses(u"a https://x.org/a.\" b http://y.org) http:// c https://z.org/p_");
    EXPECT_EQ(set, (QSet<QString>{"https://x.org/a.\"", "https://x.org/a", "http://y.org", "https://z.org/p_",
                                  "https://z.org/p"}));
}

struct ChipCase {
    const char* name;
    QString address;
    // Empty when the address has no label of its own; the host is then shown alone.
    QString label;
    QString shown;
};

class ChipTexts : public testing::TestWithParam<ChipCase> {};

TEST_P(ChipTexts, ShowNameAndHostOrHostAlone)
{
    EXPECT_EQ(oru::markdown::chipTexts(GetParam().address, GetParam().label).shown(), GetParam().shown);
}

// A label that equals the host after trimming and ignoring case is dropped, so the host isn't
// shown twice. The two limits differ: a name beside a host is cut to 24 characters (23 and an
// ellipsis), a host on its own to 32 (31 and an ellipsis).
INSTANTIATE_TEST_SUITE_P(
    Cases, ChipTexts,
    testing::Values(
        ChipCase{"HostWithoutWww", "https://www.oru.example/terms", "", "oru.example"},
        ChipCase{"LabelIsHostInOtherCase", "https://oru.example/a", " ORU.Example ", "oru.example"},
        ChipCase{"NameAndHost", "https://oru.example/a", "Privacy", U(u"Privacy \u00B7 oru.example")},
        ChipCase{"LongNameIsClamped", "https://oru.example", "A label of thirty characters!!",
                 U(u"A label of thirty chara\u2026 \u00B7 oru.example")},
        ChipCase{"LongHostAloneIsClamped", "https://abcdefghij.abcdefghij.abcdefghij.example", "",
                 U(u"abcdefghij.abcdefghij.abcdefghi\u2026")},
        ChipCase{"NoHostStandsForItself", "mailto:someone", "", "mailto:someone"}),
    [](const testing::TestParamInfo<ChipCase>& info) { return std::string(info.param.name); });

TEST(ChipClamps, CutOnWholeCharactersOnly)
{
    // The ellipsis counts towards the limit: 32 letters pass unchanged, while 33 become 31 plus
    // the ellipsis, which is 32 again.
    EXPECT_EQ(oru::markdown::clampLabel(QString(32, u'a')), QString(32, u'a'));
    EXPECT_EQ(oru::markdown::clampLabel(QString(33, u'a')), QString(31, u'a') + QChar(0x2026));
    EXPECT_EQ(oru::markdown::clampName(QString(24, u'a')), QString(24, u'a'));

    // Twenty-five faces are 50 code units; the cut keeps 23 whole faces, never half of one.
    QString faces;
    for (int i = 0; i < 25; ++i)
        faces += U(u"\U0001F600");
    const QString clamped = oru::markdown::clampName(faces);
    EXPECT_EQ(clamped, faces.left(46) + QChar(0x2026));
    EXPECT_TRUE(clamped.isValidUtf16());
    // 48 code units pass a limit of 24, which shows that the limit counts whole characters and not
    // code units.
    EXPECT_EQ(oru::markdown::clampName(faces.left(48)), faces.left(48)) << "24 faces fit as they are";
}

TEST(OruHostOf, FallsBackToTheAddress)
{
    EXPECT_EQ(oru::oruHostOf("https://www.oru.example/a?b"), "oru.example");
    EXPECT_EQ(oru::oruHostOf("https://WWW.Oru.Example"), "oru.example");
    EXPECT_EQ(oru::oruHostOf("not an address"), "not an address");
    EXPECT_EQ(oru::oruHostOf("http://[::1"), "http://[::1");
}

TEST(InlineHostile, LongRunsOfOpenersStayLinear)
{
    // Every "[" shares one unclosed address; a backtracking scanner would reread it for each of them.
    const QString links = QString(100000, u'[') + "](https://" + QString(100000, u'a');
    const auto pieces = oru::markdown::inlinePieces(links);
    // Must stop the test on a wrong count, since the next lines index both pieces.
    ASSERT_EQ(pieces.size(), 2u) << "no link closes, so only the bare address at the end is a chip";
    EXPECT_EQ(pieces[0], plainPiece(QString(100000, u'[') + "]("));
    EXPECT_EQ(pieces[1].kind, PieceKind::Chip);

    // With nothing but asterisks there is no content to enclose, so the whole run has to come back
    // as a single piece.
    const QString stars = QString(300000, u'*');
    EXPECT_EQ(oru::markdown::inlinePieces(stars).size(), 1u);
}

} // namespace
