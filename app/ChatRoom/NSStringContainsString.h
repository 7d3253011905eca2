#pragma once

#include <string_view>

// The substring test of the text class's addition, as a free function; any thread.
namespace NSStringContainsString {

// True when `text` contains `part`; false for an empty `part`.
bool myContainsString(std::string_view text, std::string_view part);

}  // namespace NSStringContainsString
