/*
 * Pins down the exact text that roundedText, gbText and updateName produce. The table-driven tests
 * print the failing input, so a broken row can be told from its neighbours. updateName takes a
 * parsed JSON value and gives an optional string, where nullopt means there is nothing to name.
 */
#include "app/core/number_text.h"
#include "app/core/update_wording.h"

#include <gtest/gtest.h>

namespace oru {
namespace {

// The sign goes when the rounded result is zero, so -0.04 at one decimal reads 0.0. A carry may
// add a digit: 99.96 becomes 100.0.
TEST(NumberText, RoundsHalvesAwayFromZero)
{
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    const std::vector<Case> cases = {
        {12.5, 0, "13"},     {-12.5, 0, "-13"}, {0.4, 0, "0"},     {-0.4, 0, "0"},   {12.25, 1, "12.3"},
        {99.96, 1, "100.0"}, {4, 1, "4.0"},     {-0.04, 1, "0.0"}, {0.05, 1, "0.1"}, {1e6, 0, "1000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(roundedText(c.value, c.decimals), QString::fromLatin1(c.text))
            << c.value << " " << c.decimals;
}

TEST(NumberText, GigabytesShowADecimalOnlyWhenThereIsOne)
{
    EXPECT_EQ(gbText(4.0), QStringLiteral("4"));
    EXPECT_EQ(gbText(4.5), QStringLiteral("4.5"));
    EXPECT_EQ(gbText(0), QStringLiteral("0"));
    EXPECT_EQ(gbText(3.25), QStringLiteral("3.3"));
}

TEST(UpdateName, NamesVersionBuildAndChannel)
{
    struct Case {
        const char* update;
        std::optional<QString> name;
    };
    // A build counts only as a positive JSON number, cut to a whole one: 412.9 gives 412, while 0,
    // -3 and the string "413" are ignored. The channel shows only beside a build, and stable is
    // left out.
    const std::vector<Case> cases = {
        {R"({"latest_version": "1.4.0", "latest_build": 412})", "1.4.0 (build 412)"},
        {R"({"latest_version": "1.4.0", "latest_build": 412, "latest_channel": "beta"})",
         "1.4.0 (build 412, beta)"},
        {R"({"latest_build": 412})", "build 412"},
        {R"({"latest_build": 412, "latest_channel": "beta"})", "build 412, beta"},
        {R"({"latest_version": "1.4.0", "latest_channel": "beta"})", "1.4.0"},
        {R"({"latest_version": "  2.0  "})", "2.0"},
        {R"({"latest_version": "2.0", "latest_build": 0})", "2.0"},
        {R"({"latest_version": "2.0", "latest_build": -3})", "2.0"},
        {R"({"latest_version": "2.0", "latest_build": 7, "latest_channel": "stable"})", "2.0 (build 7)"},
        {R"({"latest_version": "2.0", "latest_build": 412.9})", "2.0 (build 412)"},
        {R"({"latest_version": "2.0", "latest_build": "413"})", "2.0"},
        {R"({"latest_version": "", "latest_build": null})", std::nullopt},
        {R"({"latest_version": "   "})", std::nullopt},
        {R"({"latest_version": 2, "latest_build": 0})", std::nullopt},
        {R"({})", std::nullopt},
        {R"([])", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(updateName(Value::parse(c.update)), c.name) << c.update;
}

} // namespace
} // namespace oru
