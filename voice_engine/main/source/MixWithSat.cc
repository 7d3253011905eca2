/*
 * Mixes 16-bit audio by adding in 32 bits and clamping each sum, with one loop for each way the
 * channel layouts can pair up.
 */
#include "voice_engine/main/source/MixWithSat.h"

#include <algorithm>

namespace tessaromedia::voe {

namespace {
// Clamping avoids wraparound: 30000 + 10000 gives 32767 instead of -25536.
int16_t Saturate(int32_t value) {
  return static_cast<int16_t>(std::clamp<int32_t>(value, -32768, 32767));
}
}  // namespace

void MixWithSat(int16_t target[], int targetChannel, const int16_t source[], int sourceChannel,
                int sourceLen) {
  if (targetChannel == 2 && sourceChannel == 1) {
    for (int i = 0; i < sourceLen; ++i) {
      target[2 * i] = Saturate(target[2 * i] + source[i]);
      target[2 * i + 1] = Saturate(target[2 * i + 1] + source[i]);
    }
  } else if (targetChannel == 1 && sourceChannel == 2) {
    // sourceLen counts the samples of both channels, so 320 samples are 160 frames. Averaging 1000
    // and 2001 adds 1500 to the target.
    for (int i = 0; i < sourceLen / 2; ++i) {
      const int32_t average = (static_cast<int32_t>(source[2 * i]) + source[2 * i + 1]) >> 1;
      target[i] = Saturate(target[i] + average);
    }
  } else {
    for (int i = 0; i < sourceLen; ++i) target[i] = Saturate(target[i] + source[i]);
  }
}

}  // namespace tessaromedia::voe
