/*
 * Tests the cipher against fixed byte strings, by round trips and by its documented rules for
 * padding, key length and in-place use. The fixed strings matter most when the code changes: a
 * change made alike to both directions would still pass the round trips but would no longer match
 * the other end of the link.
 */
#include "servicecore/source/PayloadCipher.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/foundation/Settings.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Reads two digits per byte; a single digit left at the end is dropped.
Bytes fromHex(const std::string& hex) {
  Bytes bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

Bytes encipher(const std::string& plain, std::string_view key = kDefaultPayloadKey) {
  // Eight spare bytes are enough for the rounding, which adds at most 7; the returned count then
  // cuts the vector to whole blocks.
  Bytes out(plain.size() + 8);
  const int n = AES_Encrypt_1(reinterpret_cast<const unsigned char*>(plain.data()),
                              static_cast<int>(plain.size()), out.data(), key);
  out.resize(static_cast<size_t>(n));
  return out;
}

// Expected bytes worked out apart from this code, from the cipher's definition.
TEST(PayloadCipher, MatchesKnownCiphertexts) {
  struct Case {
    std::string plain;
    std::string cipherHex;
  };
  // "a" and the zero block differ only in the last cipher byte, e1 against 19, because the first
  // plain byte is processed last. The 16-byte text covers the chaining into a second block.
  const Case cases[] = {
      {"12345678", "2354ad7c99b4bce4"},
      {"a", "4e7920613469f1e1"},  // zero-padded to one block
      {std::string(8, '\0'), "4e7920613469f119"},
      {"hello, world!!!!", "6c7d74f96c31e9717428310254584d66"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(encipher(c.plain), fromHex(c.cipherHex));
  }
}

TEST(PayloadCipher, RoundsLengthsUpToWholeBlocks) {
  unsigned char in[16] = {};
  unsigned char out[16];
  EXPECT_EQ(AES_Encrypt_1(in, 0, out, kDefaultPayloadKey), 0);
  EXPECT_EQ(AES_Encrypt_1(in, -3, out, kDefaultPayloadKey), 0);
  EXPECT_EQ(AES_Encrypt_1(in, 1, out, kDefaultPayloadKey), 8);
  EXPECT_EQ(AES_Encrypt_1(in, 16, out, kDefaultPayloadKey), 16);
  EXPECT_EQ(AES_Decrypt_1(in, 9, out, kDefaultPayloadKey), 16);
}

// The fixed seed makes a failure repeatable.
TEST(PayloadCipher, DecipheringGivesThePaddedInputBackForEveryLengthUpTo64) {
  std::mt19937 random(1234);
  for (int length = 0; length <= 64; ++length) {
    SCOPED_TRACE(length);
    Bytes plain(static_cast<size_t>(length));
    for (auto& byte : plain) byte = static_cast<uint8_t>(random());
    const size_t padded = (static_cast<size_t>(length) + 7) / 8 * 8;
    Bytes cipher(padded);
    ASSERT_EQ(AES_Encrypt_1(plain.data(), length, cipher.data(), kDefaultPayloadKey), padded);
    // Filled with 0xEE so that the zero padding must really be written by the deciphering.
    Bytes back(padded, 0xEE);
    ASSERT_EQ(
        AES_Decrypt_1(cipher.data(), static_cast<int>(padded), back.data(), kDefaultPayloadKey),
        padded);
    Bytes expected = plain;
    expected.resize(padded, 0);
    EXPECT_EQ(back, expected);
  }
}

TEST(PayloadCipher, WorksInPlace) {
  Bytes data = {'i', 'n', ' ', 'p', 'l', 'a', 'c', 'e', '!', 0, 0, 0, 0, 0, 0, 0};
  const Bytes original = data;
  // Length 9 still writes 16 bytes, so the buffer has that size from the start, and deciphering
  // must be given the full 16.
  AES_Encrypt_1(data.data(), 9, data.data(), kDefaultPayloadKey);
  EXPECT_EQ(data, encipher("in place!"));
  AES_Decrypt_1(data.data(), 16, data.data(), kDefaultPayloadKey);
  EXPECT_EQ(data, original);
}

// The first 8 bytes, "same8byt", are equal and the chain starts from zero in each call; the texts
// part in the second block.
TEST(PayloadCipher, EqualFirstBlocksGiveEqualFirstCipherBlocks) {
  const Bytes one = encipher("same8bytes and then one tail");
  const Bytes two = encipher("same8bytes but another tail");
  EXPECT_TRUE(std::equal(one.begin(), one.begin() + 8, two.begin()));
  EXPECT_NE(one, two);
}

// The default key has exactly 32 characters, so both appended tails lie past the part that is
// read.
TEST(PayloadCipher, OnlyTheFirst32KeyBytesMatter) {
  const std::string key(kDefaultPayloadKey);
  EXPECT_EQ(encipher("payload", key + "tail one"), encipher("payload", key + "other"));
  std::string changed = key;
  // Byte 31 is the last one folded into the key, at position 7, where the mask 0x01 keeps the very
  // bit flipped here.
  changed[31] ^= 0x01;
  EXPECT_NE(encipher("payload", changed), encipher("payload", key));
  // A short key counts as padded with zero bytes.
  EXPECT_EQ(encipher("payload", "short"),
            encipher("payload", std::string("short") + std::string(27, '\0')));
}

// The default is checked before the setting is made, and the setting is cleared at the end because
// it would outlive this test.
TEST(PayloadCipher, KeyIsASettingWithTheServersKeyAsDefault) {
  EXPECT_EQ(PayloadKey(), "b41e9d07c3a85f26e0d7b9c14a63f58e");
  platform::Settings::set("servicecore.payload_key", "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(PayloadKey(), "0123456789abcdef0123456789abcdef");
  platform::Settings::clear("servicecore.payload_key");
}

}  // namespace
