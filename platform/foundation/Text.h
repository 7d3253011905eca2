#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Helpers for texts held as UTF-8 where the platform's own text counts in UTF-16 code units:
// length limits, cuts and per-unit tests. Bytes that are not valid UTF-8 count as one unit each
// (they read as U+FFFD). Static only; any thread.
class Text {
 public:
  enum class CharacterSet {
    // Spaces and tabs: the Unicode space separators (U+0020, U+00A0, U+1680, U+2000-U+200A,
    // U+202F, U+205F, U+3000) and U+0009. A new line is not white space here.
    kWhitespace,
    // The above plus line and paragraph ends: U+000A-U+000D, U+0085, U+2028, U+2029.
    kWhitespaceAndNewline,
  };

  static std::u16string utf16(std::string_view text);
  // An unpaired surrogate becomes U+FFFD.
  static std::string utf8(std::u16string_view text);
  // Code points beyond U+10FFFF and surrogates are written as they come; give valid ones.
  static std::string utf8(std::u32string_view codePoints);

  // The length of `text` in UTF-16 code units: a character beyond U+FFFF (most emoji) counts 2.
  static size_t utf16Length(std::string_view text);
  // The start of `text` holding at most `length` UTF-16 units; a cut that would fall inside a
  // surrogate pair falls before it, so the result may be one unit shorter. The result is a byte
  // prefix of `text`.
  static std::string substringToIndex(std::string_view text, size_t length);

  // `text` without the characters of `set` at its start and its end.
  static std::string trim(std::string_view text, CharacterSet set);
  // True when `text` is empty after trimming white space (spaces and tabs; a new line counts as
  // content).
  static bool isBlank(std::string_view text);
  // capitalizedString: in every word (a run between white space or line ends) the first
  // character upper case and the others lower case. Only ASCII letters change case; every other
  // byte, invalid UTF-8 included, stays as it is.
  static std::string capitalizedString(std::string_view text);

  // The platform's lenient number readings of a text: leading white space is skipped, then as
  // many characters as make a number are read; a text without one reads 0 (false).
  // integerValue: optional sign and digits, clamped to the 64-bit range ("12ab" -> 12).
  static int64_t integerValue(std::string_view text);
  // doubleValue: a decimal floating-point number ("3.5kg" -> 3.5).
  static double doubleValue(std::string_view text);
  // boolValue: true when, after an optional sign and leading zeros, the first character is one of
  // "YyTt" or a digit 1-9 ("YES", "true", "1", "007").
  static bool boolValue(std::string_view text);
};

}  // namespace platform
