#pragma once

#include <cstdint>
#include <string>

// A range of text positions counted in UTF-16 code units, as the platform's text API counts them.
struct NSRange {
  uint64_t location = 0;
  uint64_t length = 0;
  bool operator==(const NSRange&) const = default;
};

inline constexpr uint64_t NSNotFound = static_cast<uint64_t>(INT64_MAX);

inline NSRange NSMakeRange(uint64_t location, uint64_t length) { return NSRange{location, length}; }
inline uint64_t NSMaxRange(NSRange range) { return range.location + range.length; }
std::string NSStringFromRange(NSRange range);
