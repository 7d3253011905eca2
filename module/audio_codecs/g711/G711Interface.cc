#include "module/audio_codecs/g711/G711Interface.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace tessaromedia {
namespace {

// A-law: segment s (0..7) of the 13-bit magnitude holds 16 levels; the even bits are inverted.
int16_t AlawToLinear(uint8_t code);
int16_t MulawToLinear(uint8_t code);

// The segment quantiser reconstructs every interval at its midpoint, but where a segment starts
// the level below is closer than the interval's lower half says (the steps double there), so
// the code one level lower in magnitude is tried too and the nearer of the two wins.
uint8_t Nearest(int16_t sample, int raw, uint8_t mask, int16_t (*decode)(uint8_t)) {
  const uint8_t code = static_cast<uint8_t>(raw ^ mask);
  if (raw == 0) return code;
  const uint8_t lower = static_cast<uint8_t>((raw - 1) ^ mask);
  return std::abs(decode(lower) - sample) < std::abs(decode(code) - sample) ? lower : code;
}

uint8_t LinearToAlaw(int16_t sample) {
  // Negative samples use the one's complement, so -1 sits in the smallest interval like 0.
  const bool negative = sample < 0;
  const int magnitude = (negative ? ~sample : sample) >> 3;  // 0..4095
  const uint8_t mask = negative ? 0x55 : 0xD5;
  const int segment =
      std::max(0, static_cast<int>(std::bit_width(static_cast<unsigned>(magnitude))) - 5);
  const int mantissa = segment == 0 ? (magnitude >> 1) & 0x0F : (magnitude >> segment) & 0x0F;
  return Nearest(sample, (segment << 4) | mantissa, mask, AlawToLinear);
}

int16_t AlawToLinear(uint8_t code) {
  code ^= 0x55;
  const int segment = (code & 0x70) >> 4;
  int value = ((code & 0x0F) << 4) + 8;
  if (segment > 0) value = (value + 0x100) << (segment - 1);
  return static_cast<int16_t>((code & 0x80) ? value : -value);
}

// mu-law: the biased magnitude (+132) falls into segment s when it lies in [128 × 2^s,
// 256 × 2^s); the bias's extra 4 rounds to the nearest level. All bits are inverted.
constexpr int kMuLawBias = 132;
constexpr int kMuLawClip = 32635;

uint8_t LinearToMulaw(int16_t sample) {
  const bool negative = sample < 0;
  const int magnitude = std::min<int>(negative ? ~sample : sample, kMuLawClip) + kMuLawBias;
  const uint8_t mask = negative ? 0x7F : 0xFF;
  const int segment = static_cast<int>(std::bit_width(static_cast<unsigned>(magnitude >> 7))) - 1;
  const int mantissa = (magnitude >> (segment + 3)) & 0x0F;
  return Nearest(sample, (segment << 4) | mantissa, mask, MulawToLinear);
}

int16_t MulawToLinear(uint8_t code) {
  code = static_cast<uint8_t>(~code);
  const int segment = (code & 0x70) >> 4;
  const int value = ((((code & 0x0F) << 3) + kMuLawBias) << segment) - kMuLawBias;
  return static_cast<int16_t>((code & 0x80) ? -value : value);
}

int16_t Encode(uint8_t (*convert)(int16_t), const int16_t* speechIn, int16_t count,
               uint8_t* encoded) {
  if (count < 0) return -1;
  for (int n = 0; n < count; ++n) encoded[n] = convert(speechIn[n]);
  if (count % 2 != 0) encoded[count] = 0;
  return count;
}

int16_t Decode(int16_t (*convert)(uint8_t), const uint8_t* encoded, int16_t bytes, int16_t* decoded,
               int16_t decodedRoom, int16_t* speechType) {
  if (bytes < 0 || bytes > decodedRoom) return -1;
  for (int n = 0; n < bytes; ++n) decoded[n] = convert(encoded[n]);
  *speechType = 1;
  return bytes;
}

}  // namespace

int16_t TessaroG711_EncodeA(void*, const int16_t* speechIn, int16_t count, uint8_t* encoded) {
  return Encode(LinearToAlaw, speechIn, count, encoded);
}

int16_t TessaroG711_EncodeU(void*, const int16_t* speechIn, int16_t count, uint8_t* encoded) {
  return Encode(LinearToMulaw, speechIn, count, encoded);
}

int16_t TessaroG711_DecodeA(void*, const uint8_t* encoded, int16_t bytes, int16_t* decoded,
                            int16_t decodedRoom, int16_t* speechType) {
  return Decode(AlawToLinear, encoded, bytes, decoded, decodedRoom, speechType);
}

int16_t TessaroG711_DecodeU(void*, const uint8_t* encoded, int16_t bytes, int16_t* decoded,
                            int16_t decodedRoom, int16_t* speechType) {
  return Decode(MulawToLinear, encoded, bytes, decoded, decodedRoom, speechType);
}

}  // namespace tessaromedia
