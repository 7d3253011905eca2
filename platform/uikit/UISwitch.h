#pragma once

#include "platform/uikit/UIControl.h"

// An on/off switch, 51 x 31 points. A tap flips it and sends value-changed; setting `on` from
// the program sends nothing. Main thread only.
class UISwitch : public UIControl {
 public:
  static constexpr CGFloat kWidth = 51;
  static constexpr CGFloat kHeight = 31;

  UISwitch();
  explicit UISwitch(CGRect frame);

  bool isOn() const { return on_; }
  void setOn(bool on, bool animated = false);
  std::optional<UIColor> onTintColor;
  std::optional<UIColor> thumbTintColor;

  // UIControl
  void tapped(CGPoint location) override;
  // UIView
  void setFrame(CGRect frame) override;
  CGSize sizeThatFits(CGSize size) const override;
  void drawRect(CGRect rect) override;

 private:
  bool on_ = false;
};
