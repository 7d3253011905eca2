/*
 * Pins down the exact signed text, its digest and the posted fields by comparing them with
 * literals, without a server or a run loop. The signature depends on every byte of that text, so
 * the cases aim at what is easily changed by accident: key order, separators, blank values and
 * number formatting. The MD5 helper beneath is checked on its own, so that a wrong digest can be
 * traced to either the text or the hashing.
 */
#include "app/shell/PostDataSignature.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/shell/NSStringMD5.h"
#include "app/shell/PostDataRequest.h"

namespace {

using nlohmann::json;

// Held as a std::string so that it can be joined with + to the expected texts.
const std::string kSalt(PostDataRequest::kDefaultSalt);

TEST(PostDataSignature, BuildsTheSignedTextFromSortedNonBlankPairs) {
  struct Case {
    const char* what;
    json parameter;
    std::string expected;  // before "&taoken=" and the salt
  };
  // The cases mark where blank ends: spaces and tabs are blank and drop the pair, while a new line
  // or a null, written "<null>", stays in. With "a" blank and "b" set, the text is "?&b=x", as "b"
  // is second in the key order. Upper case sorts first because "B" is byte 0x42 and "b" is 0x62.
  const Case cases[] = {
      {"photo page", {{"userId", 0}, {"page", 1}, {"pageSize", 24}},
       "userPic/queryPage.do?page=1&pageSize=24&userId=0"},
      {"empty dictionary", json::object(), "userPic/queryPage.do?"},
      {"blank first key keeps its separator", {{"a", " \t"}, {"b", "x"}},
       "userPic/queryPage.do?&b=x"},
      {"blank later key", {{"a", "1"}, {"b", ""}, {"c", "3"}}, "userPic/queryPage.do?a=1&c=3"},
      {"upper case before lower case", {{"b", 1}, {"B", 2}}, "userPic/queryPage.do?B=2&b=1"},
      {"null is not blank", {{"k", nullptr}}, "userPic/queryPage.do?k=<null>"},
      {"a new line is content", {{"k", "\n"}}, "userPic/queryPage.do?k=\n"},
      {"no percent-encoding", {{"q", "a b&c=d"}}, "userPic/queryPage.do?q=a b&c=d"},
      {"negative and fractional numbers", {{"x", -3}, {"y", 1.5}},
       "userPic/queryPage.do?x=-3&y=1.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PostDataSignature::signatureText("userPic/queryPage.do", c.parameter, kSalt),
              c.expected + "&taoken=" + kSalt);
  }
}

TEST(PostDataSignature, ValueIsTheDigestFollowedByTheSalt) {
  json parameter = {{"userId", 0}, {"page", 1}, {"pageSize", 24}};
  std::string value = PostDataSignature::signatureValue("userPic/queryPage.do", parameter, kSalt);
  EXPECT_EQ(value, "2f449a3ec6dbd2d06a242f7f26e12c2e" + kSalt);
  // 32 hexadecimal digits and the 72 characters of the salt.
  EXPECT_EQ(value.size(), 104u);
  // With no parameters the digest still covers the path, the "?", "&taoken=" and the salt.
  EXPECT_EQ(PostDataSignature::signatureValue("userPic/queryPage.do", json::object(), kSalt),
            "0329414b5df7134e4f2e42f1b775f20f" + kSalt);
}

TEST(PostDataSignature, FormFieldsKeepBlankValuesInKeyOrder) {
  // The blank "page" would be left out of the signed text but must be kept here, since this list
  // is what gets posted.
  auto fields = PostDataSignature::formFields({{"pageSize", 24}, {"page", " "}, {"n", nullptr}});
  std::vector<std::pair<std::string, std::string>> expected = {
      {"n", "<null>"}, {"page", " "}, {"pageSize", "24"}};
  EXPECT_EQ(fields, expected);
}

TEST(NSStringMD5, HexDigestOfTheBytesUpToTheFirstZero) {
  EXPECT_EQ(NSStringMD5::MD5(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(NSStringMD5::MD5("abc"), "900150983cd24fb0d6963f7d28e17f72");
  // The explicit length keeps the zero byte and "def" in the string; without it the constructor
  // would stop at the zero and the case would merely repeat the one above. The digest equals that
  // of "abc" because hashing ends at the first zero.
  EXPECT_EQ(NSStringMD5::MD5(std::string("abc\0def", 7)), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(NSStringMD5::MD5("中文"), "a7bac2239fcdcb3a067903d8077c4a07");
}

}  // namespace
