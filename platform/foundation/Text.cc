/*
 * Reads UTF-8 by code point while counting in UTF-16 units, and reads numbers leniently from text.
 * The functions that measure, cut, trim, capitalize or convert from UTF-8 all step through the
 * text with decode, so they agree on where characters start and how invalid bytes count. decode
 * uses at least one byte per call, which is what makes those loops end. appendUtf8 is the way
 * back, shared by both utf8 overloads. The number readers work on plain bytes and recognise ASCII
 * white space and digits only.
 */
#include "platform/foundation/Text.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <limits>

namespace platform {
namespace {

// Lies below U+10000, so an invalid byte counts as one UTF-16 unit.
constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at `pos`; returns it and the bytes it used (an invalid byte: U+FFFD, 1).
std::pair<char32_t, size_t> decode(std::string_view text, size_t pos) {
  // char may be signed; without the cast, bytes from 0x80 up could turn negative and break the
  // comparisons below.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  size_t count;
  char32_t cp;
  // The smallest code point that needs this many bytes. It rejects overlong forms: C0 80 decodes
  // to 0, which is below 0x80.
  char32_t minimum;
  if ((lead & 0xE0) == 0xC0) {
    count = 2, cp = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    count = 3, cp = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    count = 4, cp = lead & 0x07, minimum = 0x10000;
  } else {
    return {kReplacement, 1};
  }
  // Must come before the loop, which would otherwise read past the end. For a text ending in E8 81
  // the lead byte is replaced alone, then 81 is replaced on the next call, giving two units.
  if (pos + count > text.size()) return {kReplacement, 1};
  for (size_t i = 1; i < count; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {kReplacement, 1};
    // Each continuation byte adds six bits: E4 B8 AD goes from 4 to 0x138 to 0x4E2D.
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  // Surrogates are not valid in UTF-8 and are refused as well. Using one byte lets the next call
  // resume right after the bad lead.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {kReplacement, 1};
  return {cp, count};
}

// The inverse of decode for valid code points; it does no checking itself. U+00E9 becomes C3 A9.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Must match utf16, which writes a pair for code points above 0xFFFF.
size_t unitsOf(char32_t cp) { return cp > 0xFFFF ? 2 : 1; }

bool isWhitespace(char32_t cp) {
  return cp == 0x09 || cp == 0x20 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
         cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

bool isNewline(char32_t cp) {
  return (cp >= 0x0A && cp <= 0x0D) || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
}

bool inSet(char32_t cp, Text::CharacterSet set) {
  return isWhitespace(cp) || (set == Text::CharacterSet::kWhitespaceAndNewline && isNewline(cp));
}

// A fixed list, so unlike std::isspace the answer does not depend on the C locale.
bool isSpaceForNumbers(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view skipLeadingSpace(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && isSpaceForNumbers(text[i])) ++i;
  return text.substr(i);
}

}  // namespace

std::u16string Text::utf16(std::string_view text) {
  std::u16string out;
  // Enough for any input: a UTF-8 sequence has at least as many bytes as the UTF-16 units it
  // yields.
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    auto [cp, used] = decode(text, pos);
    pos += used;
    if (cp > 0xFFFF) {
      // The remaining 20 bits are split into two halves: U+1F600 leaves 0xF600, which gives D83D
      // and DE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string Text::utf8(std::u32string_view codePoints) {
  std::string out;
  for (char32_t cp : codePoints) appendUtf8(out, cp);
  return out;
}

std::string Text::utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t unit = text[i];
    // A high surrogate counts as paired only when a low one follows directly; the length check
    // comes before text[i + 1] is read.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      // Steps over the low half, which would otherwise be seen again as unpaired.
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      appendUtf8(out, kReplacement);
    } else {
      appendUtf8(out, unit);
    }
  }
  return out;
}

// Gives the same number as utf16(text).size() without building the string.
size_t Text::utf16Length(std::string_view text) {
  size_t units = 0;
  for (size_t pos = 0; pos < text.size();) {
    auto [cp, used] = decode(text, pos);
    pos += used;
    units += unitsOf(cp);
  }
  return units;
}

std::string Text::substringToIndex(std::string_view text, size_t length) {
  size_t units = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    auto [cp, used] = decode(text, pos);
    // Stops at the first character that does not fit whole. For "a" plus an emoji and length 2,
    // the emoji would bring the count to 3, so the result is "a".
    if (units + unitsOf(cp) > length) break;
    units += unitsOf(cp);
    pos += used;
  }
  return std::string(text.substr(0, pos));
}

std::string Text::trim(std::string_view text, CharacterSet set) {
  size_t begin = 0;
  while (begin < text.size()) {
    auto [cp, used] = decode(text, begin);
    if (!inSet(cp, set)) break;
    begin += used;
  }
  // Scans forward because decode cannot step backwards, moving `end` past each character outside
  // the set. In " a b " begin is 1 and end finishes at 4, so the inner space stays. For a text
  // wholly in the set, end equals begin and the result is empty.
  size_t end = begin;
  for (size_t pos = begin; pos < text.size();) {
    auto [cp, used] = decode(text, pos);
    pos += used;
    if (!inSet(cp, set)) end = pos;
  }
  return std::string(text.substr(begin, end - begin));
}

bool Text::isBlank(std::string_view text) {
  // What trimming would leave empty: every code point is white space.
  for (size_t pos = 0; pos < text.size();) {
    auto [cp, used] = decode(text, pos);
    if (!inSet(cp, CharacterSet::kWhitespace)) return false;
    pos += used;
  }
  return true;
}

std::string Text::capitalizedString(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool wordStart = true;
  for (size_t pos = 0; pos < text.size();) {
    auto [cp, used] = decode(text, pos);
    if (inSet(cp, CharacterSet::kWhitespaceAndNewline)) {
      wordStart = true;
      out.append(text.substr(pos, used));
    } else if (used == 1 && cp < 0x80) {
      const char c = text[pos];
      out += static_cast<char>(wordStart ? std::toupper(static_cast<unsigned char>(c))
                                         : std::tolower(static_cast<unsigned char>(c)));
      // Any character outside the white-space set starts the word, digits included, so "1abc"
      // stays as it is.
      wordStart = false;
    } else {
      out.append(text.substr(pos, used));
      wordStart = false;
    }
    pos += used;
  }
  return out;
}

int64_t Text::integerValue(std::string_view text) {
  text = skipLeadingSpace(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  uint64_t magnitude = 0;
  bool overflow = false;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    // Tests before multiplying, since unsigned arithmetic would wrap silently. Later digits need
    // no reading, because the result is clamped anyway.
    if (magnitude > (std::numeric_limits<uint64_t>::max() - (c - '0')) / 10) {
      overflow = true;
      break;
    }
    magnitude = magnitude * 10 + (c - '0');
  }
  // kMax + 1 is 2^63, the magnitude of the smallest int64_t. It does not fit in a positive
  // int64_t, so that case is returned directly and not negated.
  constexpr uint64_t kMax = std::numeric_limits<int64_t>::max();
  if (negative) {
    if (overflow || magnitude > kMax + 1) return std::numeric_limits<int64_t>::min();
    return magnitude == kMax + 1 ? std::numeric_limits<int64_t>::min()
                                 : -static_cast<int64_t>(magnitude);
  }
  if (overflow || magnitude > kMax) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(magnitude);
}

double Text::doubleValue(std::string_view text) {
  text = skipLeadingSpace(text);
  // from_chars does not accept a leading '+'.
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  double value = 0;
  auto result =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // from_chars leaves `value` untouched here, but result.ptr still marks the end of the number, so
  // "1e999kg" passes "1e999" on. The copy provides the terminator strtod needs.
  if (result.ec == std::errc::result_out_of_range) {
    // strtod gives the platform's answer: infinity when too large, zero when too small.
    return std::strtod(std::string(text.substr(0, result.ptr - text.data())).c_str(), nullptr);
  }
  return result.ec == std::errc() ? value : 0.0;
}

bool Text::boolValue(std::string_view text) {
  text = skipLeadingSpace(text);
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  while (!text.empty() && text[0] == '0') text.remove_prefix(1);
  if (text.empty()) return false;
  const char c = text[0];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

}  // namespace platform
