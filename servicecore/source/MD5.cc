/*
 * Computes an MD5 digest from input that may arrive in pieces. update collects bytes in a 64-byte
 * buffer and hands every full block to transform, which folds it into the four state words.
 * finalize pads the message through that same update and writes the state out as the digest, which
 * MD5HexDigest then prints. The order is update, finalize, MD5HexDigest; once finalized, further
 * update and finalize calls return without effect.
 */
#include "servicecore/source/MD5.h"

#include <cstdio>
#include <cstring>

namespace {

// Builds words low byte first with shifts, so neither the host's byte order nor the alignment of
// the input matters. The length must be a multiple of 4; bytes 01 02 03 04 give 0x04030201.
void decode(uint32_t* output, const uint8_t* input, size_t length) {
  for (size_t i = 0, j = 0; j < length; ++i, j += 4) {
    output[i] = static_cast<uint32_t>(input[j]) | (static_cast<uint32_t>(input[j + 1]) << 8) |
                (static_cast<uint32_t>(input[j + 2]) << 16) |
                (static_cast<uint32_t>(input[j + 3]) << 24);
  }
}

// The inverse of decode: 0x67452301 is written as 01 23 45 67. The length counts output bytes, not
// words.
void encode(uint8_t* output, const uint32_t* input, size_t length) {
  for (size_t i = 0, j = 0; j < length; ++i, j += 4) {
    output[j] = static_cast<uint8_t>(input[i] & 0xFF);
    output[j + 1] = static_cast<uint8_t>((input[i] >> 8) & 0xFF);
    output[j + 2] = static_cast<uint8_t>((input[i] >> 16) & 0xFF);
    output[j + 3] = static_cast<uint8_t>((input[i] >> 24) & 0xFF);
  }
}

}  // namespace

MD5::MD5() = default;

MD5::MD5(std::string_view text) {
  update(text.data(), text.size());
  finalize();
}

uint32_t MD5::F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
uint32_t MD5::G(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
uint32_t MD5::H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
uint32_t MD5::I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }
// n must stay between 1 and 31, since a shift by 32 is undefined; the rounds use 4 to 23.
uint32_t MD5::rotate_left(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// One step rewrites only its first argument, and its sums wrap modulo 2^32 as the algorithm
// expects. transform passes the four variables in rotated order so that each is rewritten in turn.
void MD5::FF(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t ac) {
  a = rotate_left(a + F(b, c, d) + x + ac, s) + b;
}
void MD5::GG(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t ac) {
  a = rotate_left(a + G(b, c, d) + x + ac, s) + b;
}
void MD5::HH(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t ac) {
  a = rotate_left(a + H(b, c, d) + x + ac, s) + b;
}
void MD5::II(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t ac) {
  a = rotate_left(a + I(b, c, d) + x + ac, s) + b;
}

void MD5::update(const void* input, size_t length) {
  if (finalized_) return;
  const auto* bytes = static_cast<const uint8_t*>(input);
  // The count is in bits, so the shift gives bytes and the mask gives the fill of the buffer:
  // after 70 bytes it holds 560, and 70 & 63 leaves 6.
  size_t index = (count_[0] >> 3) & 0x3F;
  const uint64_t bits = static_cast<uint64_t>(length) << 3;
  const uint32_t low = count_[0] + static_cast<uint32_t>(bits);
  // An unsigned sum smaller than the old value has wrapped, so a carry goes into the high word.
  if (low < count_[0]) ++count_[1];
  count_[0] = low;
  count_[1] += static_cast<uint32_t>(bits >> 32);

  const size_t partLength = 64 - index;
  size_t i = 0;
  // Completes the buffered block first, then hashes whole blocks straight from the input. With 60
  // bytes buffered and 100 arriving, 4 fill the buffer, 64 are hashed in place and 32 are kept for
  // later.
  if (length >= partLength) {
    std::memcpy(&buffer_[index], bytes, partLength);
    transform(buffer_);
    for (i = partLength; i + 63 < length; i += 64) transform(&bytes[i]);
    index = 0;
  }
  // The test also keeps memcpy from being called with an empty input, whose pointer may be null.
  if (length > i) std::memcpy(&buffer_[index], &bytes[i], length - i);
}

void MD5::finalize() {
  if (finalized_) return;
  static const uint8_t kPadding[64] = {0x80};
  uint8_t bits[8];
  // The length must be saved before padding, because update adds the padding bytes to the count as
  // well.
  encode(bits, count_, 8);
  const size_t index = (count_[0] >> 3) & 0x3F;
  // Pads to 56 bytes modulo 64, leaving 8 for the length. An index of 55 needs 1 byte, while 56
  // needs 64 and spills into another block; the range 1 to 64 fits kPadding.
  const size_t padLength = index < 56 ? 56 - index : 120 - index;
  update(kPadding, padLength);
  update(bits, 8);
  encode(digest_, state_, 16);
  // Set last, because update ignores its input once this is true.
  finalized_ = true;
}

std::string MD5::MD5HexDigest(bool upper) const {
  if (!finalized_) return {};
  // Holds 32 digits and a terminator; each snprintf writes its own terminator, which the next pair
  // overwrites.
  char text[33];
  for (int i = 0; i < 16; ++i) std::snprintf(&text[i * 2], 3, upper ? "%02X" : "%02x", digest_[i]);
  return std::string(text, 32);
}

void MD5::transform(const uint8_t block[64]) {
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], x[16];
  decode(x, block, 64);

  // Round 1
  FF(a, b, c, d, x[0], 7, 0xd76aa478);
  FF(d, a, b, c, x[1], 12, 0xe8c7b756);
  FF(c, d, a, b, x[2], 17, 0x242070db);
  FF(b, c, d, a, x[3], 22, 0xc1bdceee);
  FF(a, b, c, d, x[4], 7, 0xf57c0faf);
  FF(d, a, b, c, x[5], 12, 0x4787c62a);
  FF(c, d, a, b, x[6], 17, 0xa8304613);
  FF(b, c, d, a, x[7], 22, 0xfd469501);
  FF(a, b, c, d, x[8], 7, 0x698098d8);
  FF(d, a, b, c, x[9], 12, 0x8b44f7af);
  FF(c, d, a, b, x[10], 17, 0xffff5bb1);
  FF(b, c, d, a, x[11], 22, 0x895cd7be);
  FF(a, b, c, d, x[12], 7, 0x6b901122);
  FF(d, a, b, c, x[13], 12, 0xfd987193);
  FF(c, d, a, b, x[14], 17, 0xa679438e);
  FF(b, c, d, a, x[15], 22, 0x49b40821);

  // Round 2
  GG(a, b, c, d, x[1], 5, 0xf61e2562);
  // The word index advances by 5 modulo 16 in this round: 1, 6, 11, 0.
  GG(d, a, b, c, x[6], 9, 0xc040b340);
  GG(c, d, a, b, x[11], 14, 0x265e5a51);
  GG(b, c, d, a, x[0], 20, 0xe9b6c7aa);
  GG(a, b, c, d, x[5], 5, 0xd62f105d);
  GG(d, a, b, c, x[10], 9, 0x02441453);
  GG(c, d, a, b, x[15], 14, 0xd8a1e681);
  GG(b, c, d, a, x[4], 20, 0xe7d3fbc8);
  GG(a, b, c, d, x[9], 5, 0x21e1cde6);
  GG(d, a, b, c, x[14], 9, 0xc33707d6);
  GG(c, d, a, b, x[3], 14, 0xf4d50d87);
  GG(b, c, d, a, x[8], 20, 0x455a14ed);
  GG(a, b, c, d, x[13], 5, 0xa9e3e905);
  GG(d, a, b, c, x[2], 9, 0xfcefa3f8);
  GG(c, d, a, b, x[7], 14, 0x676f02d9);
  GG(b, c, d, a, x[12], 20, 0x8d2a4c8a);

  // Round 3
  HH(a, b, c, d, x[5], 4, 0xfffa3942);
  // Here the word index advances by 3 modulo 16: 5, 8, 11, 14, 1.
  HH(d, a, b, c, x[8], 11, 0x8771f681);
  HH(c, d, a, b, x[11], 16, 0x6d9d6122);
  HH(b, c, d, a, x[14], 23, 0xfde5380c);
  HH(a, b, c, d, x[1], 4, 0xa4beea44);
  HH(d, a, b, c, x[4], 11, 0x4bdecfa9);
  HH(c, d, a, b, x[7], 16, 0xf6bb4b60);
  HH(b, c, d, a, x[10], 23, 0xbebfbc70);
  HH(a, b, c, d, x[13], 4, 0x289b7ec6);
  HH(d, a, b, c, x[0], 11, 0xeaa127fa);
  HH(c, d, a, b, x[3], 16, 0xd4ef3085);
  HH(b, c, d, a, x[6], 23, 0x04881d05);
  HH(a, b, c, d, x[9], 4, 0xd9d4d039);
  HH(d, a, b, c, x[12], 11, 0xe6db99e5);
  HH(c, d, a, b, x[15], 16, 0x1fa27cf8);
  HH(b, c, d, a, x[2], 23, 0xc4ac5665);

  // Round 4
  II(a, b, c, d, x[0], 6, 0xf4292244);
  // Here the word index advances by 7 modulo 16: 0, 7, 14, 5.
  II(d, a, b, c, x[7], 10, 0x432aff97);
  II(c, d, a, b, x[14], 15, 0xab9423a7);
  II(b, c, d, a, x[5], 21, 0xfc93a039);
  II(a, b, c, d, x[12], 6, 0x655b59c3);
  II(d, a, b, c, x[3], 10, 0x8f0ccc92);
  II(c, d, a, b, x[10], 15, 0xffeff47d);
  II(b, c, d, a, x[1], 21, 0x85845dd1);
  II(a, b, c, d, x[8], 6, 0x6fa87e4f);
  II(d, a, b, c, x[15], 10, 0xfe2ce6e0);
  II(c, d, a, b, x[6], 15, 0xa3014314);
  II(b, c, d, a, x[13], 21, 0x4e0811a1);
  II(a, b, c, d, x[4], 6, 0xf7537e82);
  II(d, a, b, c, x[11], 10, 0xbd3af235);
  II(c, d, a, b, x[2], 15, 0x2ad7d2bb);
  II(b, c, d, a, x[9], 21, 0xeb86d391);

  // The rounds worked on copies, so the state from before this block is still there to be added
  // in, which chains the blocks together.
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}
