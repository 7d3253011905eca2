#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/uikit/UIView.h"

class UIActivityIndicatorView;
class UILabel;

namespace platform {
class Timer;
}

enum ProgressHUDMode {
  ProgressHUDModeIndeterminate = 0,  // busy: a spinner with the labels under it
  ProgressHUDModeText = 1,           // text only: the labels alone
};

// The progress indicator overlay: a view covering the view it is shown on (taking its touches)
// with a dark rounded box in the middle holding a spinner, a label and a smaller multi-line
// details label. It hides on request or after a delay on the main run loop's clock; hidden,
// it leaves its superview when `removeFromSuperViewOnHide` is set and runs `completionBlock`.
// Showing and hiding are immediate (the animated flag is kept for the call shapes).
// Main thread only; create with std::make_shared or showHUDAddedTo.
class ProgressHUD : public UIView {
 public:
  static constexpr CGFloat kDefaultMargin = 20;

  // A new overlay added to `view` (covering its bounds) and shown.
  static std::shared_ptr<ProgressHUD> showHUDAddedTo(UIView& view, bool animated);
  // Hides the newest overlay on `view`, leaving it there unless it removes itself on hide; false
  // when there was none.
  static bool hideHUDForView(UIView& view, bool animated);
  // The newest overlay among `view`'s subviews, or null.
  static std::shared_ptr<ProgressHUD> HUDForView(UIView& view);

  ProgressHUD();
  explicit ProgressHUD(CGRect frame);
  ~ProgressHUD() override;

  ProgressHUDMode mode = ProgressHUDModeIndeterminate;
  std::string labelText;
  std::string detailsLabelText;
  // Space between the box's edge and its content.
  CGFloat margin = kDefaultMargin;
  bool removeFromSuperViewOnHide = false;
  std::function<void()> completionBlock;

  void show(bool animated);
  void hide(bool animated);
  // Hides `delay` seconds from now; a later show or hide cancels it.
  void hide(bool animated, double delay);
  bool isShowing() const { return showing_; }

  // The box the labels sit in (this view's coordinates), as laid out last.
  CGRect boxFrame() const { return box_ ? box_->frame() : CGRectZero; }
  std::shared_ptr<UILabel> label() const { return label_; }
  std::shared_ptr<UILabel> detailsLabel() const { return detailsLabel_; }
  std::shared_ptr<UIActivityIndicatorView> indicator() const { return indicator_; }

  // UIView
  void layoutSubviews() override;

 protected:
  // The texts and the mode are plain fields, set after showing too.
  bool alwaysNeedsLayout() const override { return true; }

 private:
  void build();
  void cancelDelayedHide();

  bool showing_ = false;
  std::shared_ptr<UIView> box_;
  std::shared_ptr<UIActivityIndicatorView> indicator_;
  std::shared_ptr<UILabel> label_;
  std::shared_ptr<UILabel> detailsLabel_;
  std::shared_ptr<platform::Timer> hideTimer_;
};
