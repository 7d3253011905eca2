#pragma once

#include <cstdint>

namespace tessaromedia {

// Comfort noise for the mobile echo canceller: learns the level of the capture's background
// (the quietest stretches of the last 1.5 s, before echo suppression) and, after suppression,
// tops up every frame that fell below that level with white noise, so that suppressed echo
// leaves the background a listener expects instead of a hole. One capture channel; not locked.
class ComfortNoise {
 public:
  void Reset();
  // One 10 ms frame before suppression.
  void Measure(const int16_t* samples, int count);
  // The same frame after suppression; `backgroundGain` is the power factor the noise
  // suppressor applies to the background (1 when it is off).
  void Fill(int16_t* samples, int count, double backgroundGain);

 private:
  static constexpr int kWindows = 3;
  static constexpr int kFramesPerWindow = 50;

  double Background() const;

  double windowMinimum_[kWindows] = {};  // mean square, per 0.5 s window
  int framesInWindow_ = 0;
  int window_ = 0;
  bool known_ = false;
  uint32_t seed_ = 0x2545F491u;
};

}  // namespace tessaromedia
