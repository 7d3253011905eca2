/*
 * Folds the largest absolute sample of each frame into a running peak and, at each update,
 * publishes that peak and a coarse step looked up from it, which the getters return as stored.
 */
#include "voice_engine/main/source/AudioLevel.h"

#include <algorithm>
#include <cstdlib>

#include "module/interface/AudioFrame.h"

namespace tessaromedia::voe {

namespace {

// Level step by peak / 1000.
constexpr int8_t kPermutation[33] = {0, 1, 2, 3, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 6, 7, 7,
                                     7, 7, 8, 8, 8, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
constexpr int16_t kUpdateFrames = 10;

}  // namespace

void AudioLevel::ComputeLevel(const AudioFrame& audioFrame) {
  const int count = audioFrame.samples_per_channel_ * audioFrame.num_channels_;
  int32_t peak = -1;
  for (int i = 0; i < count && i < AudioFrame::kMaxDataSizeSamples; ++i) {
    peak = std::max(peak, std::abs(static_cast<int32_t>(audioFrame.data_[i])));
  }
  // The absolute value of -32768 is 32768, which does not fit int16_t; the cap also keeps peak /
  // 1000 within the table's last index, 32.
  if (peak > 32767) peak = 32767;
  if (peak > absMax_) absMax_ = static_cast<int16_t>(peak);

  if (count_++ == kUpdateFrames) {
    const int16_t absMax = absMax_;
    currentLevelFullRange_ = absMax;
    count_ = 0;
    // A peak of 20000 gives position 20 and step 8, and leaves 5000 to start the next round.
    int32_t position = absMax / 1000;
    if (position == 0 && absMax > 250) position = 1;
    currentLevel_ = kPermutation[position];
    absMax_ = static_cast<int16_t>(absMax >> 2);
  }
}

int8_t AudioLevel::Level() const { return currentLevel_; }

int16_t AudioLevel::LevelFullRange() const { return currentLevelFullRange_; }

void AudioLevel::Clear() {
  absMax_ = 0;
  count_ = 0;
  currentLevel_ = 0;
  currentLevelFullRange_ = 0;
}

}  // namespace tessaromedia::voe
