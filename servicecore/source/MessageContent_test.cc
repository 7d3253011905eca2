/*
 * Checks the content rules at their borders, with real zlib data from ZlibCompressed. Compression
 * is tested by a round trip through InflateMessageContent, inflating by a table of contents and
 * announced lengths, and user data by fixed Base64 texts.
 */
#include "servicecore/source/MessageContent.h"

#include <gtest/gtest.h>

#include <string>

#include "servicecore/source/testsupport/ZlibText.h"

namespace {

// The border is inclusive: 200 bytes stay plain with compressedFrom 0, 201 are compressed. The run
// of one letter makes sure the result is shorter than the text.
TEST(MessageContent, CompressesOnlyAboveTwoHundredBytes) {
  const CompressedContent plain = CompressMessageContent(std::string(200, 'a'));
  EXPECT_EQ(plain.compressedFrom, 0u);
  EXPECT_EQ(plain.bytes, std::string(200, 'a'));

  const std::string text(201, 'b');
  const CompressedContent compressed = CompressMessageContent(text);
  ASSERT_EQ(compressed.zlibResult, Z_OK);
  EXPECT_EQ(compressed.compressedFrom, 201u);
  EXPECT_LT(compressed.bytes.size(), text.size());
  EXPECT_EQ(InflateMessageContent(compressed.bytes, 201).text, text);
}

// Each row pairs a content with its announced length. Failing rows expect the raw content up to
// its first zero byte, which is computed from the same compressed bytes because these may
// themselves contain a zero.
TEST(MessageContent, InflatesWithinTheAnnouncedLengthOrKeepsTheRawContent) {
  const std::string four(400, 'q');
  struct Case {
    const char* what;
    std::string content;
    uint32_t compressLen;
    bool inflates;
    std::string text;
  };
  // The lengths 400, 399 and 300 for the same 400 bytes cover an exact fit, the one spare byte of
  // the buffer, and a buffer that is too small for zlib.
  const Case cases[] = {
      {"not compressed", "plain", 0, true, "plain"},
      {"not compressed, cut at a zero byte", std::string("ab\0cd", 5), 0, true, "ab"},
      {"zlib bytes announced as plain stay raw", ZlibCompressed("zz"), 0, true,
       ZlibCompressed("zz").substr(0, ZlibCompressed("zz").find('\0'))},
      {"exactly the announced length", ZlibCompressed(four), 400, true, four},
      {"one byte more than announced", ZlibCompressed(four), 399, false,
       ZlibCompressed(four).substr(0, ZlibCompressed(four).find('\0'))},
      {"a hundred bytes more than announced", ZlibCompressed(four), 300, false,
       ZlibCompressed(four).substr(0, ZlibCompressed(four).find('\0'))},
      {"not zlib data", "garbage!", 10, false, "garbage!"},
      {"inflated text with a zero byte", ZlibCompressed(std::string("hi\0there", 8)), 8, true,
       "hi"},
      {"announced length beyond the frame limit", ZlibCompressed("x"), kMaxInflatedContent + 1,
       false, ZlibCompressed("x").substr(0, ZlibCompressed("x").find('\0'))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const InflatedContent inflated = InflateMessageContent(c.content, c.compressLen);
    EXPECT_EQ(inflated.zlibResult == Z_OK, c.inflates);
    EXPECT_EQ(inflated.text, c.text);
    // Holds for failures and uncompressed content too, as length stays 0 there.
    EXPECT_LE(inflated.length, c.compressLen);
  }
}

// Kind 9 passes through unchanged; kinds 0 and 1 are encoded. Empty user data must give an empty
// text.
TEST(MessageContent, UserDataIsBase64ExceptForGroupNotices) {
  EXPECT_EQ(MessageUserDataText(9, "abc"), "abc");
  EXPECT_EQ(MessageUserDataText(1, "abc"), "YWJj");
  EXPECT_EQ(MessageUserDataText(0, "abc"), "YWJj");
  EXPECT_EQ(MessageUserDataText(1, ""), "");
}

}  // namespace
