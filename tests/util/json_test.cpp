#include "util/json.h"

#include <gtest/gtest.h>

#include <string>

namespace korvenal {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

TEST(JsonWriter, EscapesStringsExactly) {
  const std::string raw = std::string("q\" b\\ /\b\t\n\f\r") + '\0' + "\x01\x1f\x7f é✓";
  EXPECT_EQ(write_json_compact(json(raw)), R"("q\" b\\ /\b\t\n\f\r\u0000\u0001\u001f)"
                                           "\x7f"
                                           R"( é✓")");
  // Invalid UTF-8 cannot be stored as JSON text; it is written as U+FFFD.
  EXPECT_EQ(write_json_compact(json(std::string("a\xFF"
                                                "b"))),
            "\"a\xEF\xBF\xBD"
            "b\"");
}

TEST(JsonWriter, WritesNumbersAndLiterals) {
  const json value = {-5,    0,      18446744073709551615u, -9223372036854775807 - 1, 1.5, true,
                      false, nullptr};
  EXPECT_EQ(write_json_compact(value),
            "[-5,0,18446744073709551615,-9223372036854775808,1.5,true,false,null]");
}

TEST(JsonWriter, CompactFormHasNoWhiteSpace) {
  const ordered_json value = {
      {"z", 1}, {"a", {{"list", {1, 2}}, {"empty", json::object()}}}, {"none", json::array()}};
  EXPECT_EQ(write_json_compact(value), R"({"z":1,"a":{"list":[1,2],"empty":{}},"none":[]})");
}

TEST(JsonWriter, PrettyFormIndentsByTwoWithoutFinalLineFeed) {
  const ordered_json value = {
      {"z", 1},
      {"a", {{"list", {1, {{"k", "v"}}, json::array()}}, {"empty", json::object()}}},
      {"none", json::array()}};
  const std::string expected =
      "{\n"
      "  \"z\": 1,\n"
      "  \"a\": {\n"
      "    \"list\": [\n"
      "      1,\n"
      "      {\n"
      "        \"k\": \"v\"\n"
      "      },\n"
      "      []\n"
      "    ],\n"
      "    \"empty\": {}\n"
      "  },\n"
      "  \"none\": []\n"
      "}";
  EXPECT_EQ(write_json_pretty(value), expected);
  EXPECT_EQ(write_json_pretty(json::object()), "{}");
  EXPECT_EQ(write_json_pretty(json("x")), "\"x\"");
}

TEST(JsonWriter, PlainValuesComeOutInAscendingKeyOrder) {
  const json value = json::parse(R"({"outbounds":[],"log":{},"B":1,"a":2})");
  EXPECT_EQ(write_json_compact(value), R"({"B":1,"a":2,"log":{},"outbounds":[]})");
}

TEST(JsonStrictParse, KeepsRepeatedKeysInTextOrder) {
  const auto node = parse_json_strict(R"({"a":1,"b":[true,null],"a":"x"})");
  ASSERT_TRUE(node) << node.error();
  ASSERT_EQ(node->keys, (std::vector<std::string>{"a", "b", "a"}));
  ASSERT_EQ(node->items.size(), 3u);
  EXPECT_EQ(node->items[2].text, "x");
  EXPECT_EQ(node->items[1].items.size(), 2u);
  EXPECT_EQ(json_node_to_value(*node), json::parse(R"({"a":"x","b":[true,null]})"));
}

TEST(JsonStrictParse, ClassifiesNumbers) {
  const auto node = parse_json_strict("[0, -0, 7, -7, 443.0, 1e2, 18446744073709551616]");
  ASSERT_TRUE(node) << node.error();
  using Kind = JsonNode::Kind;
  const Kind kinds[] = {Kind::unsigned_integer, Kind::unsigned_integer, Kind::unsigned_integer,
                        Kind::integer,          Kind::floating,         Kind::floating,
                        Kind::floating};
  ASSERT_EQ(node->items.size(), std::size(kinds));
  for (std::size_t i = 0; i < std::size(kinds); ++i) EXPECT_EQ(node->items[i].kind, kinds[i]) << i;
}

TEST(JsonStrictParse, AcceptsOnlyOneValueWithJsonWhiteSpaceAround) {
  const std::string accepted[] = {"1", " \t\r\n{} \r\n\t", "\"\"", "null", "[]"};
  for (const auto& text : accepted) EXPECT_TRUE(parse_json_strict(text)) << text;
  const std::string refused[] = {
      "",
      "   ",
      "\xEF\xBB\xBF{}",
      "{}\f",
      "\f{}",
      "{} {}",
      "{}x",
      "\xC2\xA0{}",
      "[1,]",
      "{\"a\":1,}",
      "// c\n{}",
      "/* */{}",
      "NaN",
      "Infinity",
      "[1e400]",
      "[-1e999]",
      "'a'",
      "{a:1}",
      "\"\t\"",
      "\"\\ud800\"",
      "\"\xFF\"",
      "\"\xC0\xAF\"",
      "\"\xED\xA0\x80\"",
      "[\x80]",
      "01",
  };
  for (const auto& text : refused) {
    const auto node = parse_json_strict(text);
    EXPECT_FALSE(node) << text;
    if (!node) {
      EXPECT_FALSE(node.error().empty());
    }
  }
}

TEST(JsonStrictParse, BoundsTheNestingDepth) {
  const auto nested = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  EXPECT_TRUE(parse_json_strict(nested(kMaxJsonDepth)));
  EXPECT_FALSE(parse_json_strict(nested(kMaxJsonDepth + 1)));
  EXPECT_FALSE(parse_json_strict(std::string(1'000'000, '[')));
  std::string objects;
  for (int i = 0; i < 100'000; ++i) objects += "{\"a\":";
  EXPECT_FALSE(parse_json_strict(objects));
  EXPECT_FALSE(parse_json_value(objects));
}

TEST(JsonStrictParse, ValueFromBuiltJsonIsBounded) {
  json deep = json::array();
  for (std::size_t i = 0; i < kMaxJsonDepth + 5; ++i) deep = json::array({deep});
  EXPECT_FALSE(json_node_from_value(deep));
  EXPECT_TRUE(json_node_from_value(json::parse(R"({"a":[1,-2,2.5,"x",null,false]})")));
}

TEST(JsonStrictParse, ReportsTheLibraryPositionWithoutItsTag) {
  const auto node = parse_json_strict("[1,2");
  ASSERT_FALSE(node);
  EXPECT_TRUE(node.error().starts_with("parse error at line 1, column 5")) << node.error();
}

constexpr RecordField kPointFields[] = {{"x", true}, {"y", true}, {"label", false}};
constexpr RecordShape kPoint{"struct Point", kPointFields, 2};

struct SlotCase {
  std::string text;
  std::string error;  // empty: accepted
};

TEST(RecordSlots, ObjectAndArrayForms) {
  const SlotCase cases[] = {
      {R"({"x":1,"y":2})", ""},
      {R"({"y":2,"x":1,"label":null,"other":{"x":[1,{"y":2}]},"other":5})", ""},
      {R"([1,2])", ""},
      {R"([1,2,"a"])", ""},
      {R"({"x":1})", "missing field `y`"},
      {R"({})", "missing field `x`"},
      {R"({"X":1,"y":2})", "missing field `x`"},
      {R"({"x":1,"y":2,"x":3})", "duplicate field `x`"},
      {R"({"x":1,"y":2,"label":"a","label":"a"})", "duplicate field `label`"},
      {R"([1])", "invalid length 1, expected struct Point with 3 elements"},
      {R"([])", "invalid length 0, expected struct Point with 3 elements"},
      {R"([1,2,3,4])", "invalid length 4, expected struct Point with 3 elements"},
      {R"(null)", "invalid type: null, expected struct Point"},
      {R"("xy")", "invalid type: string, expected struct Point"},
      {R"(7)", "invalid type: integer `7`, expected struct Point"},
  };
  for (const auto& c : cases) {
    const auto node = parse_json_strict(c.text);
    ASSERT_TRUE(node) << c.text;
    const auto slots = read_record_slots(*node, kPoint);
    if (c.error.empty()) {
      ASSERT_TRUE(slots) << c.text << ": " << slots.error();
      EXPECT_NE((*slots)[0], nullptr);
      EXPECT_NE((*slots)[1], nullptr);
    } else {
      ASSERT_FALSE(slots) << c.text;
      EXPECT_EQ(slots.error(), c.error) << c.text;
    }
  }
}

TEST(RecordValues, IntegersMustBeWholeAndInRange) {
  struct Case {
    std::string text;
    std::string u16;  // value or error
    std::string u64;
    std::string i64;
  };
  const Case cases[] = {
      {"443", "443", "443", "443"},
      {"65535", "65535", "65535", "65535"},
      {"65536", "invalid value: integer `65536`, expected u16", "65536", "65536"},
      {"70000", "invalid value: integer `70000`, expected u16", "70000", "70000"},
      {"-1", "invalid value: integer `-1`, expected u16",
       "invalid value: integer `-1`, expected u64", "-1"},
      {"443.0", "invalid type: floating point `443.0`, expected u16",
       "invalid type: floating point `443.0`, expected u64",
       "invalid type: floating point `443.0`, expected i64"},
      {"1e2", "invalid type: floating point `100.0`, expected u16",
       "invalid type: floating point `100.0`, expected u64",
       "invalid type: floating point `100.0`, expected i64"},
      {"18446744073709551615", "invalid value: integer `18446744073709551615`, expected u16",
       "18446744073709551615", "invalid value: integer `18446744073709551615`, expected i64"},
      {"-9223372036854775808", "invalid value: integer `-9223372036854775808`, expected u16",
       "invalid value: integer `-9223372036854775808`, expected u64", "-9223372036854775808"},
      {"\"1\"", "invalid type: string, expected u16", "invalid type: string, expected u64",
       "invalid type: string, expected i64"},
      {"true", "invalid type: boolean `true`, expected u16",
       "invalid type: boolean `true`, expected u64", "invalid type: boolean `true`, expected i64"},
  };
  const auto text_of = [](const auto& result) {
    return result ? std::to_string(*result) : result.error();
  };
  for (const auto& c : cases) {
    const auto node = parse_json_strict(c.text);
    ASSERT_TRUE(node) << c.text;
    EXPECT_EQ(text_of(read_json_u16(*node)), c.u16) << c.text;
    EXPECT_EQ(text_of(read_json_u64(*node)), c.u64) << c.text;
    EXPECT_EQ(text_of(read_json_i64(*node)), c.i64) << c.text;
  }
}

TEST(RecordValues, KeepsTheFirstFailureAndFillsOptionals) {
  const auto node = parse_json_strict(R"({"x":1,"y":"two","label":null})");
  ASSERT_TRUE(node);
  std::uint64_t x = 0, y = 0;
  std::optional<std::string> label = "old";
  RecordValues values(*read_record_slots(*node, kPoint));
  values.required(0, x, read_json_u64);
  values.optional(2, label, read_json_text);
  values.required(1, y, read_json_u64);
  values.required(0, x, read_json_u64);  // no effect after the first failure
  EXPECT_EQ(x, 1u);
  EXPECT_EQ(values.result().error(), "invalid type: string, expected u64");
  EXPECT_EQ(label, std::nullopt);
}

}  // namespace
}  // namespace korvenal
