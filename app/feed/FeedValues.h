#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/foundation/Text.h"

// Readings of the server's JSON values as the feed's screens show and compare them.
namespace feed {

// A text as text, null as "", anything else as its JSON form (a number's digits).
inline std::string textOf(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "";
  // Integers are most of what rows show: their digits without the serializer.
  if (value.is_number_unsigned()) return std::to_string(value.get<uint64_t>());
  if (value.is_number_integer()) return std::to_string(value.get<int64_t>());
  return value.dump();
}

// A number, a text read leniently ("12ab" is 12), true as 1; anything else 0.
inline int64_t integerOf(const nlohmann::json& value) {
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (!(number > -9.2e18 && number < 9.2e18)) return 0;  // NaN and beyond the range
    return static_cast<int64_t>(number);
  }
  if (value.is_number()) return value.get<int64_t>();
  if (value.is_string()) return platform::Text::integerValue(value.get<std::string>());
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  return 0;
}

inline double decimalOf(const nlohmann::json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) return platform::Text::doubleValue(value.get<std::string>());
  return 0;
}

}  // namespace feed
