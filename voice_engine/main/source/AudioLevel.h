#pragma once

#include <atomic>
#include <cstdint>

namespace tessaromedia {

class AudioFrame;

namespace voe {

// The speech level of a stream of frames, as a step 0..9 and as a peak 0..32767, updated every
// 11th frame from the largest sample seen since the last update, which then decays by a factor
// of 4. One audio thread computes; API threads read and clear; every field is atomic.
class AudioLevel {
 public:
  AudioLevel() = default;
  virtual ~AudioLevel() = default;

  void ComputeLevel(const AudioFrame& audioFrame);
  int8_t Level() const;
  int16_t LevelFullRange() const;
  void Clear();

  AudioLevel(const AudioLevel&) = delete;
  AudioLevel& operator=(const AudioLevel&) = delete;

 private:
  std::atomic<int16_t> absMax_{0};
  std::atomic<int16_t> count_{0};
  std::atomic<int8_t> currentLevel_{0};
  std::atomic<int16_t> currentLevelFullRange_{0};
};

}  // namespace voe
}  // namespace tessaromedia
