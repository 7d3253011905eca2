#pragma once

#include "platform/uikit/UIView.h"

enum UIActivityIndicatorViewStyle {
  UIActivityIndicatorViewStyleWhiteLarge = 0,
  UIActivityIndicatorViewStyleWhite = 1,
  UIActivityIndicatorViewStyleGray = 2,
};

// The spinner: 20 points (37 for the large style), shown while animating; with
// `hidesWhenStopped` it hides when stopped. Headless it does not turn; it draws its spokes.
// Main thread only.
class UIActivityIndicatorView : public UIView {
 public:
  UIActivityIndicatorView();
  explicit UIActivityIndicatorView(CGRect frame);
  explicit UIActivityIndicatorView(UIActivityIndicatorViewStyle style);

  UIActivityIndicatorViewStyle activityIndicatorViewStyle() const { return style_; }
  void setActivityIndicatorViewStyle(UIActivityIndicatorViewStyle style);
  bool hidesWhenStopped = true;
  std::optional<UIColor> color;

  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }

  // UIView
  CGSize sizeThatFits(CGSize size) const override;
  void drawRect(CGRect rect) override;

 private:
  UIActivityIndicatorViewStyle style_ = UIActivityIndicatorViewStyleWhite;
  bool animating_ = false;
};
