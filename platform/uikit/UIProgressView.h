#pragma once

#include "platform/uikit/UIView.h"

enum UIProgressViewStyle { UIProgressViewStyleDefault = 0, UIProgressViewStyleBar = 1 };

// A bar filled from the left by `progress` (0 to 1), 2 points high. Main thread only.
class UIProgressView : public UIView {
 public:
  UIProgressView();
  explicit UIProgressView(CGRect frame);
  explicit UIProgressView(UIProgressViewStyle style);

  float progress() const { return progress_; }
  // Clamped to [0, 1].
  void setProgress(float progress, bool animated = false);
  UIProgressViewStyle progressViewStyle = UIProgressViewStyleDefault;
  std::optional<UIColor> progressTintColor;
  std::optional<UIColor> trackTintColor;

  // UIView
  CGSize sizeThatFits(CGSize size) const override;
  void drawRect(CGRect rect) override;

 private:
  float progress_ = 0;
};
