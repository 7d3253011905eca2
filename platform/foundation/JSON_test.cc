/*
 * Checks that bad input gives an empty result instead of an exception, that the nesting limit is
 * exact, and how each kind of value reads as a number, boolean or text.
 */
#include "platform/foundation/JSON.h"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace platform {
namespace {

using nlohmann::json;

TEST(JSON, ParsesWithoutThrowingAndRefusesWhatIsNotJSON) {
  auto reply = JSON::parse(R"({"success":true,"rows":{"sumCount":"3"},"message":"提示"})");
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE((*reply)["success"].get<bool>());
  EXPECT_EQ((*reply)["message"], "提示");

  // Empty, cut short, lacking a value, followed by a stray character, or not UTF-8: none may give
  // a value.
  for (const char* bad : {"", "{", "{\"a\":}", "[1,2", "nul", "{\"a\":1}x", "\xff"}) {
    EXPECT_FALSE(JSON::parse(bad).has_value()) << bad;
  }
}

TEST(JSON, RefusesNestingBeyondTheLimit) {
  // The argument is the depth, nested(2) being "[[]]", so kMaxDepth is the last accepted and one
  // more the first refused.
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(JSON::parse(nested(JSON::kMaxDepth)).has_value());
  EXPECT_FALSE(JSON::parse(nested(JSON::kMaxDepth + 1)).has_value());
  // Brackets inside texts do not count.
  EXPECT_TRUE(JSON::parse("[\"" + std::string(2000, '[') + "\\\"\"]").has_value());
}

TEST(JSON, StringifyReplacesInvalidUtf8) {
  // The literal is split because a hex escape takes in every hex digit after it, and b is one.
  const json value = {{"name", std::string("a\xff"
                                           "b")}};
  EXPECT_EQ(JSON::stringify(value),
            "{\"name\":\"a\xEF\xBF\xBD"
            "b\"}");
}

TEST(JSON, ValueReadings) {
  EXPECT_EQ(JSON::integerValue(json(12)), 12);
  EXPECT_EQ(JSON::integerValue(json("12")), 12);
  EXPECT_EQ(JSON::integerValue(json(12.9)), 12);
  EXPECT_EQ(JSON::integerValue(json(-12.9)), -12);
  // Far beyond 64 bits, so it clamps instead of overflowing.
  EXPECT_EQ(JSON::integerValue(json(1e30)), INT64_MAX);
  EXPECT_EQ(JSON::integerValue(json(true)), 1);
  EXPECT_EQ(JSON::integerValue(json()), 0);
  // An array reads as 0 whatever it holds; its element is not looked at.
  EXPECT_EQ(JSON::integerValue(json::array({1})), 0);
  EXPECT_EQ(JSON::doubleValue(json("2.5")), 2.5);
  EXPECT_TRUE(JSON::boolValue(json(1)));
  EXPECT_TRUE(JSON::boolValue(json("true")));
  EXPECT_FALSE(JSON::boolValue(json(0.0)));
  EXPECT_FALSE(JSON::boolValue(json()));
  EXPECT_EQ(JSON::stringValue(json(12345)), "12345");
  EXPECT_EQ(JSON::stringValue(json("x")), "x");
  // Null gives no text at all, rather than the word "null".
  EXPECT_FALSE(JSON::stringValue(json()).has_value());
  EXPECT_FALSE(JSON::stringValue(json::object()).has_value());
}

}  // namespace
}  // namespace platform
