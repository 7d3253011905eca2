#pragma once

#include <string>
#include <string_view>

// The payload cipher of the engine's link: an 8-byte block cipher of the engine's own in a
// chained mode (not the AES standard, whatever the names say). Both ends of the link must agree
// on it bit for bit. Pure functions, any thread; they never fail and never allocate.
//
// Both process whole blocks: `length` is rounded up to a multiple of 8 and `output` must have
// room for that many bytes. Input bytes past `length` count as zero bytes (they are not read),
// which is the zero padding the link uses. `output` may be `input`.
// The key is its first 32 bytes; a shorter key counts as padded with zero bytes.
// Result: the bytes written, `length` rounded up to a multiple of 8 (0 for 0 or less).
int AES_Encrypt_1(const unsigned char* input, int length, unsigned char* output,
                  std::string_view key);
int AES_Decrypt_1(const unsigned char* input, int length, unsigned char* output,
                  std::string_view key);

// The servers' payload key, which both ends must share.
inline constexpr std::string_view kDefaultPayloadKey = "b41e9d07c3a85f26e0d7b9c14a63f58e";
// The payload key in use: setting "servicecore.payload_key" (environment
// PALVOR_SERVICECORE_PAYLOAD_KEY), kDefaultPayloadKey when not set.
std::string PayloadKey();
