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

INSTANTIATE_TEST_SUITE_P(Table, TextForm,
                         ::testing::Values(TextCase{"\"héllo\"", "héllo"}, TextCase{"null", ""},
                                           TextCase{"true", "true"}, TextCase{"false", "false"},
                                           TextCase{"12", "12"}, TextCase{"1.5", "1.5"}, TextCase{"-3", "-3"},
                                           TextCase{"[1,\"a\"]", "[1,\"a\"]"},
                                           TextCase{"{\"b\":1,\"a\":2}", "{\"b\":1,\"a\":2}"}));

TEST(ValueHelpers, OnlyTheBooleanTrueIsTrue)
{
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
    EXPECT_TRUE(oru::member(map, "missing").is_null());
    EXPECT_TRUE(oru::member(Value::parse("[1]"), "k").is_null());
    EXPECT_EQ(oru::mapOrEmpty(Value::parse("[1]")), Value::object());
}

TEST(ValueHelpers, KeepsKeyOrderAndIntegerVersusFraction)
{
    const QByteArray text = R"({"z":1,"a":1.0,"m":null})";
    const auto parsed = oru::parseJson(text);
    ASSERT_TRUE(parsed);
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
    return QByteArray("[").repeated(depth) + QByteArray("]").repeated(depth);
}

QByteArray maps(int depth)
{
    return QByteArray("{\"a\":").repeated(depth) + "1" + QByteArray("}").repeated(depth);
}

TEST(JsonDepth, NestingBeyondTheLimitIsRefusedLikeBrokenJson)
{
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

TEST(JsonTexts, KeepALeadingByteOrderMark)
{
    const auto parsed = oru::parseJson(QByteArray("{\"t\":\"\xEF\xBB\xBF"
                                                  "date\",\"l\":[\"\xEF\xBB\xBF\"]}"));
    ASSERT_TRUE(parsed);
    const QString withMark = QString(QChar(0xFEFF)) + QStringLiteral("date");
    EXPECT_EQ(oru::textIfString(oru::member(*parsed, "t")), withMark);
    EXPECT_EQ(oru::textOf(oru::member(*parsed, "t")), withMark);
    EXPECT_EQ(oru::toQString("\xEF\xBB\xBF"), QString(QChar(0xFEFF)));
    EXPECT_EQ(oru::toQString("a\xFF"
                             "b"),
              QStringLiteral("a\uFFFDb"))
        << "broken bytes still read as the replacement";
}

} // namespace
