#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace platform {

// JSON through nlohmann::json, in forms that never throw, plus the platform's readings of a
// value that may come as a number or as a text (servers send both). Static only; any thread.
class JSON {
 public:
  // Arrays and objects nested deeper than this are refused, so that outside input cannot exhaust
  // the stack of code that walks the value.
  static constexpr int kMaxDepth = 512;

  // The value of JSON `text`, or std::nullopt when it is not JSON (or nests deeper than
  // kMaxDepth).
  static std::optional<nlohmann::json> parse(std::string_view text);
  // Compact JSON text; bytes of a text that are not UTF-8 are written as U+FFFD.
  static std::string stringify(const nlohmann::json& value);

  // A number as it is, a boolean as 1 or 0, a text read leniently (Text::integerValue), anything
  // else 0. A real number is truncated toward zero (clamped to the 64-bit range).
  static int64_t integerValue(const nlohmann::json& value);
  static double doubleValue(const nlohmann::json& value);
  // A number other than 0, true, or a text read by Text::boolValue.
  static bool boolValue(const nlohmann::json& value);
  // A text as it is, a number or boolean as its "%@" description; std::nullopt for anything else.
  static std::optional<std::string> stringValue(const nlohmann::json& value);
};

}  // namespace platform
