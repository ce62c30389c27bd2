/*
 * Checks the conversions between JSON text, Value and Qt strings, and the limits on how deep and
 * wide a text may be. Tables of JSON literals are parsed with Value::parse and handed to one
 * helper at a time, while parseJson gets malformed, deep and wide texts and has to give an empty
 * optional instead of throwing. jsonShape is also tried by itself with small limits, which shows
 * how depth and width are counted. The log tests check how control and direction characters are
 * spelled out in a log line.
 */
#include "engine/json_bounds.h"
#include "engine/log_text.h"
#include "engine/value.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using oru::Value;

namespace {

struct WholeCase {
    const char* json;
    std::optional<qint64> expected;
};

class WholeNumber : public ::testing::TestWithParam<WholeCase> {};

TEST_P(WholeNumber, TruncatesTowardZeroAndRejectsWhatDoesNotFit)
{
    const WholeCase c = GetParam();
    EXPECT_EQ(oru::wholeNumber(Value::parse(c.json)), c.expected) << c.json;
}

// 2.9 and -2.9 lose their fraction toward zero. 9223372036854775807 is the largest qint64 and
// passes; 18446744073709551615 is 2^64 - 1 and 9.3e18 lies just above 2^63 (about 9.22e18), so
// both give nothing rather than a wrapped or clamped number. The text "5" and true are not
// converted either.
INSTANTIATE_TEST_SUITE_P(
    Table, WholeNumber,
    ::testing::Values(WholeCase{"42", 42}, WholeCase{"-7", -7}, WholeCase{"2.9", 2}, WholeCase{"-2.9", -2},
                      WholeCase{"0.0", 0},
                      WholeCase{"9223372036854775807", std::numeric_limits<qint64>::max()},
                      WholeCase{"18446744073709551615", std::nullopt}, WholeCase{"1e300", std::nullopt},
                      WholeCase{"-1e300", std::nullopt}, WholeCase{"9.3e18", std::nullopt},
                      WholeCase{"\"5\"", std::nullopt}, WholeCase{"true", std::nullopt},
                      WholeCase{"null", std::nullopt}, WholeCase{"[1]", std::nullopt}));

TEST(WholeNumber, NonFiniteDoublesAreNotNumbersOfAnyKind)
{
    // JSON text cannot spell NaN or infinity, so these values are built directly instead of
    // joining the table.
    EXPECT_EQ(oru::wholeNumber(Value(std::nan(""))), std::nullopt);
    EXPECT_EQ(oru::wholeNumber(Value(std::numeric_limits<double>::infinity())), std::nullopt);
}

struct TextCase {
    const char* json;
    const char* text;
};

class TextForm : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextForm, WritesEachTypeTheWayAPersonReadsIt)
{
    const TextCase c = GetParam();
    EXPECT_EQ(oru::textOf(Value::parse(c.json)), QString::fromUtf8(c.text)) << c.json;
}

// null reads as empty text, a string loses its quotes, and lists and maps come out as compact
// JSON. The map with b before a shows that keys are not sorted.
INSTANTIATE_TEST_SUITE_P(Table, TextForm,
                         ::testing::Values(TextCase{"\"héllo\"", "héllo"}, TextCase{"null", ""},
                                           TextCase{"true", "true"}, TextCase{"false", "false"},
                                           TextCase{"12", "12"}, TextCase{"1.5", "1.5"}, TextCase{"-3", "-3"},
                                           TextCase{"[1,\"a\"]", "[1,\"a\"]"},
                                           TextCase{"{\"b\":1,\"a\":2}", "{\"b\":1,\"a\":2}"}));

TEST(ValueHelpers, OnlyTheBooleanTrueIsTrue)
{
    // The number 1, the text "true" and a list holding true are not coerced, so an argument of the
    // wrong type does not count as a yes.
    for (const char* json : {"1", "\"true\"", "null", "false", "{}", "[true]"})
        EXPECT_FALSE(oru::isTrue(Value::parse(json))) << json;
    EXPECT_TRUE(oru::isTrue(Value(true)));
}

TEST(ValueHelpers, RealNumberAcceptsIntegersAndFractionsOnly)
{
    EXPECT_EQ(oru::realNumber(Value::parse("3")), 3.0);
    EXPECT_EQ(oru::realNumber(Value::parse("2.5")), 2.5);
    EXPECT_EQ(oru::realNumber(Value::parse("\"2.5\"")), std::nullopt);
    EXPECT_EQ(oru::realNumber(Value()), std::nullopt);
}

TEST(ValueHelpers, MapListOrNothing)
{
    const Value map = Value::parse(R"({"k":[1,2],"s":"x"})");
    ASSERT_NE(oru::asMap(map), nullptr);
    EXPECT_EQ(oru::asList(map), nullptr);
    EXPECT_NE(oru::asList(oru::member(map, "k")), nullptr);
    EXPECT_EQ(oru::asMap(oru::member(map, "k")), nullptr);
    // null stands both for a missing key and for a value that is no map, so a lookup needs no type
    // check before it.
    EXPECT_TRUE(oru::member(map, "missing").is_null());
    EXPECT_TRUE(oru::member(Value::parse("[1]"), "k").is_null());
    EXPECT_EQ(oru::mapOrEmpty(Value::parse("[1]")), Value::object());
}

TEST(ValueHelpers, KeepsKeyOrderAndIntegerVersusFraction)
{
    const QByteArray text = R"({"z":1,"a":1.0,"m":null})";
    const auto parsed = oru::parseJson(text);
    ASSERT_TRUE(parsed);
    // 1.0 has to come back as 1.0, because written as 1 it would be read as an integer the next
    // time.
    EXPECT_EQ(oru::toJsonBytes(*parsed), QByteArray(R"({"z":1,"a":1.0,"m":null})"));
    EXPECT_TRUE(oru::member(*parsed, "z").is_number_integer());
    EXPECT_TRUE(oru::member(*parsed, "a").is_number_float());
}

TEST(ValueHelpers, MalformedJsonIsNothingNotAnException)
{
    for (const char* text : {"", "{", "{\"a\":}", "nul", "\xff\xfe"})
        EXPECT_FALSE(oru::parseJson(QByteArray(text))) << text;
}

QByteArray nested(int depth)
{
    // nested(2) is [[]], so depth is the number of brackets open at the innermost point.
    return QByteArray("[").repeated(depth) + QByteArray("]").repeated(depth);
}

QByteArray maps(int depth)
{
    return QByteArray("{\"a\":").repeated(depth) + "1" + QByteArray("}").repeated(depth);
}

TEST(JsonDepth, NestingBeyondTheLimitIsRefusedLikeBrokenJson)
{
    // The limit itself still parses and one level more does not. The rows with 1000 brackets
    // inside a string need a count that follows quotes and backslashes. The sibling row holds 1001
    // lists side by side and is still two deep.
    const int limit = oru::kMaxJsonDepth;
    struct Case {
        const char* name;
        QByteArray text;
        bool parses;
    } cases[] = {
        {"lists at the limit", nested(limit), true},
        {"lists one deeper", nested(limit + 1), false},
        {"maps at the limit", maps(limit), true},
        {"maps one deeper", maps(limit + 1), false},
        {"400 KB of brackets", QByteArray(400 * 1024, '['), false},
        {"brackets inside a text do not count", "[\"" + QByteArray(1000, '[') + "\"]", true},
        {"an escaped quote does not end the text", "[\"\\\"" + QByteArray(1000, '{') + "\"]", true},
        {"siblings are not depth", "[" + QByteArray("[],").repeated(1000) + "[]]", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(oru::parseJson(c.text).has_value(), c.parses) << c.name;
}

TEST(JsonWidth, MoreValuesThanTheLimitAreRefusedLikeBrokenJson)
{
    const int limit = oru::kMaxJsonValues;
    // A list of n empty lists counts n + 1 openings and n - 1 commas.
    const auto lists = [](int n) { return "[" + QByteArray("[],").repeated(n - 1) + "[]]"; };
    // By the same count n numbers come to one opening and n - 1 commas, n in all.
    const auto numbers = [](int n) { return "[" + QByteArray("1,").repeated(n - 1) + "1]"; };
    // n empty lists come to 2n, so limit / 2 of them stay within the limit and one more goes past
    // it. The map row has one opening and limit commas, limit + 1 in all, and its repeated key
    // counts each time.
    struct Case {
        const char* name;
        QByteArray text;
        bool parses;
    } cases[] = {
        {"empty lists within the limit", lists(limit / 2), true},
        {"empty lists past the limit", lists(limit / 2 + 1), false},
        {"numbers within the limit", numbers(limit - 1), true},
        {"numbers past the limit", numbers(limit + 1), false},
        {"commas inside a text do not count", "[\"" + QByteArray(limit + 10, ',') + "\"]", true},
        {"a map of many keys", "{" + QByteArray("\"k\":1,").repeated(limit) + "\"z\":1}", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(oru::parseJson(c.text).has_value(), c.parses) << c.name;
}

// One map as wide as the value limit allows is read whole, in order: each key is found through an index of
// the keys, never by a search of the keys before it (which took minutes for this answer). A key that comes
// again keeps its first place and takes the last value, in small maps and in indexed ones alike.
TEST(JsonWidth, AMapOfManyDistinctKeysIsReadWholeAndInOrder)
{
    const int keys = oru::kMaxJsonValues - 1;
    // The keys are the numbers in base 36, short and distinct: 10 is "a" and 12345 is "9ix". Each
    // value is the number itself, which ties a key to its place.
    QByteArray text = "{";
    for (int i = 0; i < keys; ++i)
        text += (i ? ",\"" : "\"") + QByteArray::number(i, 36) + "\":" + QByteArray::number(i);
    text += "}";
    const auto parsed = oru::parseJson(text);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->size(), std::size_t(keys));
    EXPECT_EQ(parsed->begin().key(), "0");
    EXPECT_EQ(std::prev(parsed->end()).key(), QByteArray::number(keys - 1, 36).toStdString());
    EXPECT_EQ(oru::member(*parsed, QByteArray::number(12345, 36).toStdString()), 12345);

    // many(2) gives "m0":0,"m1":1, with the comma after the last member too, so a case can append
    // members of its own directly.
    const auto many = [](int n) {
        QByteArray members;
        for (int i = 0; i < n; ++i)
            members += "\"m" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ",";
        return members;
    };
    // In the first case a keeps its place before b and ends as 3, giving {"a":3,"b":2}. The last
    // case uses a in the outer map, in a map under it and in a map inside a list, so an index
    // shared between maps would mix them up.
    const struct {
        const char* name;
        QByteArray text;
    } cases[] = {
        {"a small map", R"({"a":1,"b":2,"a":3})"},
        {"a repeat among the first keys", "{" + many(15) + R"("m0":"x"})"},
        {"a repeat as the index is made", "{" + many(15) + R"("m15":"x","m0":"y","m15":"z"})"},
        {"repeats in an indexed map", "{" + many(40) + R"("m39":[1],"m3":{"m3":1,"m3":2},"m3":true})"},
        {"nested maps keep their own keys", "{" + many(20) + R"("a":{"a":1},"b":[{"a":2,"a":3}],"m1":{}})"},
    };
    for (const auto& c : cases) {
        const auto value = oru::parseJson(c.text);
        ASSERT_TRUE(value) << c.name;
        // The library's own reader, slow for wide maps but the reference for what a repeat means.
        EXPECT_EQ(oru::toJsonBytes(*value), oru::toJsonBytes(Value::parse(c.text.toStdString()))) << c.name;
    }
}

TEST(JsonShape, CountsOnTheTextAlone)
{
    using oru::JsonShape;
    // [1,2,3] has one opening and two commas, which fits 3 values, while [1,2,3,4] comes to 4 and
    // is too wide. The shape says nothing about validity: ]]]][ fits, and its surplus closings do
    // not make the depth wrap round.
    const struct {
        const char* text;
        std::size_t depth;
        std::size_t values;
        JsonShape shape;
    } cases[] = {
        {"[[[]]]", 3, 10, JsonShape::fits},         {"[[[[]]]]", 3, 10, JsonShape::tooDeep},
        {"[1,2,3]", 3, 3, JsonShape::fits},         {"[1,2,3,4]", 3, 3, JsonShape::tooWide},
        {R"(["[[[[,,,,"])", 1, 1, JsonShape::fits}, {R"(["\"[[[[,,,,"])", 1, 1, JsonShape::fits},
        {"]]]][", 1, 10, JsonShape::fits},
    };
    for (const auto& c : cases)
        EXPECT_EQ(oru::jsonShape(c.text, c.depth, c.values), c.shape) << c.text;
}

TEST(LogText, ControlCharactersBecomeVisibleEscapes)
{
    const struct {
        const char* what;
        QString text;
        QString logged;
    } cases[] = {
        {"plain text stays", QStringLiteral("version 1.2 \u00E9t\u00E9 \u05E9"),
         QStringLiteral("version 1.2 \u00E9t\u00E9 \u05E9")},
        {"a forged line", QStringLiteral("1.2\r\nupdater: installed"),
         QStringLiteral("1.2\\r\\nupdater: installed")},
        {"bell and escape",
         QStringLiteral("a\x07"
                        "b\x1B[2Jc"),
         QStringLiteral("a\\ab\\e[2Jc")},
        {"tab, NUL and DEL", QStringLiteral("a\tb") + QChar(0) + QStringLiteral("c") + QChar(0x7F),
         QStringLiteral("a\\tb\\x00c\\x7f")},
        {"C1 and line separators",
         QStringLiteral("a") + QChar(0x9B) + QStringLiteral("b") + QChar(0x2028) + QStringLiteral("c") +
             QChar(0x2029),
         QStringLiteral("a\\x9bb\\u2028c\\u2029")},
        {"direction overrides and marks",
         QStringLiteral("txt.") + QChar(0x202E) + QStringLiteral("exe") + QChar(0x2066) + QChar(0x2069) +
             QChar(0x200F) + QChar(0x200E) + QChar(0x061C) + QChar(0x202A),
         QStringLiteral("txt.\\u202eexe\\u2066\\u2069\\u200f\\u200e\\u061c\\u202a")},
        {"a backslash from outside is doubled", QStringLiteral("1.2\\nupdater: installed\\"),
         QStringLiteral("1.2\\\\nupdater: installed\\\\")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(oru::logSafe(c.text), c.logged) << c.what;
    // A newline and a backslash followed by "n" never log alike.
    EXPECT_NE(oru::logSafe(QStringLiteral("a\nb")), oru::logSafe(QStringLiteral("a\\nb")));
}

TEST(JsonTexts, KeepALeadingByteOrderMark)
{
    // The literal is split after \xBF because a hex escape takes in every hex digit that follows,
    // and the d of date is one. QString::fromUtf8 skips a leading mark, so a conversion that must
    // keep it cannot rely on that call alone.
    const auto parsed = oru::parseJson(QByteArray("{\"t\":\"\xEF\xBB\xBF"
                                                  "date\",\"l\":[\"\xEF\xBB\xBF\"]}"));
    ASSERT_TRUE(parsed);
    const QString withMark = QString(QChar(0xFEFF)) + QStringLiteral("date");
    EXPECT_EQ(oru::textIfString(oru::member(*parsed, "t")), withMark);
    EXPECT_EQ(oru::textOf(oru::member(*parsed, "t")), withMark);
    EXPECT_EQ(oru::toQString("\xEF\xBB\xBF"), QString(QChar(0xFEFF)));
    // The byte 0xFF occurs in no valid UTF-8. It turns into one U+FFFD, and the b after it
    // survives.
    EXPECT_EQ(oru::toQString("a\xFF"
                             "b"),
              QStringLiteral("a\uFFFDb"))
        << "broken bytes still read as the replacement";
}

} // namespace
