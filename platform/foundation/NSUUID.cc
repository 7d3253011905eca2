/*
 * Fills sixteen bytes with random data, then overwrites the version and variant bits, whichever
 * source supplied the bytes.
 */
#include "platform/foundation/NSUUID.h"

#include <openssl/rand.h>

#include <random>

namespace platform {

namespace {

constexpr uint8_t kVersionMask = 0x0F;
constexpr uint8_t kVersion4 = 0x40;
constexpr uint8_t kVariantMask = 0x3F;
constexpr uint8_t kVariantRfc4122 = 0x80;

}  // namespace

NSUUID::NSUUID() {
  if (RAND_bytes(bytes_.data(), static_cast<int>(bytes_.size())) != 1) {
    // OpenSSL's generator failed to seed: the system's source still gives a usable identifier.
    std::random_device device;
    for (uint8_t& byte : bytes_) byte = static_cast<uint8_t>(device());
  }
  // Only the high four bits change: 0xAB becomes 0x4B, so the third group starts with 4.
  bytes_[6] = static_cast<uint8_t>((bytes_[6] & kVersionMask) | kVersion4);
  // The top two bits become 10: 0xFF turns into 0xBF, printed as B.
  bytes_[8] = static_cast<uint8_t>((bytes_[8] & kVariantMask) | kVariantRfc4122);
}

std::string NSUUID::UUIDString() const {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(36);
  for (size_t i = 0; i < bytes_.size(); ++i) {
    // Hyphens before these bytes give groups of 8, 4, 4, 4 and 12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[bytes_[i] >> 4];
    text += kHex[bytes_[i] & 0x0F];
  }
  return text;
}

}  // namespace platform
