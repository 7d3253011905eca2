#include "platform/foundation/MD5.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <memory>

namespace platform {

std::array<uint8_t, 16> MD5::digest(std::string_view bytes) {
  // Fetched once, and one context per thread kept: a fetch or a context for every digest costs
  // more than hashing a short text.
  static EVP_MD* const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
  thread_local const std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(),
                                                                                EVP_MD_CTX_free);
  std::array<uint8_t, 16> out{};
  unsigned int length = 0;
  if (!md5 || !context || EVP_DigestInit_ex2(context.get(), md5, nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1 ||
      EVP_DigestFinal_ex(context.get(), out.data(), &length) != 1 || length != out.size()) {
    // Only a broken libcrypto installation gets here; a wrong digest must not pass silently.
    std::abort();
  }
  return out;
}

std::string MD5::hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (uint8_t b : digest(bytes)) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

}  // namespace platform
