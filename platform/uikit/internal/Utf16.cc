/*
 * Maps UTF-16 positions to byte offsets through the foundation text helpers, then cuts or splices
 * the UTF-8 bytes at those offsets. The two range functions measure both ends from the start of
 * the text, so a range reaching past the end is clamped.
 */
#include "platform/uikit/internal/Utf16.h"

#include "platform/foundation/Text.h"

namespace platform::uikit {

uint64_t utf16Length(std::string_view text) { return platform::Text::utf16Length(text); }

size_t utf8Offset(std::string_view text, uint64_t utf16Position) {
  return platform::Text::substringToIndex(text, static_cast<size_t>(utf16Position)).size();
}

std::string utf16Substring(std::string_view text, NSRange range) {
  size_t begin = utf8Offset(text, range.location);
  // For "aéb" and the range {1, 1}, begin is 1 and end is 3: both bytes of é go together.
  size_t end = utf8Offset(text, range.location + range.length);
  return std::string(text.substr(begin, end - begin));
}

std::string utf16Replace(std::string_view text, NSRange range, std::string_view replacement) {
  size_t begin = utf8Offset(text, range.location);
  size_t end = utf8Offset(text, range.location + range.length);
  std::string result(text.substr(0, begin));
  result += replacement;
  result += text.substr(end);
  return result;
}

}  // namespace platform::uikit
