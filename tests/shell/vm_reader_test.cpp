/*
 * Pins how VmReader turns a JSON-like Value into typed answers: a key that is missing or holds
 * another type gives the caller's fallback or an empty result, not an error. The first test reads
 * one map with samples of many types through the accessors, and the second hands the reader values
 * that are not maps at all.
 */
#include "app/shell/frame/vm_reader.h"

#include <gtest/gtest.h>

namespace {

using oru::Value;
using oru::VmReader;

TEST(VmReader, FallsBackForMissingAndIllTypedKeys)
{
    const VmReader vm(Value{{"title", "Hi"},
                            {"n", 3},
                            {"f", 1.5},
                            {"yes", true},
                            {"one", 1},
                            {"t", "true"},
                            {"nul", nullptr},
                            {"map", {{"a", "b"}}},
                            {"list", {1, "x", {{"k", 2}}}}});
    EXPECT_EQ(vm.text("title", "fb"), QString("Hi"));
    EXPECT_EQ(vm.text("n", "fb"), QString("fb")) << "a number is not a text";
    EXPECT_EQ(vm.text("missing", "fb"), QString("fb"));
    // Looser than text(): numbers and bools are written out, so 3 gives "3" where text() gave the
    // fallback. Null still counts as missing.
    EXPECT_EQ(vm.textForm("n"), QString("3"));
    EXPECT_EQ(vm.textForm("f"), QString("1.5"));
    EXPECT_EQ(vm.textForm("yes"), QString("true"));
    EXPECT_EQ(vm.textForm("nul", "fb"), QString("fb"));
    EXPECT_EQ(vm.textForm("missing", "fb"), QString("fb"));
    EXPECT_TRUE(vm.flag("yes"));
    EXPECT_FALSE(vm.flag("one"));
    EXPECT_FALSE(vm.flag("t"));
    EXPECT_EQ(vm.optBool("yes"), true);
    EXPECT_EQ(vm.optBool("one"), std::nullopt);
    EXPECT_EQ(vm.number("n", 0), 3);
    EXPECT_EQ(vm.number("title", 7), 7);
    EXPECT_EQ(vm.map("map").text("a"), QString("b"));
    EXPECT_TRUE(vm.map("title").raw().empty()) << "not a map: an empty map";
    const auto maps = vm.maps("list");
    // maps() keeps one entry per list item, so positions match list(): 1 and "x" become empty
    // maps, and only the third item keeps its content.
    ASSERT_EQ(maps.size(), 3u);
    EXPECT_TRUE(maps[0].is_object() && maps[0].empty());
    EXPECT_TRUE(maps[1].is_object() && maps[1].empty());
    EXPECT_EQ(maps[2], (Value{{"k", 2}}));
    EXPECT_TRUE(vm.maps("map").empty());
    EXPECT_EQ(vm.list("list").size(), 3u);
}

TEST(VmReader, ANonMapReadsAsEmpty)
{
    for (const Value& v : {Value(), Value(3), Value("x"), Value::array({1, 2})}) {
        const VmReader vm(v);
        EXPECT_TRUE(vm.raw().is_object());
        EXPECT_FALSE(vm.has("x"));
        EXPECT_EQ(vm.text("x", "fb"), QString("fb"));
    }
}

} // namespace
