#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace platform {

// A random (version 4, RFC 4122 variant) universally unique identifier, its 16 bytes drawn from
// OpenSSL's generator. `UUIDString` is the upper-case text "XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX"
// (Y one of 8, 9, A, B). Any thread.
class NSUUID {
 public:
  NSUUID();
  static NSUUID UUID() { return NSUUID(); }

  std::string UUIDString() const;
  const std::array<uint8_t, 16>& bytes() const { return bytes_; }

 private:
  std::array<uint8_t, 16> bytes_{};
};

}  // namespace platform
