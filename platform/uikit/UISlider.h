#pragma once

#include "platform/uikit/UIControl.h"

// A value between a minimum and a maximum chosen by a thumb on a track. A tap on the track (or
// platform::uikit::TestUser::slide) moves the value there and sends value-changed; setting the
// value from the program sends nothing. Main thread only.
class UISlider : public UIControl {
 public:
  using UIControl::UIControl;

  float value() const { return value_; }
  // Clamped to [minimumValue, maximumValue].
  void setValue(float value, bool animated = false);
  float minimumValue = 0;
  float maximumValue = 1;
  bool continuous = true;
  std::optional<UIColor> minimumTrackTintColor;
  std::optional<UIColor> maximumTrackTintColor;
  std::optional<UIColor> thumbTintColor;

  // UIControl
  void tapped(CGPoint location) override;
  // UIView
  CGSize sizeThatFits(CGSize size) const override;
  void drawRect(CGRect rect) override;

 private:
  float value_ = 0;
};
