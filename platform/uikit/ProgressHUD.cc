/*
 * Builds a full-size clear overlay with a centred dark box, and keeps its visibility, spinner and
 * delayed hide in step. Showing and hiding change the state at once, while texts, mode and margin
 * are plain fields that reach the subviews in the next layout pass. That pass measures the
 * content, sizes the box around it and stacks the visible parts from top to bottom. A pending hide
 * is held in one timer, which each show, hide or new delay cancels first.
 */
#include "platform/uikit/ProgressHUD.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/uikit/CALayer.h"
#include "platform/uikit/NSStringDrawing.h"
#include "platform/uikit/UIActivityIndicatorView.h"
#include "platform/uikit/UILabel.h"

namespace {

constexpr CGFloat kBoxAlpha = 0.8;
constexpr CGFloat kBoxCornerRadius = 10;
constexpr CGFloat kLabelFontSize = 16;
constexpr CGFloat kDetailsFontSize = 12;
constexpr CGFloat kPadding = 4;  // between the spinner and the labels
constexpr CGFloat kMinimumBusySide = 80;

// Measures with a practically unlimited height, so only the width limits the text. Rounding up
// keeps the label from being a fraction of a point too small for its own text, which could wrap or
// cut it. Empty text gives zero, which the layout takes as "no label, no padding".
CGSize textSize(const UILabel& label, CGFloat maxWidth) {
  if (label.text().empty()) return CGSizeZero;
  NSTextAttributes attributes;
  attributes.font = label.font;
  CGRect r = NSStringDrawing::boundingRectWithSize(
      label.text(), CGSizeMake(maxWidth, 1e9),
      NSStringDrawing::NSStringDrawingUsesLineFragmentOrigin, attributes);
  return CGSizeMake(std::ceil(r.size.width), std::ceil(r.size.height));
}

}  // namespace

std::shared_ptr<ProgressHUD> ProgressHUD::showHUDAddedTo(UIView& view, bool animated) {
  auto hud = std::make_shared<ProgressHUD>(view.bounds());
  hud->autoresizingMask = UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight;
  view.addSubview(hud);
  hud->show(animated);
  return hud;
}

bool ProgressHUD::hideHUDForView(UIView& view, bool animated) {
  std::shared_ptr<ProgressHUD> hud = HUDForView(view);
  if (!hud) return false;
  hud->hide(animated);
  return true;
}

std::shared_ptr<ProgressHUD> ProgressHUD::HUDForView(UIView& view) {
  const auto& subviews = view.subviews();
  // Later subviews lie on top, so walking backwards finds the newest overlay first. Only the type
  // is tested: a hidden overlay that is still attached is found too.
  for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
    if (auto hud = std::dynamic_pointer_cast<ProgressHUD>(*it)) return hud;
  }
  return nullptr;
}

ProgressHUD::ProgressHUD() : ProgressHUD(CGRectZero) {}

ProgressHUD::ProgressHUD(CGRect frame) : UIView(frame) {
  backgroundColor = UIColor::clearColor();
  hidden = true;
  build();
}

// The timer's block holds only a weak reference, but cancelling also stops a timer that has
// nothing left to hide.
ProgressHUD::~ProgressHUD() { cancelDelayedHide(); }

void ProgressHUD::build() {
  box_ = std::make_shared<UIView>();
  box_->backgroundColor = UIColor::colorWithWhite(0, kBoxAlpha);
  box_->layer().cornerRadius = kBoxCornerRadius;
  box_->setClipsToBounds(true);
  addSubview(box_);
  indicator_ = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyleWhiteLarge);
  box_->addSubview(indicator_);
  label_ = std::make_shared<UILabel>();
  label_->font = UIFont::boldSystemFontOfSize(kLabelFontSize);
  label_->textColor = UIColor::whiteColor();
  label_->textAlignment = NSTextAlignmentCenter;
  box_->addSubview(label_);
  detailsLabel_ = std::make_shared<UILabel>();
  detailsLabel_->font = UIFont::boldSystemFontOfSize(kDetailsFontSize);
  detailsLabel_->textColor = UIColor::whiteColor();
  detailsLabel_->textAlignment = NSTextAlignmentCenter;
  // Zero means no limit on the number of lines.
  detailsLabel_->numberOfLines = 0;
  box_->addSubview(detailsLabel_);
}

void ProgressHUD::show(bool /*animated*/) {
  cancelDelayedHide();
  showing_ = true;
  hidden = false;
  if (mode == ProgressHUDModeIndeterminate) indicator_->startAnimating();
  setNeedsLayout();
}

void ProgressHUD::hide(bool /*animated*/) {
  cancelDelayedHide();
  // A second hide ends here, so the completion block runs once for each showing. The pending timer
  // has already been cancelled by then.
  if (!showing_) return;
  showing_ = false;
  hidden = true;
  indicator_->stopAnimating();
  // Leaving the superview or running the block may drop the last outside reference. This one keeps
  // the object alive until the method returns, since completionBlock is read from it after the
  // removal.
  std::shared_ptr<ProgressHUD> keep = sharedAs<ProgressHUD>();
  if (removeFromSuperViewOnHide) removeFromSuperview();
  if (completionBlock) completionBlock();
}

void ProgressHUD::hide(bool animated, double delay) {
  cancelDelayedHide();
  // Weak, so that a waiting timer does not keep a discarded overlay alive. The overlay must
  // already be owned by a shared_ptr here.
  std::weak_ptr<ProgressHUD> weak = sharedAs<ProgressHUD>();
  hideTimer_ = platform::RunLoop::main().performAfter(platform::durationFromSeconds(delay),
                                                      [weak, animated] {
                                                        if (auto hud = weak.lock()) {
                                                          // Forgets the timer that is firing before hide()
                                                          // runs, so that its cancel step finds nothing to
                                                          // invalidate.
                                                          hud->hideTimer_.reset();
                                                          hud->hide(animated);
                                                        }
                                                      });
}

void ProgressHUD::cancelDelayedHide() {
  if (hideTimer_) hideTimer_->invalidate();
  hideTimer_.reset();
}

void ProgressHUD::layoutSubviews() {
  UIView::layoutSubviews();
  label_->setText(labelText);
  detailsLabel_->setText(detailsLabelText);
  const CGSize size = bounds().size;
  // Two margins lie inside the box and two are left outside it: a 320-point view with a margin of
  // 20 gives text up to 240 points wide in a box of at most 280.
  const CGFloat maxWidth = std::max<CGFloat>(0, size.width - 4 * margin);
  const bool busy = mode == ProgressHUDModeIndeterminate;
  // The mode may have changed since show(), so the spinner is started or stopped again from the
  // current fields.
  if (busy && showing_) {
    indicator_->startAnimating();
  } else {
    indicator_->stopAnimating();
  }
  indicator_->hidden = !busy;
  const CGSize spinner = busy ? indicator_->sizeThatFits(CGSizeZero) : CGSizeZero;
  const CGSize labelSize = textSize(*label_, maxWidth);
  const CGSize detailsSize = textSize(*detailsLabel_, maxWidth);

  CGFloat contentWidth = std::max({spinner.width, labelSize.width, detailsSize.width});
  CGFloat contentHeight = spinner.height;
  // Padding is added only between parts that exist. Without a spinner, a label 20 high and details
  // 15 high make 20 + 4 + 15 = 39, and an empty label leaves no gap.
  for (CGFloat h : {labelSize.height, detailsSize.height}) {
    if (h <= 0) continue;
    if (contentHeight > 0) contentHeight += kPadding;
    contentHeight += h;
  }
  CGSize boxSize = CGSizeMake(contentWidth + 2 * margin, contentHeight + 2 * margin);
  if (busy) {
    boxSize.width = std::max(boxSize.width, kMinimumBusySide);
    boxSize.height = std::max(boxSize.height, kMinimumBusySide);
    // Comes after both minimums, so the busy box is at least as wide as its final height.
    boxSize.width = std::max(boxSize.width, boxSize.height);
  }
  box_->setFrame(CGRectMake(std::round((size.width - boxSize.width) / 2),
                            std::round((size.height - boxSize.height) / 2), boxSize.width,
                            boxSize.height));

  // Equals the margin unless the minimum side enlarged the box: content 37 high with margins of 20
  // makes 77, raised to 80, so it starts at 21.5.
  CGFloat y = (boxSize.height - contentHeight) / 2;
  if (busy) {
    indicator_->setFrame(
        CGRectMake((boxSize.width - spinner.width) / 2, y, spinner.width, spinner.height));
    y += spinner.height + kPadding;
  }
  label_->setFrame(
      CGRectMake((boxSize.width - labelSize.width) / 2, y, labelSize.width, labelSize.height));
  // An empty label does not move y, so the details take its place.
  if (labelSize.height > 0) y += labelSize.height + kPadding;
  detailsLabel_->setFrame(CGRectMake((boxSize.width - detailsSize.width) / 2, y, detailsSize.width,
                                     detailsSize.height));
}
