#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/uikit/NSRange.h"

// Positions in UTF-8 text counted as the platform counts them: in UTF-16 code units.
namespace platform::uikit {

uint64_t utf16Length(std::string_view text);
// The byte offset of a UTF-16 position (clamped to the text; a position inside a surrogate pair
// moves to the start of its character).
size_t utf8Offset(std::string_view text, uint64_t utf16Position);
std::string utf16Substring(std::string_view text, NSRange range);
std::string utf16Replace(std::string_view text, NSRange range, std::string_view replacement);

}  // namespace platform::uikit
