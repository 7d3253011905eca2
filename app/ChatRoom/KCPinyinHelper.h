#pragma once

#include <optional>
#include <string>
#include <string_view>

// Turns Chinese text into upper-case pinyin: the index letter of a text's first character (the
// contact list's section letter) and, for a whole text, its full pinyin and its initials.
// Stateless over constant tables: any thread. Texts are UTF-8.
class KCPinyinHelper {
 public:
  // The index letter of the first UTF-16 unit of `text`: the table's initial for U+4E00 to
  // U+9FA5, the upper-case letter for an ASCII letter, else "#" (digits, signs, other scripts,
  // the first half of a character beyond the basic plane, bytes that are not UTF-8). None for an
  // absent or empty text.
  static std::optional<std::string> quickConvert(const std::optional<std::string>& text);

  // Replaces the contents of the receivers given (either may be null) with the initials and the
  // full pinyin of `text`, walked in its GB 18030 form: ASCII kept (0x60-0x7F lowered by 32),
  // each GB2312 character read as its syllable, anything else dropped. An absent or empty text
  // empties both.
  static void convertFromChineseToPinyin(const std::optional<std::string>& text,
                                         std::string* firstCharString,
                                         std::string* allCharString);

  // The full pinyin of `text`; none for an absent or empty text.
  static std::optional<std::string> pinyinFromChiniseString(const std::optional<std::string>& text);

  // The walk of the whole-text conversion over GB 18030 bytes as they stand (bytes that no
  // converter made included). For tests and the fuzzer.
  static void walkGb18030(std::string_view bytes, std::string& initials, std::string& full);
};
