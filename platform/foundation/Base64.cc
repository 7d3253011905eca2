/*
 * Turns bytes into Base64 and back with OpenSSL's block functions, handing them one piece of the
 * input at a time and appending the results to one string. Encoding accepts any bytes. Decoding
 * first checks length, padding and alphabet over the whole text, so a malformed text is refused
 * before a piece of it is decoded.
 */
#include "platform/foundation/Base64.h"

#include <openssl/evp.h>

namespace platform {
namespace {

bool isAlphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

// EVP_EncodeBlock and EVP_DecodeBlock take an int length; larger inputs go in pieces.
constexpr size_t kChunk = 3 * 1024 * 1024;  // a multiple of 3 and of 4

}  // namespace

std::string Base64::encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t pos = 0; pos < bytes.size(); pos += kChunk) {
    const std::string_view piece = bytes.substr(pos, kChunk);
    // One byte more than the characters need, as EVP_EncodeBlock ends its output with a NUL; `n`
    // leaves that byte out. Four bytes give (4 + 2) / 3 * 4 = 8 characters.
    std::string encoded((piece.size() + 2) / 3 * 4 + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                  reinterpret_cast<const unsigned char*>(piece.data()),
                                  static_cast<int>(piece.size()));
    out.append(encoded.data(), static_cast<size_t>(n));
  }
  return out;
}

std::optional<std::string> Base64::decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  size_t padding = 0;
  if (!text.empty() && text.back() == '=')
    padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  // '=' passes only as the last one or two characters: "Z===" counts as padding 2 and fails at
  // index 1. White space has to be caught here, since EVP_DecodeBlock skips it at the ends of its
  // input.
  for (size_t i = 0; i < text.size() - padding; ++i) {
    if (!isAlphabet(text[i])) return std::nullopt;
  }
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t pos = 0; pos < text.size(); pos += kChunk) {
    const std::string_view piece = text.substr(pos, kChunk);
    std::string decoded(piece.size() / 4 * 3 + 1, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                                  reinterpret_cast<const unsigned char*>(piece.data()),
                                  static_cast<int>(piece.size()));
    if (n < 0) return std::nullopt;
    out.append(decoded.data(), static_cast<size_t>(n));
  }
  // EVP_DecodeBlock counts the padding as zero bytes.
  out.resize(out.size() - padding);
  return out;
}

}  // namespace platform
