#pragma once

#include "app/shell/Helper.h"
#include "app/shell/WaveGaugeView.h"

// The small card's gauge of likes given: colour "FF8F8F", amplitude 2 points, phase
// offset 0.
class PraiseView : public WaveGaugeView {
 public:
  static constexpr const char* kColor = "FF8F8F";
  static constexpr double kAmplitude = 2;
  static constexpr double kPhaseOffset = 0;

  explicit PraiseView(CGRect frame)
      : WaveGaugeView(frame, Helper::colorWithHexString(kColor, 1), kAmplitude, kPhaseOffset) {}
};
