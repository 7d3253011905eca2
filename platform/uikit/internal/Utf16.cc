#include "platform/uikit/internal/Utf16.h"

#include <algorithm>

namespace platform::uikit {
namespace {

// Bytes in the UTF-8 sequence led by `lead` (1 for a stray continuation byte).
size_t sequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

}  // namespace

uint64_t utf16Length(std::string_view text) {
  uint64_t units = 0;
  size_t i = 0;
  while (i < text.size()) {
    size_t n = std::min(sequenceLength(static_cast<unsigned char>(text[i])), text.size() - i);
    units += n == 4 ? 2 : 1;
    i += n;
  }
  return units;
}

size_t utf8Offset(std::string_view text, uint64_t utf16Position) {
  uint64_t units = 0;
  size_t i = 0;
  while (i < text.size()) {
    size_t n = std::min(sequenceLength(static_cast<unsigned char>(text[i])), text.size() - i);
    uint64_t width = n == 4 ? 2 : 1;
    if (units + width > utf16Position) return i;
    units += width;
    i += n;
  }
  return text.size();
}

std::string utf16Substring(std::string_view text, NSRange range) {
  size_t begin = utf8Offset(text, range.location);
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
