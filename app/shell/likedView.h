#pragma once

#include "app/shell/Helper.h"
#include "app/shell/WaveGaugeView.h"

// The small card's gauge of likes received: colour "FFE484", amplitude 2.3 points, phase
// offset 10.
class likedView : public WaveGaugeView {
 public:
  static constexpr const char* kColor = "FFE484";
  static constexpr double kAmplitude = 2.3;
  static constexpr double kPhaseOffset = 10;

  explicit likedView(CGRect frame)
      : WaveGaugeView(frame, Helper::colorWithHexString(kColor, 1), kAmplitude, kPhaseOffset) {}
};
