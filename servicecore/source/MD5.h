#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// RFC 1321 MD5 digest with a hexadecimal text form; the login and file-transfer signatures use
// it. One object per digest; not shared between threads.
class MD5 {
 public:
  MD5();
  // Digests the bytes of `text` at once (update with all bytes, then finish).
  explicit MD5(std::string_view text);

  void update(const void* input, size_t length);
  void finalize();

  // The digest as 32 hexadecimal digits ("%02X" when `upper`, else "%02x"); the empty text while
  // the digest is not finished.
  std::string MD5HexDigest(bool upper) const;
  const uint8_t* digest() const { return digest_; }

 private:
  static uint32_t F(uint32_t x, uint32_t y, uint32_t z);
  static uint32_t G(uint32_t x, uint32_t y, uint32_t z);
  static uint32_t H(uint32_t x, uint32_t y, uint32_t z);
  static uint32_t I(uint32_t x, uint32_t y, uint32_t z);
  static uint32_t rotate_left(uint32_t x, int n);
  static void FF(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t ac);
  static void GG(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t ac);
  static void HH(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t ac);
  static void II(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t ac);

  void transform(const uint8_t block[64]);

  bool finalized_ = false;
  uint8_t buffer_[64] = {};
  uint32_t count_[2] = {0, 0};  // bit count, low word first
  uint32_t state_[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
  uint8_t digest_[16] = {};
};
