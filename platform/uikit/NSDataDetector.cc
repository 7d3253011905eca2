/*
 * Finds web links in one pass from left to right over UTF-8 bytes. The UTF-16 range is turned into
 * byte offsets, each word start is tested for a known prefix, addressEnd settles where the link
 * stops, and the found bytes are counted back into UTF-16 units. The scan resumes at the end of a
 * link, so results come in order and do not overlap.
 */
#include "platform/uikit/NSDataDetector.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "platform/uikit/internal/Utf16.h"

namespace {

// `prefix` must be in lower case, since only the text is lowered. `at` must not exceed the text's
// size, or the subtraction wraps around.
bool startsWithNoCase(std::string_view text, size_t at, std::string_view prefix) {
  if (text.size() - at < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[at + i])) != prefix[i]) return false;
  }
  return true;
}

bool isAddressCharacter(char c) {
  auto u = static_cast<unsigned char>(c);
  // Bytes of multi-byte UTF-8 characters are all 0x80 or above, so an address stops before such a
  // character and not inside it.
  if (u <= 0x20 || u >= 0x7F) return false;
  return std::string_view("<>\"`{}|\\^").find(c) == std::string_view::npos;
}

bool isWordCharacter(char c) {
  auto u = static_cast<unsigned char>(c);
  // Non-ASCII bytes do not count as word characters, so a link may directly follow Chinese text.
  return (u < 0x80 && std::isalnum(u)) || c == '_';
}

// The end of the address that starts at `begin`, trailing punctuation left out.
size_t addressEnd(std::string_view text, size_t begin) {
  size_t end = begin;
  while (end < text.size() && isAddressCharacter(text[end])) ++end;
  while (end > begin) {
    char last = text[end - 1];
    if (std::string_view(".,;:!?'").find(last) != std::string_view::npos) {
      --end;
      continue;
    }
    if (last == ')' || last == ']') {
      char open = last == ')' ? '(' : '[';
      std::string_view body = text.substr(begin, end - begin);
      if (std::count(body.begin(), body.end(), open) < std::count(body.begin(), body.end(), last)) {
        --end;
        continue;
      }
    }
    break;
  }
  return end;
}

}  // namespace

std::vector<NSTextCheckingResult> NSDataDetector::matchesInString(const std::string& text,
                                                                  NSRange range) const {
  std::vector<NSTextCheckingResult> results;
  if (!(types_ & NSTextCheckingTypeLink)) return results;
  using platform::uikit::utf16Length;
  using platform::uikit::utf8Offset;
  std::string_view all(text);
  size_t begin = utf8Offset(all, range.location);
  size_t stop = utf8Offset(all, NSMaxRange(range));
  std::string_view view = all.substr(0, stop);
  size_t at = begin;
  while (at < view.size()) {
    // The start of the range counts as a word start whatever character stands before it.
    bool wordStart = at == begin || !isWordCharacter(view[at - 1]);
    size_t prefix = 0;
    std::string scheme;
    if (wordStart && startsWithNoCase(view, at, "https://")) {
      prefix = 8;
    } else if (wordStart && startsWithNoCase(view, at, "http://")) {
      prefix = 7;
    } else if (wordStart && startsWithNoCase(view, at, "www.")) {
      prefix = 4;
      scheme = "http://";
    }
    if (prefix == 0) {
      ++at;
      continue;
    }
    size_t end = addressEnd(view, at);
    if (end <= at + prefix) {
      at += prefix;
      continue;
    }
    NSTextCheckingResult result;
    // Counted from the start of the text, not of the searched range.
    uint64_t location = utf16Length(view.substr(0, at));
    result.range = NSMakeRange(location, utf16Length(view.substr(at, end - at)));
    result.URL = scheme + std::string(view.substr(at, end - at));
    // A scheme written in capitals opens in its usual lower-case form.
    for (size_t i = 0; i < result.URL.size() && result.URL[i] != ':'; ++i) {
      result.URL[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(result.URL[i])));
    }
    results.push_back(std::move(result));
    at = end;
  }
  return results;
}
