#include "common_audio/signal_processing/spl_arithmetic.h"

namespace tessaromedia {

int32_t TessaroSpl_DivW32W16(int32_t num, int16_t den) {
  if (den == 0) return 0x7FFFFFFF;
  return static_cast<int32_t>(static_cast<int64_t>(num) / den);
}

int32_t TessaroSpl_Sqrt(int32_t value) {
  if (value <= 0) return 0;
  // Bit-by-bit integer square root (floor), then round: r + 1 is nearer when value > r² + r.
  uint32_t remainder = static_cast<uint32_t>(value);
  uint32_t root = 0;
  uint32_t bit = 1u << 30;
  while (bit > remainder) bit >>= 2;
  while (bit != 0) {
    if (remainder >= root + bit) {
      remainder -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
    bit >>= 2;
  }
  if (remainder > root) ++root;
  return static_cast<int32_t>(root);
}

}  // namespace tessaromedia
