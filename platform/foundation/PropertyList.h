#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The reader of XML property lists (the format of ".plist" resources): the root element
// <plist> holds one value, and values become JSON: <dict> an object (each <key> followed by its
// value), <array> an array, <string> and <date> texts, <integer> an integer, <real> a number,
// <true/> and <false/> booleans, <data> the Base64-decoded bytes as a text. Anything else (an
// unknown element, a key without a value, a number that does not read, data that is not Base64)
// makes the whole list unreadable. Static only; any thread.
class PropertyList {
 public:
  static std::optional<nlohmann::json> parse(std::string_view xml);
  // The list in the file at `path`; std::nullopt when it is missing or unreadable.
  static std::optional<nlohmann::json> read(const std::string& path);
};

}  // namespace platform
