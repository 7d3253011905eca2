/*
 * Parses in two passes, a bracket count that bounds nesting and then nlohmann's parser, and reads
 * values by testing their type before each get, so that a mismatch yields a default instead of an
 * exception.
 */
#include "platform/foundation/JSON.h"

#include <nlohmann/json.hpp>

#include "platform/foundation/StringFormat.h"
#include "platform/foundation/Text.h"

namespace platform {
namespace {

// Counts brackets without checking that they match, which is left to the parser: a lone "]" takes
// depth to -1 here and is refused there.
bool nestsTooDeep(std::string_view text) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        // Skips the escaped character, so that \" does not end the string.
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > JSON::kMaxDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

int64_t truncated(double r) {
  // Only NaN differs from itself; it would pass both comparisons below and reach the cast.
  if (!(r == r)) return 0;
  // 9.2e18 lies just inside the 64-bit limit of about 9.223e18, so the cast never gets a value it
  // cannot hold, which would be undefined behaviour.
  if (r >= 9.2e18) return INT64_MAX;
  if (r <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(r);
}

}  // namespace

std::optional<nlohmann::json> JSON::parse(std::string_view text) {
  if (nestsTooDeep(text)) return std::nullopt;
  nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  // With exceptions off, a failed parse comes back as a discarded value; the text "null" is valid
  // and passes.
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::string JSON::stringify(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

int64_t JSON::integerValue(const nlohmann::json& value) {
  // Comes first because is_number_integer is also true for unsigned values, and one above
  // INT64_MAX would turn negative there.
  if (value.is_number_unsigned()) {
    const uint64_t u = value.get<uint64_t>();
    return u > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<int64_t>();
  if (value.is_number_float()) return truncated(value.get<double>());
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_string()) return Text::integerValue(value.get_ref<const std::string&>());
  return 0;
}

double JSON::doubleValue(const nlohmann::json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_string()) return Text::doubleValue(value.get_ref<const std::string&>());
  return 0;
}

bool JSON::boolValue(const nlohmann::json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0;
  if (value.is_string()) return Text::boolValue(value.get_ref<const std::string&>());
  return false;
}

std::optional<std::string> JSON::stringValue(const nlohmann::json& value) {
  if (value.is_string() || value.is_number() || value.is_boolean()) {
    return StringFormat::description(value);
  }
  return std::nullopt;
}

}  // namespace platform
