#pragma once

#include "platform/uikit/UIView.h"

// The circular progress view: a ring whose arc, drawn clockwise from the top, shows `progress`
// (0 to 1) over a track of the whole ring. Main thread only.
class CircularProgressView : public UIView {
 public:
  static constexpr CGFloat kDefaultLineWidth = 4;

  CircularProgressView();
  explicit CircularProgressView(CGRect frame);

  CGFloat progress() const { return progress_; }
  // Clamped to [0, 1]; redraws.
  void setProgress(CGFloat progress, bool animated = false);
  UIColor trackTintColor = UIColor::colorWithWhite(0.9, 1);
  UIColor progressTintColor = UIColor(0, 122 / 255.0, 1, 1);
  CGFloat lineWidth = kDefaultLineWidth;

  // UIView
  void drawRect(CGRect rect) override;

 private:
  CGFloat progress_ = 0;
};
