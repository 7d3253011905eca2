#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Base64 with the standard alphabet and '=' padding, through OpenSSL's libcrypto. Bytes are held
// in std::string. Static only; any thread.
class Base64 {
 public:
  // One line, padded.
  static std::string encode(std::string_view bytes);
  // The bytes of `text`, or std::nullopt when it is not padded Base64 (a length that is not a
  // multiple of 4, a character outside the alphabet, white space, padding before the end).
  static std::optional<std::string> decode(std::string_view text);
};

}  // namespace platform
