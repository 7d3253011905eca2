/*
 * Checks the pinyin conversions against fixed texts, the walk against broken byte sequences, and
 * the tables against the order and gaps the lookups count on. The table tests matter to the
 * conversions: a first-level lookup is a binary search, so a run out of order would give wrong
 * syllables without any crash. A last test follows the index letter into AddressBook, which
 * derives it when a name is set.
 */
#include "app/ChatRoom/KCPinyinHelper.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/ChatRoom/AddressBook.h"
#include "app/ChatRoom/PinyinTables.h"

namespace {

TEST(KCPinyinHelper, QuickConvertGivesTheIndexLetterOfTheFirstUnit) {
  struct Case {
    const char* text;
    const char* letter;
  };
  // 一 and 龥 are the two ends of the Han range, U+4E00 and U+9FA5; 〇 (U+3007) lies below it and so
  // gives "#". A character with several readings gets the one letter the table holds, as 长 gives
  // Z. The FF byte and "abc" are separate literals because a hex escape would swallow the letters
  // after it.
  const Case cases[] = {
      {"张三", "Z"},        {"abc", "A"},     {"Bob", "B"},          {"9527", "#"},
      {"Ａ", "#"},          {"😀张", "#"},    {"\xED\xA0\x80张", "#"},  // an unpaired surrogate
      {"\xFF" "abc", "#"},  {"一", "Y"},      {"丁", "D"},           {"七", "Q"},
      {"万", "W"},          {"王", "W"},      {"李", "L"},           {"陈", "C"},
      {"长", "Z"},          {"重", "Z"},      {"曾", "C"},           {"行", "X"},
      {"龥", "Y"},          {"〇", "#"},      {"z", "Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(KCPinyinHelper::quickConvert(std::string(c.text)), std::string(c.letter));
  }
  EXPECT_EQ(KCPinyinHelper::quickConvert(std::string()), std::nullopt);
  EXPECT_EQ(KCPinyinHelper::quickConvert(std::nullopt), std::nullopt);
}

TEST(KCPinyinHelper, FirstLetterTableUsesTwentyThreeLetters) {
  // 20902 is the number of code points from U+4E00 to U+9FA5, one letter each.
  std::set<char> letters(pinyin_tables::kFirstLetters, pinyin_tables::kFirstLetters + 20902);
  EXPECT_EQ(letters.size(), 23u);
  // No pinyin syllable begins with i, u or v, which leaves 23 of the 26 letters.
  for (char absent : {'i', 'u', 'v'}) EXPECT_EQ(letters.count(absent), 0u) << absent;
  for (char letter : letters) EXPECT_TRUE(letter >= 'a' && letter <= 'z') << int(letter);
}

TEST(KCPinyinHelper, WholeTextConversionGivesFullPinyinAndInitials) {
  struct Case {
    const char* text;
    const char* full;
    const char* initials;
  };
  // 座 is D7F9, the last first-level code. U+3400 is 81 39 EE 39: both high bytes are dropped and
  // each 39 is the digit 9. Ａ１ are two-byte codes below the first key, so nothing comes of them.
  const Case cases[] = {
      {"Tom 张三", "TOM ZHANGSAN", "TOM ZS"},
      {"北京", "BEIJING", "BJ"},
      {"王 a_b{c}", "WANG A_B[C]", "W A_B[C]"},
      {"中国", "ZHONGGUO", "ZG"},
      {"Ａ１", "", ""},
      {"丌", "", ""},
      {"\xE3\x90\x80", "99", "99"},  // U+3400, four GB 18030 bytes
      {"`|~\x7F", "@\\^_", "@\\^_"},
      {"亍兀丐廿齄", "CHUWUGAINIANZHA", "CWGNZ"},
      {"啊阿哎", "AAAI", "AAA"},
      {"座", "ZUO", "Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Old contents show that the receivers are replaced, not added to.
    std::string initials = "old";
    std::string full = "old";
    KCPinyinHelper::convertFromChineseToPinyin(std::string(c.text), &initials, &full);
    EXPECT_EQ(full, c.full);
    EXPECT_EQ(initials, c.initials);
    std::string onlyInitials;
    KCPinyinHelper::convertFromChineseToPinyin(std::string(c.text), &onlyInitials, nullptr);
    EXPECT_EQ(onlyInitials, c.initials);
  }
  std::string initials = "old";
  std::string full = "old";
  KCPinyinHelper::convertFromChineseToPinyin(std::nullopt, &initials, &full);
  EXPECT_EQ(initials, "");
  EXPECT_EQ(full, "");
  EXPECT_EQ(KCPinyinHelper::pinyinFromChiniseString(std::string("中国")), "ZHONGGUO");
  EXPECT_EQ(KCPinyinHelper::pinyinFromChiniseString(std::string()), std::nullopt);
}

TEST(KCPinyinHelper, WalkNeverReadsPastTheEnd) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* full;
  };
  // D7FA (21750) falls in the gap between the two levels, A1A1 (16261) below the first and F8A1
  // (24961) above the second. B9 at the end has no follower and is dropped.
  const Case cases[] = {
      {"lead byte last", "\xD6\xD0\xB9", "ZHONG"},
      {"lead byte alone", "\xFE", ""},
      {"lead before ASCII", "\xB0" "a", "A"},
      {"codes without syllable", "\xD7\xFA\xA1\xA1\xF8\xA1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An exact-sized heap copy, so that a read past the end is caught by the address sanitizer.
    auto bytes = std::make_unique<char[]>(c.bytes.size());
    c.bytes.copy(bytes.get(), c.bytes.size());
    std::string initials;
    std::string full;
    KCPinyinHelper::walkGb18030(std::string_view(bytes.get(), c.bytes.size()), initials, full);
    EXPECT_EQ(full, c.full);
  }
}

TEST(KCPinyinHelper, SyllableRunsCoverTheFirstLevelInAscendingOrder) {
  using pinyin_tables::kFirstLevelRunCount;
  using pinyin_tables::kFirstLevelRuns;
  struct Row {
    int key;
    const char* syllable;
  };
  const Row firstRows[] = {{17761, "A"},  {17763, "AI"}, {17776, "AN"},
                           {17785, "ANG"}, {17788, "AO"}, {17797, "BA"}};
  ASSERT_GT(kFirstLevelRunCount, 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(kFirstLevelRuns[i].firstKey, firstRows[i].key) << i;
    EXPECT_STREQ(kFirstLevelRuns[i].syllable, firstRows[i].syllable) << i;
  }
  EXPECT_EQ(kFirstLevelRuns[kFirstLevelRunCount - 1].firstKey, 21742);  // D7F2
  EXPECT_STREQ(kFirstLevelRuns[kFirstLevelRunCount - 1].syllable, "ZUO");
  // Strictly rising keys are what upper_bound needs; strictly rising syllables also mean that no
  // syllable is spread over two runs.
  for (size_t i = 1; i < kFirstLevelRunCount; ++i) {
    EXPECT_LT(kFirstLevelRuns[i - 1].firstKey, kFirstLevelRuns[i].firstKey) << i;
    EXPECT_LT(std::string(kFirstLevelRuns[i - 1].syllable), kFirstLevelRuns[i].syllable) << i;
  }
  // Second level: telling rows by index (key − 21761); 丌 (D8A2) has none.
  EXPECT_STREQ(pinyin_tables::kSecondLevelSyllables[0], "CHU");
  EXPECT_EQ(pinyin_tables::kSecondLevelSyllables[1], nullptr);
  // Row 3193 is the last: 24954 - 21761.
  EXPECT_STREQ(pinyin_tables::kSecondLevelSyllables[3193], "ZHA");
  EXPECT_EQ(pinyin_tables::kSecondLevelSyllables[95], nullptr);  // D8FF: no code
}

TEST(AddressBook, SettingTheNameDerivesTheIndexLetter) {
  AddressBook contact;
  EXPECT_TRUE(contact.phones.empty());
  EXPECT_TRUE(contact.others.empty());
  contact.setName("李四");
  EXPECT_EQ(contact.name(), "李四");
  EXPECT_EQ(contact.firstLetter(), "L");
  contact.setName(std::string());
  EXPECT_EQ(contact.name(), "");
  EXPECT_EQ(contact.firstLetter(), std::nullopt);
  contact.setName(std::nullopt);
  EXPECT_EQ(contact.firstLetter(), std::nullopt);
}

}  // namespace
