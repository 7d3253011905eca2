#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/NSRange.h"

enum NSTextCheckingType : uint64_t {
  NSTextCheckingTypeLink = 1ULL << 5,
};

// One thing found in a text: its range (UTF-16 units) and, for a link, the address to open.
struct NSTextCheckingResult {
  NSRange range;
  std::string URL;
};

// The platform's detector of web links: "http://" or "https://" (any case, likewise not preceded by
// one) followed by address characters, or "www." not preceded by an ASCII letter, digit or "_"
// (opened as "http://www..."). A link ends at white space, a character outside printable ASCII, or
// one of < > " ` { } | \ ^; trailing punctuation
// (. , ; : ! ? ' and a closing bracket without its opening one) stays outside it. Any thread.
class NSDataDetector {
 public:
  explicit NSDataDetector(uint64_t types) : types_(types) {}
  static std::shared_ptr<NSDataDetector> dataDetectorWithTypes(uint64_t types) {
    return std::make_shared<NSDataDetector>(types);
  }

  // The links inside `range` of `text`, in order; the range is clamped to the text.
  std::vector<NSTextCheckingResult> matchesInString(const std::string& text, NSRange range) const;

 private:
  uint64_t types_;
};
