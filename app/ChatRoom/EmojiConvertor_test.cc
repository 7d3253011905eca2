/*
 * Checks the table's coverage and both directions of conversion on the shared converter, against
 * code points written out here. The tests go from which codes are paired, through single strings
 * and input that must pass unchanged, to a round trip of every carrier code.
 */
#include "app/ChatRoom/EmojiConvertor.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/foundation/Text.h"

namespace {

// The UTF-8 of code points.
std::string utf8(std::initializer_list<char32_t> points) {
  return platform::Text::utf8(std::u32string(points));
}

const EmojiConvertor& converter() { return EmojiConvertor::sharedInstance(); }

TEST(EmojiConvertor, TableHolds456PairsOverTheSixRangesWithoutTheGaps) {
  std::set<std::string> expected;
  // The ranges hold 90 + 90 + 83 + 77 + 76 + 54 = 470 codes and the gaps take away 1 + 10 + 2 + 1
  // = 14, which leaves 456.
  const std::pair<char32_t, char32_t> ranges[] = {{0xE001, 0xE05A}, {0xE101, 0xE15A},
                                                  {0xE201, 0xE253}, {0xE301, 0xE34D},
                                                  {0xE401, 0xE44C}, {0xE501, 0xE536}};
  for (auto [first, last] : ranges) {
    for (char32_t c = first; c <= last; ++c) {
      const bool gap =
          c == 0xE210 || (c >= 0xE21C && c <= 0xE225) || c == 0xE24E || c == 0xE24F || c == 0xE50A;
      if (!gap) expected.insert(utf8({c}));
    }
  }
  const std::vector<std::string> carriers = converter().getEmojisOfSoftbank();
  ASSERT_EQ(carriers.size(), 456u);
  EXPECT_EQ(std::set<std::string>(carriers.begin(), carriers.end()), expected);
  const std::vector<std::string> unicode = converter().getEmojisOfUnicode();
  // The set drops repeats, so 456 entries mean that no two carrier codes share an emoji, which the
  // way back depends on.
  EXPECT_EQ(std::set<std::string>(unicode.begin(), unicode.end()).size(), 456u);
  EXPECT_TRUE(std::is_sorted(unicode.begin(), unicode.end()));  // UTF-8 sorts as code points
}

TEST(EmojiConvertor, ConvertsCodeByCodeAndLeavesTheRestAlone) {
  struct Case {
    const char* what;
    std::string carrier;
    std::string unicode;
  };
  const Case cases[] = {
      {"a smile", utf8({0xE415}), utf8({0x1F604})},
      {"the Japanese flag becomes two indicators", utf8({0xE50B}), utf8({0x1F1EF, 0x1F1F5})},
      {"the last flag", utf8({0xE514}), utf8({0x1F1F0, 0x1F1F7})},
      {"mixed with text and a Unicode emoji",
       "好" + utf8({0xE056}) + "a" + utf8({0x1F600}) + utf8({0xE022}),
       "好" + utf8({0x1F60A}) + "a" + utf8({0x1F600}) + utf8({0x2764})},
      {"no emoji", "plain 文字", "plain 文字"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(converter().convertEmojiSoftbankToUnicode(c.carrier), c.unicode);
    // Only the mixed row's label holds this phrase, so that row is checked one way and the others
    // both ways.
    if (std::string(c.what).find("Unicode emoji") == std::string::npos) {
      EXPECT_EQ(converter().convertEmojiUnicodeToSoftbank(c.unicode), c.carrier);
    }
  }
  for (char32_t unpaired : {0xE210, 0xE21C, 0xE225, 0xE24E, 0xE24F, 0xE50A, 0xE537, 0xF8FF}) {
    SCOPED_TRACE(static_cast<uint32_t>(unpaired));
    EXPECT_EQ(converter().convertEmojiSoftbankToUnicode(utf8({unpaired})), utf8({unpaired}));
  }
  EXPECT_EQ(converter().convertEmojiUnicodeToSoftbank(utf8({0x1F600})), utf8({0x1F600}));
  // E0 opens a three-byte sequence that the z cuts short, and FF occurs nowhere in UTF-8.
  const std::string broken = "a\xE0\x80z\xFF";
  EXPECT_EQ(converter().convertEmojiSoftbankToUnicode(broken), broken);
}

TEST(EmojiConvertor, EveryCarrierCodeGoesToUnicodeAndBack) {
  std::string all;
  for (const std::string& code : converter().getEmojisOfSoftbank()) all += code;
  const std::string unicode = converter().convertEmojiSoftbankToUnicode(all);
  // In UTF-8 the code points U+E000 to U+EFFF all begin with the byte EE, which is never a
  // continuation byte.
  EXPECT_EQ(unicode.find("\xEE"), std::string::npos);  // no private-use code is left
  EXPECT_EQ(converter().convertEmojiUnicodeToSoftbank(unicode), all);
}

}  // namespace
