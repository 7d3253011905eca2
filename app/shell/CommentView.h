#pragma once

#include "app/shell/Helper.h"
#include "app/shell/WaveGaugeView.h"

// The small card's gauge of comments written: colour "80D8FF", amplitude 2.5 points, phase
// offset -10.
class CommentView : public WaveGaugeView {
 public:
  static constexpr const char* kColor = "80D8FF";
  static constexpr double kAmplitude = 2.5;
  static constexpr double kPhaseOffset = -10;

  explicit CommentView(CGRect frame)
      : WaveGaugeView(frame, Helper::colorWithHexString(kColor, 1), kAmplitude, kPhaseOffset) {}
};
