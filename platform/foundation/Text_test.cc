/*
 * Tests the UTF-16 counting and cutting of UTF-8 text, conversion back to UTF-8, trimming,
 * capitalizing and the lenient number readings. Most tests are tables with a loop, so a new case
 * is one more entry. The cutting test works differently: it derives its expected result from the
 * UTF-16 form at every possible length.
 */
#include "platform/foundation/Text.h"

#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace platform {
namespace {

// Checks both the count and the size of the converted string, which must stay equal. The skin tone
// is a code point of its own, so that emoji takes 2 + 2 units. The truncated sequence is two bytes
// of a three-byte character, and both count as invalid.
TEST(Text, Utf16LengthCountsCharactersBeyondTheBasicPlaneTwice) {
  struct Case {
    const char* what;
    std::string text;
    size_t units;
  };
  const Case cases[] = {
      {"empty", "", 0},
      {"latin", "abc", 3},
      {"chinese", "聊天", 2},
      {"one emoji", "😀", 2},
      {"emoji inside", "a😀b", 4},
      {"emoji with skin tone", "👍🏻", 4},
      {"invalid byte", "a\xff", 2},
      {"truncated sequence", "\xe8\x81", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Text::utf16Length(c.text), c.units);
    EXPECT_EQ(Text::utf16(c.text).size(), c.units);
  }
}

TEST(Text, CuttingAtEveryUtf16LengthNeverSplitsASurrogatePair) {
  const std::string text = "ab😀c中👍🏻d";
  const std::u16string units = Text::utf16(text);
  // a, b, c, the Chinese character and d take one unit each, and the three code points beyond
  // U+FFFF take two: 5 + 6 = 11.
  ASSERT_EQ(units.size(), 11u);
  // Runs one past the full length to show that a larger limit returns the whole text.
  for (size_t length = 0; length <= units.size() + 1; ++length) {
    SCOPED_TRACE(length);
    const std::string cut = Text::substringToIndex(text, length);
    size_t expected = std::min(length, units.size());
    // A cut after a high surrogate would leave half an emoji: it moves before the pair.
    if (expected > 0 && units[expected - 1] >= 0xD800 && units[expected - 1] <= 0xDBFF) --expected;
    EXPECT_EQ(Text::utf16(cut), units.substr(0, expected));
    EXPECT_EQ(text.compare(0, cut.size(), cut), 0) << "a byte prefix of the text";
    // A cut inside a multi-byte character would come back from the round trip as U+FFFD and
    // differ.
    EXPECT_EQ(Text::utf8(Text::utf16(cut)), cut) << "valid UTF-8";
  }
}

// 139 units plus 2 for the emoji make 141. A limit of 140 leaves one free unit, too few for the
// emoji, so it is dropped whole.
TEST(Text, CaptionLimitKeepsAnEmojiWholeOrDropsIt) {
  const std::string caption = std::string(139, 'x') + "😀";
  EXPECT_EQ(Text::utf16Length(caption), 141u);
  EXPECT_EQ(Text::substringToIndex(caption, 140), std::string(139, 'x'));
  EXPECT_EQ(Text::substringToIndex(caption, 141), caption);
}

// Covers a high half at the end, a low half at the start and a proper pair. The last line uses the
// UTF-32 overload, with characters of one, two, three and four bytes.
TEST(Text, Utf8OfAnUnpairedSurrogateIsTheReplacementCharacter) {
  EXPECT_EQ(Text::utf8(u"a\xD83D"), "a\xEF\xBF\xBD");
  EXPECT_EQ(Text::utf8(u"\xDE00z"), "\xEF\xBF\xBDz");
  EXPECT_EQ(Text::utf8(u"\xD83D\xDE00"), "😀");
  EXPECT_EQ(Text::utf8(U"a\u00E9\u4E2D\U0001F600"), "aé中😀");
}

TEST(Text, TrimAndBlank) {
  using Set = Text::CharacterSet;
  struct Case {
    const char* what;
    std::string text;
    Set set;
    std::string trimmed;
  };
  // The ideographic and no-break spaces take several bytes in UTF-8, so that entry shows that
  // trimming goes by code point and not by byte.
  const Case cases[] = {
      {"spaces and tabs", " \t abc d \t", Set::kWhitespace, "abc d"},
      {"a new line is content", "\n abc ", Set::kWhitespace, "\n abc"},
      {"new lines trimmed in the wider set", "\r\n abc \n", Set::kWhitespaceAndNewline, "abc"},
      {"ideographic and no-break spaces", "\u3000中文\u00a0", Set::kWhitespace, "中文"},
      {"only white space", " \t ", Set::kWhitespace, ""},
      {"empty", "", Set::kWhitespaceAndNewline, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Text::trim(c.text, c.set), c.trimmed);
  }
  EXPECT_TRUE(Text::isBlank(""));
  EXPECT_TRUE(Text::isBlank(" \t"));
  EXPECT_TRUE(Text::isBlank("\u3000"));
  // isBlank uses the narrower set, in which a new line is content.
  EXPECT_FALSE(Text::isBlank("\n"));
  EXPECT_FALSE(Text::isBlank(" a "));
}

TEST(Text, CapitalizedStringStartsEveryWordUpperCase) {
  // The last literal is written in two parts because a and b are hex digits and would otherwise be
  // read as part of the \xFF escape. The invalid byte there counts as the start of the word, so
  // "ab" stays lower case.
  const std::pair<const char*, const char*> cases[] = {
      {"jOHN", "John"},
      {"anna smith", "Anna Smith"},
      {"  mary\tANN\nlee ", "  Mary\tAnn\nLee "},
      {"", ""},
      {"1abc", "1abc"},
      {"\xE5\x90\x8D  jo", "\xE5\x90\x8D  Jo"},  // a Chinese prefix stays, the name starts anew
      {"\xFF"
       "ab",
       "\xFF"
       "ab"},  // an invalid byte is kept and starts the word
  };
  for (auto [text, capitalized] : cases) {
    EXPECT_EQ(Text::capitalizedString(text), capitalized) << text;
  }
}

TEST(Text, LenientNumberReadings) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // The entries around the limits take different paths: twenty nines overflow even the unsigned
  // accumulator, while -9223372036854775808 has a magnitude of exactly 2^63 and must not be
  // clamped by mistake.
  const std::pair<const char*, int64_t> integers[] = {
      {"12ab", 12},
      {"  -7", -7},
      {"+3", 3},
      {"abc", 0},
      {"", 0},
      {"0", 0},
      {"9223372036854775807", kMax},
      {"99999999999999999999", kMax},
      {"-9223372036854775808", kMin},
      {"-99999999999999999999", kMin},
  };
  for (auto [text, value] : integers) EXPECT_EQ(Text::integerValue(text), value) << text;

  const std::pair<const char*, double> reals[] = {
      {"3.5kg", 3.5}, {" -0.25", -0.25}, {"+2", 2}, {"1e3", 1000}, {"x1", 0}, {"", 0},
  };
  for (auto [text, value] : reals) EXPECT_EQ(Text::doubleValue(text), value) << text;

  // The first character after the sign and zeros decides, so "on" is false and "-1" is true.
  const std::pair<const char*, bool> flags[] = {
      {"YES", true}, {"true", true},   {"  y", true}, {"1", true},    {"007", true}, {"-1", true},
      {"NO", false}, {"false", false}, {"0", false},  {"000", false}, {"", false},   {"on", false},
  };
  for (auto [text, value] : flags) EXPECT_EQ(Text::boolValue(text), value) << text;
}

}  // namespace
}  // namespace platform
