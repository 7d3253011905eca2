#pragma once

#include <memory>

#include "platform/uikit/UIView.h"

namespace platform {
class Timer;
}

// A round gauge of the user small card: a circle filled from the bottom up to `value` by water
// whose sine-shaped surface moves. Added to a superview it starts a repeating 0.02-second timer
// on the main run loop that advances the wave's phase `t` by 2π/100 and redraws (a wave period
// takes 2 seconds); `stopTimer` ends it. PraiseView, likedView and CommentView differ only in
// colour, amplitude and phase offset. Main thread only; create with std::make_shared.
class WaveGaugeView : public UIView {
 public:
  static constexpr double kTickSeconds = 0.02;
  static constexpr int kStepsPerPeriod = 100;

  WaveGaugeView(CGRect frame, UIColor waveColor, double amplitude, double phaseOffset);
  ~WaveGaugeView() override;

  double value = 0;  // fill level, 0 to 1
  double t = 0;      // the wave's phase
  std::shared_ptr<platform::Timer> timer;

  // One step of the wave: the timer's action.
  void change();
  // Invalidates the timer and drops it.
  void stopTimer();

  UIColor waveColor() const { return waveColor_; }
  double amplitude() const { return amplitude_; }
  double phaseOffset() const { return phaseOffset_; }

  // UIView
  void didMoveToSuperview() override;
  void drawRect(CGRect rect) override;

 private:
  UIColor waveColor_;
  double amplitude_;
  double phaseOffset_;
};
