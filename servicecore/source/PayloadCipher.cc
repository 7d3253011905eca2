/*
 * Enciphers and deciphers payloads in blocks of 8 bytes, each block chained to the cipher block
 * before it. Both directions derive the same block key, start from a zero chain and walk the
 * rounded length, reading each block into a copy before writing output. Deciphering undoes the
 * steps of enciphering in reverse, so a change to a table, the byte order or the chaining must be
 * made in both, and at both ends of the link.
 */
#include "servicecore/source/PayloadCipher.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "platform/foundation/Settings.h"

namespace {

constexpr int kBlock = 8;
constexpr size_t kKeyBytes = 32;
constexpr std::array<uint8_t, 8> kBitMask = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
// Its own inverse, so enciphering and deciphering share it.
constexpr std::array<uint8_t, 16> kNibbleSubstitution = {0xB, 0x4, 0xF, 0x6, 0x1, 0xA, 0x3, 0x9,
                                                         0xD, 0x7, 0x5, 0x0, 0xE, 0x8, 0xC, 0x2};
constexpr std::array<uint8_t, 8> kWhitening = {0xA8, 0x9F, 0xC6, 0x87, 0xD2, 0x8F, 0x17, 0xFF};

using Block = std::array<uint8_t, kBlock>;

Block blockKey(std::string_view key) {
  Block fold{};
  for (size_t i = 0; i < kKeyBytes; ++i) {
    const uint8_t byte = i < key.size() ? static_cast<uint8_t>(key[i]) : 0;
    // Key bytes 0, 8, 16 and 24 meet in position 0, and so on up to byte 31 in position 7; a
    // missing byte counts as 0 and changes nothing.
    fold[i % kBlock] ^= byte;
  }
  Block k{};
  for (int i = 0; i < kBlock; ++i) {
    for (int j = 0; j < kBlock; ++j) k[i] |= fold[(i + j) % kBlock] & kBitMask[(i + j) % kBlock];
  }
  return k;
}

// Both nibbles substituted; the substitute of the low nibble becomes the high nibble.
uint8_t substitute(uint8_t t) {
  // For example 0x12 becomes 0xF4: 2 gives F as the high nibble, 1 gives 4 as the low one. Applied
  // to 0xF4 it gives 0x12 again.
  return static_cast<uint8_t>((kNibbleSubstitution[t & 0x0F] << 4) | kNibbleSubstitution[t >> 4]);
}

Block readBlock(const unsigned char* input, int offset, int length) {
  Block block{};
  // With length 9 the block at offset 8 copies one byte and leaves seven zeros.
  const int available = length - offset < kBlock ? length - offset : kBlock;
  std::memcpy(block.data(), input + offset, static_cast<size_t>(available));
  return block;
}

// 1 to 8 give 8, and 9 gives 16.
int roundedLength(int length) { return length <= 0 ? 0 : (length + kBlock - 1) / kBlock * kBlock; }

}  // namespace

int AES_Encrypt_1(const unsigned char* input, int length, unsigned char* output,
                  std::string_view key) {
  const Block k = blockKey(key);
  Block chain{};
  const int total = roundedLength(length);
  for (int offset = 0; offset < total; offset += kBlock) {
    const Block plain = readBlock(input, offset, length);
    for (int i = 0; i < kBlock; ++i) {
      // The plain block is taken from its last byte to its first; decryption writes it back in
      // that mirrored order.
      const uint8_t t = chain[i] ^ plain[kBlock - 1 - i];
      const uint8_t y = substitute(t) ^ k[i] ^ kWhitening[i];
      chain[i] = y;
      output[offset + i] = y;
    }
  }
  return total;
}

int AES_Decrypt_1(const unsigned char* input, int length, unsigned char* output,
                  std::string_view key) {
  const Block k = blockKey(key);
  Block chain{};
  const int total = roundedLength(length);
  for (int offset = 0; offset < total; offset += kBlock) {
    const Block cipher = readBlock(input, offset, length);
    for (int i = 0; i < kBlock; ++i) {
      const uint8_t t = cipher[i] ^ k[i] ^ kWhitening[i];
      output[offset + kBlock - 1 - i] = substitute(t) ^ chain[i];
      // Taken from the copy, since with output equal to input the buffer already holds plain text,
      // and only after the line above has used the previous cipher byte.
      chain[i] = cipher[i];
    }
  }
  return total;
}

// Looks the setting up on each call. The string belongs to the caller, who must keep it alive
// while a string_view of it is in use.
std::string PayloadKey() {
  return platform::Settings::text("servicecore.payload_key", kDefaultPayloadKey);
}
