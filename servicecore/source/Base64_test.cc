/*
 * Encodes short inputs covering every remainder of the length by three, and checks the text, the
 * returned count and the promised buffer size against each other.
 */
#include "servicecore/source/Base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Base64, EncodesTheRfc4648Vectors) {
  struct Case {
    std::string input;
    const char* encoded;
  };
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xff\xfe\x00", 3), "//4A"},  // bytes taken as unsigned
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoded);
    const int n = static_cast<int>(c.input.size());
    // Filled with 'X' so that a terminating zero the encoder failed to write would show up in the
    // string comparison.
    std::string out(static_cast<size_t>(EncodeBase64Size(n)), 'X');
    const int written =
        EncodeBase64(out.data(), reinterpret_cast<const unsigned char*>(c.input.data()), n);
    EXPECT_STREQ(out.c_str(), c.encoded);
    EXPECT_EQ(written, static_cast<int>(std::string(c.encoded).size()) + 1);
    EXPECT_EQ(written, EncodeBase64Size(n));
  }
}

}  // namespace
