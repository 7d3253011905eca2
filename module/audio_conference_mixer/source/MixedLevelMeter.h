#pragma once

#include <cstdint>

namespace tessaromedia {

// Turns the peak of the mixed audio into a level from 0 to 9, recomputed on every 11th block
// from the peak of those blocks and half the previous peak. Used under the mixer's process lock.
class MixedLevelMeter {
 public:
  void MeasureLevel(const int16_t* samples, uint32_t count);
  int32_t Level() const { return currentLevel_; }

 private:
  int32_t absMax_ = 0;
  int32_t count_ = 0;
  int32_t currentLevel_ = 0;
};

}  // namespace tessaromedia
