#include "module/audio_codecs/silk/SilkGainQuantiser.h"

#include <algorithm>

#include "module/audio_codecs/silk/SilkMath.h"
#include "module/audio_codecs/silk/SilkTables.h"

namespace tessaromedia {
namespace {

constexpr int32_t kLevelStepQ16 = 1774673;  // 1706 / 63 in Q7 log2 units, Q16
constexpr int32_t kLevelsPerLogQ16 = 2420;  // 63 / 1706, Q16
constexpr int32_t kOffsetQ7 = 2176;         // log2(2^17): level 0 is a gain of 2.0
constexpr int32_t kMaxLogQ7 = 3967;         // below 31 in Q7

// The running index is not limited; only the capped log value bounds the gain.
int32_t LevelGain(int32_t level) {
  return SilkLogQ7ToLin(std::min(SilkMulW16(kLevelStepQ16, level) + kOffsetQ7, kMaxLogQ7));
}

}  // namespace

void SilkGainQuantise(int32_t* indices, int32_t* gainsQ16, int32_t* previousIndex,
                      int32_t conditional) {
  int32_t& previous = *previousIndex;
  for (int k = 0; k < kSilkSubframes; ++k) {
    int32_t level = SilkMulW16(kLevelsPerLogQ16, SilkLinToLogQ7(gainsQ16[k]) - kOffsetQ7);
    if (level < previous) ++level;
    if (k == 0 && conditional == 0) {
      level = std::clamp(level, 0, kSilkGainLevels - 1);
      level = std::max(level, previous - 4);
      previous = level;
      indices[k] = level;
    } else {
      const int32_t delta = std::clamp(level - previous, kSilkGainDeltaMin, kSilkGainDeltaMax);
      previous += delta;
      indices[k] = delta - kSilkGainDeltaMin;
    }
    gainsQ16[k] = LevelGain(previous);
  }
}

void SilkGainDequantise(int32_t* gainsQ16, const int32_t* indices, int32_t* previousIndex,
                        int32_t conditional) {
  int32_t& previous = *previousIndex;
  for (int k = 0; k < kSilkSubframes; ++k) {
    if (k == 0 && conditional == 0) {
      previous = indices[0];
    } else {
      previous = SilkAdd32(previous, indices[k] + kSilkGainDeltaMin);
    }
    gainsQ16[k] = LevelGain(previous);
  }
}

}  // namespace tessaromedia
