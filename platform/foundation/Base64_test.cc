/*
 * Checks Base64 against known pairs, malformed texts and an input too large for one piece.
 */
#include "platform/foundation/Base64.h"

#include <string>

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (auto [plain, encoded] : vectors) {
    EXPECT_EQ(Base64::encode(plain), encoded);
    EXPECT_EQ(Base64::decode(encoded), plain) << encoded;
  }
  // The explicit length keeps the leading zero byte, which would otherwise end the string. The
  // encoded form holds both '+' and '/'.
  const std::string binary("\x00\xff\xfe\x80\x7f", 5);
  EXPECT_EQ(Base64::encode(binary), "AP/+gH8=");
  EXPECT_EQ(Base64::decode("AP/+gH8="), binary);
}

TEST(Base64, RefusesMalformedText) {
  // "Zg=" and the two texts with white space fail on their length; the others are 4 or 8 long and
  // reach the character check.
  for (const char* bad :
       {"Zg=", "Zm9v\n", "Zm9 v", "Zm=v", "Z===", "====", "Zg==Zg==", "Zm9-", "Zm9_"}) {
    EXPECT_FALSE(Base64::decode(bad).has_value()) << bad;
  }
}

TEST(Base64, LargeInputsRoundTrip) {
  // Seven bytes beyond one piece, so encoding takes two pieces, and so does decoding the resulting
  // 4194316 characters.
  std::string bytes(3 * 1024 * 1024 + 7, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + 7);
  const std::string text = Base64::encode(bytes);
  EXPECT_EQ(text.size(), (bytes.size() + 2) / 3 * 4);
  EXPECT_EQ(Base64::decode(text), bytes);
}

}  // namespace
}  // namespace platform
