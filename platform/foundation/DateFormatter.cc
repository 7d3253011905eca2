/*
 * Writes a date as text and reads it back, both driven by one tokenizer that splits the pattern
 * into fields and literal text on each call. Writing breaks the date into calendar components in
 * the formatter's zone and appends one piece per token. Reading eats the text from the front,
 * token by token, into components. Only after the last token does it settle the 12-hour clock,
 * check the ranges and have the calendar build the date.
 */
#include "platform/foundation/DateFormatter.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "platform/foundation/Calendar.h"
#include "platform/foundation/CivilDate.h"

namespace platform {
namespace {

// The order matters: the index plus one is the month number, and the first three letters serve as
// the short name.
constexpr std::array<const char*, 12> kMonths = {"January",   "February", "March",    "April",
                                                 "May",       "June",     "July",     "August",
                                                 "September", "October",  "November", "December"};
// Weekday 1 is Sunday, so the index is the weekday less one.
constexpr std::array<const char*, 7> kWeekdays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};

struct Token {
  char field = 0;  // 0 for literal text
  int count = 0;
  std::string literal;
};

bool isPatternLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

bool isSupportedField(char c) {
  return std::string_view("yMdHhmsSEa").find(c) != std::string_view::npos;
}

// Tells whether a field is made of digits. The reader asks this of the following token to decide
// if the current number has a fixed width.
bool isNumericField(const Token& t) {
  if (t.field == 'M') return t.count <= 2;
  return t.field != 0 && t.field != 'E' && t.field != 'a';
}

std::vector<Token> tokenize(std::string_view pattern) {
  std::vector<Token> tokens;
  // Joins neighbouring literal text into one token, so 'o''clock' stays whole and a multi-byte
  // character added byte by byte comes out complete.
  auto literal = [&](std::string_view text) {
    if (tokens.empty() || tokens.back().field != 0) tokens.push_back(Token{});
    tokens.back().literal += text;
  };
  for (size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    if (c == '\'') {
      if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
        literal("'");
        i += 2;
        continue;
      }
      // Quoted text runs to the next single quote, with a doubled one inside standing for a quote.
      // Without a closing quote it runs to the end of the pattern, and the index set past it ends
      // the loop.
      size_t j = i + 1;
      std::string quoted;
      while (j < pattern.size()) {
        if (pattern[j] == '\'') {
          if (j + 1 < pattern.size() && pattern[j + 1] == '\'') {
            quoted += '\'';
            j += 2;
            continue;
          }
          break;
        }
        quoted += pattern[j++];
      }
      literal(quoted);
      i = j + 1;
      continue;
    }
    if (isPatternLetter(c) && isSupportedField(c)) {
      // A run of the same letter is one field, its length the count: "yyyyMM" gives y with 4, then
      // M with 2.
      size_t j = i;
      while (j < pattern.size() && pattern[j] == c) ++j;
      tokens.push_back(Token{c, static_cast<int>(j - i), {}});
      i = j;
      continue;
    }
    literal(pattern.substr(i, 1));
    ++i;
  }
  return tokens;
}

// Pads with zeros but never cuts a longer number. The sign goes in front and is not counted in the
// width: -5 at width 4 gives "-0005".
std::string padded(long long value, int width) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), '0');
  return value < 0 ? "-" + digits : digits;
}

std::string writeField(const Token& t, const DateComponents& c) {
  switch (t.field) {
    case 'y':
      return t.count == 2 ? padded(foundation_internal::floorMod(c.year, 100), 2)
                          : padded(c.year, t.count);
    case 'M':
      if (t.count >= 4) return kMonths[c.month - 1];
      if (t.count == 3) return std::string(kMonths[c.month - 1]).substr(0, 3);
      return padded(c.month, t.count);
    case 'd':
      return padded(c.day, t.count);
    case 'H':
      return padded(c.hour, t.count);
    case 'h':
      // Hours 0 and 12 both show as 12; 22 shows as 10.
      return padded(c.hour % 12 == 0 ? 12 : c.hour % 12, t.count);
    case 'm':
      return padded(c.minute, t.count);
    case 's':
      return padded(c.second, t.count);
    case 'S': {
      // Padding to nine digits first keeps the leading zeros: 5000000 ns becomes "005000000", and
      // SSS takes "005". Cutting instead of rounding means a fraction never carries into the next
      // second.
      std::string fraction = padded(c.nanosecond, 9);
      if (t.count <= 9) return fraction.substr(0, t.count);
      return fraction + std::string(t.count - 9, '0');
    }
    case 'E':
      return t.count >= 4 ? kWeekdays[c.weekday - 1]
                          : std::string(kWeekdays[c.weekday - 1]).substr(0, 3);
    case 'a':
      return c.hour < 12 ? "AM" : "PM";
  }
  return std::string();
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

// Matches one of `names` (full, then three-letter) at the start of `text`; returns its index.
template <size_t N>
std::optional<int> readName(std::string_view& text, const std::array<const char*, N>& names) {
  // Full names go first; the short form would match "March" too and leave "ch" behind to fail the
  // next token.
  for (size_t i = 0; i < N; ++i) {
    if (startsWithIgnoringCase(text, names[i])) {
      text.remove_prefix(std::string_view(names[i]).size());
      return static_cast<int>(i);
    }
  }
  for (size_t i = 0; i < N; ++i) {
    if (startsWithIgnoringCase(text, std::string_view(names[i]).substr(0, 3))) {
      text.remove_prefix(3);
      return static_cast<int>(i);
    }
  }
  return std::nullopt;
}

// Takes up to `maxDigits` ASCII digits off the front of `text` and leaves the rest for the next
// token. Signs and full-width digits do not count, and no digit at all gives nothing.
std::optional<long long> readNumber(std::string_view& text, int maxDigits) {
  size_t n = 0;
  long long value = 0;
  while (n < text.size() && static_cast<int>(n) < maxDigits && text[n] >= '0' && text[n] <= '9') {
    value = value * 10 + (text[n] - '0');
    ++n;
  }
  if (n == 0) return std::nullopt;
  text.remove_prefix(n);
  return value;
}

}  // namespace

std::string DateFormatter::stringFromDate(const Date& date) const {
  const DateComponents c = Calendar(timeZone()).components(date);
  std::string out;
  for (const Token& t : tokenize(dateFormat_)) {
    out += t.field ? writeField(t, c) : t.literal;
  }
  return out;
}

std::optional<Date> DateFormatter::dateFromString(std::string_view text) const {
  const std::vector<Token> tokens = tokenize(dateFormat_);
  DateComponents c;
  // 2000 is a leap year, so a pattern without a year still accepts 29 February.
  c.year = 2000;
  std::optional<int> hour12;
  std::optional<bool> afternoon;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (!t.field) {
      // `substr` stops at the end of the text, so a text that is too short compares unequal
      // instead of being read past its end.
      if (text.substr(0, t.literal.size()) != t.literal) return std::nullopt;
      text.remove_prefix(t.literal.size());
      continue;
    }
    if (t.field == 'E') {
      // The name must be present, but it is not compared with the date the other fields give.
      if (!readName(text, kWeekdays)) return std::nullopt;
      continue;
    }
    if (t.field == 'M' && t.count >= 3) {
      auto month = readName(text, kMonths);
      if (!month) return std::nullopt;
      c.month = *month + 1;
      continue;
    }
    if (t.field == 'a') {
      if (startsWithIgnoringCase(text, "AM") || startsWithIgnoringCase(text, "PM")) {
        // Only noted here, because the hour may come later in the pattern.
        afternoon = startsWithIgnoringCase(text, "PM");
        text.remove_prefix(2);
        continue;
      }
      return std::nullopt;
    }
    // Nothing separates the two numbers, so the pattern's width must. With "yyyyMMdd", "201603"
    // fills the year and month and then fails for want of a day.
    const bool abutting = i + 1 < tokens.size() && isNumericField(tokens[i + 1]);
    const int usual = t.field == 'y' ? 9 : t.field == 'S' ? t.count : 2;
    const int width = abutting ? t.count : std::max(usual, t.count);
    const size_t before = text.size();
    auto value = readNumber(text, width);
    if (!value || (abutting && static_cast<int>(before - text.size()) != t.count))
      return std::nullopt;
    switch (t.field) {
      case 'y':
        // A two-digit "yy" counts from 2000, so 16 is 2016 and 99 is 2099. A longer number is
        // taken as the full year.
        c.year = (t.count == 2 && *value < 100) ? 2000 + *value : *value;
        break;
      case 'M':
        c.month = static_cast<int>(*value);
        break;
      case 'd':
        c.day = static_cast<int>(*value);
        break;
      case 'H':
        c.hour = static_cast<int>(*value);
        break;
      case 'h':
        hour12 = static_cast<int>(*value);
        break;
      case 'm':
        c.minute = static_cast<int>(*value);
        break;
      case 's':
        c.second = static_cast<int>(*value);
        break;
      case 'S': {
        // Scales by the digits actually read, not the pattern's count: "5" under SSS is half a
        // second, 500000000 ns.
        long long nanos = *value;
        for (int digits = static_cast<int>(before - text.size()); digits < 9; ++digits) nanos *= 10;
        for (int digits = static_cast<int>(before - text.size()); digits > 9; --digits) nanos /= 10;
        c.nanosecond = static_cast<int>(nanos);
        break;
      }
    }
  }
  // Text left over after the last token fails the whole read.
  if (!text.empty()) return std::nullopt;
  if (hour12) {
    if (*hour12 < 1 || *hour12 > 12) return std::nullopt;
    // 12 AM becomes 0, 12 PM 12 and 10 PM 22. Without an AM or PM the hour counts as morning, and
    // this hour replaces one read by H.
    c.hour = (*hour12 % 12) + (afternoon.value_or(false) ? 12 : 0);
  } else if (afternoon && *afternoon && c.hour < 12) {
    c.hour += 12;
  }
  // The month is checked first so that `daysInMonth` is asked only about a real month. Hours,
  // minutes and seconds need no lower check, since the number reader accepts no minus sign.
  if (c.month < 1 || c.month > 12 || c.day < 1 ||
      c.day > foundation_internal::daysInMonth(c.year, c.month) || c.hour > 23 || c.minute > 59 ||
      c.second > 59) {
    return std::nullopt;
  }
  // A Date counts nanoseconds from 1970 in 64 bits: about September 1677 to April 2262.
  if (c.year < 1678 || c.year > 2261) return std::nullopt;
  return Calendar(timeZone()).dateFromComponents(c);
}

}  // namespace platform
