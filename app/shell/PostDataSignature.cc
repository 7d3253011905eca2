#include "app/shell/PostDataSignature.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "app/shell/Helper.h"
#include "app/shell/NSStringMD5.h"

namespace {

std::string describeValue(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::string:
      return value.get<std::string>();
    case nlohmann::json::value_t::boolean:
      return value.get<bool>() ? "1" : "0";
    case nlohmann::json::value_t::number_integer:
      return std::to_string(value.get<int64_t>());
    case nlohmann::json::value_t::number_unsigned:
      return std::to_string(value.get<uint64_t>());
    case nlohmann::json::value_t::number_float: {
      char buffer[32];
      auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value.get<double>());
      return std::string(buffer, error == std::errc() ? end : buffer);
    }
    case nlohmann::json::value_t::null:
      return "<null>";
    default:
      return value.dump();
  }
}

}  // namespace

std::string PostDataSignature::parameterText(const nlohmann::json& value) {
  return describeValue(value);
}

std::string PostDataSignature::signatureText(std::string_view path,
                                             const nlohmann::json& parameter,
                                             std::string_view salt) {
  std::string text = std::string(path) + "?";
  std::vector<std::pair<std::string, std::string>> fields = formFields(parameter);
  for (size_t i = 0; i < fields.size(); ++i) {
    const auto& [key, value] = fields[i];
    if (Helper::isBlankString(value)) continue;
    // The separator follows the key's place in the sorted list, not what was written before it:
    // the server checks the text built this way.
    text += (i == 0 ? "" : "&") + key + "=" + value;
  }
  text += "&taoken=";
  text += salt;
  return text;
}

std::string PostDataSignature::signatureValue(std::string_view path,
                                              const nlohmann::json& parameter,
                                              std::string_view salt) {
  return NSStringMD5::MD5(signatureText(path, parameter, salt)) + std::string(salt);
}

std::vector<std::pair<std::string, std::string>> PostDataSignature::formFields(
    const nlohmann::json& parameter) {
  std::vector<std::pair<std::string, std::string>> fields;
  if (!parameter.is_object()) return fields;
  // A JSON object iterates its keys in ascending byte order, which is character-code order.
  for (const auto& [key, value] : parameter.items()) {
    fields.emplace_back(key, parameterText(value));
  }
  return fields;
}
