#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

// The "taoken" signature of a signed application-server request, and the text form of the
// parameters that is both signed and posted. Any thread; no state.
class PostDataSignature {
 public:
  // "%@" text of a parameter value: a text as it is, a number in decimal, null as "<null>".
  static std::string parameterText(const nlohmann::json& value);

  // The text that is digested: the path, "?", the pairs of non-blank values in ascending key
  // order ("&" before every pair whose key is not the first in that order, even when the first
  // was skipped), then "&taoken=" and the salt. Keys and values go in as they are.
  static std::string signatureText(std::string_view path, const nlohmann::json& parameter,
                                   std::string_view salt);
  // MD5 of signatureText as 32 lower-case hexadecimal digits, followed by the salt.
  static std::string signatureValue(std::string_view path, const nlohmann::json& parameter,
                                    std::string_view salt);

  // Every parameter as text (blank ones too), in ascending key order.
  static std::vector<std::pair<std::string, std::string>> formFields(
      const nlohmann::json& parameter);
};
