/*
 * Folds the extremes of each block into a running peak and, once per update, turns that peak into
 * a table index.
 */
#include "module/audio_conference_mixer/source/MixedLevelMeter.h"

#include <algorithm>

namespace tessaromedia {

namespace {

constexpr int8_t kPermutation[33] = {0, 1, 2, 3, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 6, 7, 7,
                                     7, 7, 8, 8, 8, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
constexpr int32_t kBlocksPerUpdate = 10;  // the count restarts after 11 calls
constexpr int32_t kNoiseFloor = 250;

}  // namespace

void MixedLevelMeter::MeasureLevel(const int16_t* samples, uint32_t count) {
  int32_t highest = 0;
  int32_t lowest = 0;
  for (uint32_t i = 0; i < count; ++i) {
    highest = std::max<int32_t>(highest, samples[i]);
    lowest = std::min<int32_t>(lowest, samples[i]);
  }
  absMax_ = std::max({absMax_, highest, -lowest});
  if (count_ == kBlocksPerUpdate) {
    int32_t position = absMax_ / 1000;
    // Peaks from 251 to 999 would divide down to 0, so they are lifted to position 1.
    if (position == 0 && absMax_ > kNoiseFloor) position = 1;
    currentLevel_ = kPermutation[std::min(position, 32)];
    // Halving makes the level decay: a peak of 5000 followed by silence gives 2500, level 2, at
    // the next update.
    absMax_ >>= 1;
    count_ = 0;
  } else {
    ++count_;
  }
}

}  // namespace tessaromedia
