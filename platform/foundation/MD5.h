#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// MD5 digests through OpenSSL's libcrypto (request signatures, folder names, file checks; not a
// protection of secrets). Static only; any thread.
class MD5 {
 public:
  static std::array<uint8_t, 16> digest(std::string_view bytes);
  // The digest as 32 lower-case hexadecimal digits.
  static std::string hex(std::string_view bytes);
};

}  // namespace platform
