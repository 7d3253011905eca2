/*
 * Checks how the envelope parser treats complete, partial, mistyped and unreadable replies. A body
 * that is no JSON object must give no reply at all, while a bad field inside an object must leave
 * only that field at its default.
 */
#include "app/shell/PostDataReply.h"

#include <gtest/gtest.h>

namespace {

TEST(PostDataReply, ReadsTheEnvelope) {
  auto reply = PostDataReply::parse(
      R"({"success":true,"rows":{"sumCount":3},"message":"ok","total":41,"flg":5})");
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(reply->success);
  EXPECT_EQ(reply->rows["sumCount"], 3);
  EXPECT_EQ(reply->message, "ok");
  EXPECT_EQ(reply->total, 41);
  EXPECT_EQ(reply->flg, 5);
}

TEST(PostDataReply, SuccessMayBeABooleanOrANumber) {
  struct Case {
    const char* body;
    bool success;
  };
  // The text "true" counts as false: only booleans and numbers can set the flag.
  const Case cases[] = {
      {R"({"success":1})", true},       {R"({"success":0})", false},
      {R"({"success":false})", false},  {R"({"success":"true"})", false},
      {R"({"message":"no flag"})", false}, {R"({"success":null})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    auto reply = PostDataReply::parse(c.body);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->success, c.success);
    // An absent total stays empty, which callers can tell apart from a total of 0.
    EXPECT_FALSE(reply->total.has_value());
  }
}

TEST(PostDataReply, AnythingButAJsonObjectIsNoReply) {
  const char* bodies[] = {
      "", "<html>502 Bad Gateway</html>", R"([{"success":true}])", "\"success\"", "1",
      R"({"success":true)", "null", "\xff\xfe{}",
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    EXPECT_FALSE(PostDataReply::parse(body).has_value());
  }
}

TEST(PostDataReply, ARowsValueNestedBeyondReasonIsNoReply) {
  // A short reply can nest deep enough to exhaust the stack of a recursive reader.
  const size_t depth = 200000;
  // The brackets balance, so depth is the only reason left for the parser to refuse this body.
  std::string body =
      R"({"success":true,"rows":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  EXPECT_FALSE(PostDataReply::parse(body).has_value());
}

TEST(PostDataReply, FieldsOfTheWrongTypeAreLeftEmpty) {
  // The text "12" is not converted to a number, and 1e300 lies outside the range an int64_t can
  // hold.
  auto reply = PostDataReply::parse(
      R"({"success":true,"message":7,"total":"12","flg":1e300,"rows":null})");
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->message, "");
  EXPECT_FALSE(reply->total.has_value());
  EXPECT_FALSE(reply->flg.has_value());
  EXPECT_TRUE(reply->rows.is_null());
}

}  // namespace
