#include "app/shell/PostDataSignature.h"

#include <nlohmann/json.hpp>

#include "app/shell/Helper.h"
#include "app/shell/NSStringMD5.h"
#include "platform/foundation/StringFormat.h"

std::string PostDataSignature::parameterText(const nlohmann::json& value) {
  return platform::StringFormat::description(value);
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
