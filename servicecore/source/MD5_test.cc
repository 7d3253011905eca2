/*
 * Checks the MD5 class against fixed digests, using whole texts through the one-step constructor,
 * the upper-case form, and one long text fed in small pieces.
 */
#include "servicecore/source/MD5.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(MD5, MatchesTheRfc1321TestSuite) {
  struct Case {
    std::string text;
    const char* lowerHex;
  };
  // At 55 bytes the padding and length still fit into one block, at 56 they need a second, and at
  // 64 the buffer is empty again when padding starts.
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      // Padding edges around the 56- and 64-byte marks.
      {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
      {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
      {std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
      {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
      {std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(MD5(c.text).MD5HexDigest(false), c.lowerHex);
  }
}

TEST(MD5, UpperCaseDiffersOnlyInLetters) {
  EXPECT_EQ(MD5("abc").MD5HexDigest(true), "900150983CD24FB0D6963F7D28E17F72");
}

TEST(MD5, PiecewiseUpdatesEqualOneDigest) {
  const std::string text(1000, 'a');
  MD5 digest;
  // Since 7 does not divide 64, pieces straddle block edges: the one starting at byte 63 completes
  // a block with 1 byte and leaves 6 buffered. The last piece is 6 bytes, as 1000 is 142 * 7 + 6.
  for (size_t at = 0; at < text.size(); at += 7) {
    digest.update(text.data() + at, std::min<size_t>(7, text.size() - at));
  }
  EXPECT_EQ(digest.MD5HexDigest(false), "");  // not finished yet
  digest.finalize();
  EXPECT_EQ(digest.MD5HexDigest(false), "cabe45dcc9ae5b66ba86600cca6b8ba8");
}

}  // namespace
