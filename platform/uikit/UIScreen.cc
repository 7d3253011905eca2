/*
 * Holds the size and scale of one shared screen and derives the area below the status bar from
 * them.
 */
#include "platform/uikit/UIScreen.h"

#include "platform/uikit/CADisplayLink.h"

namespace {
constexpr CGFloat kStatusBarHeight = 20;
}

std::shared_ptr<UIScreen> UIScreen::mainScreen() {
  static std::shared_ptr<UIScreen> screen = std::make_shared<UIScreen>();
  return screen;
}

CGRect UIScreen::applicationFrame() const {
  // The default 375 x 667 screen gives y 20 and height 647.
  return CGRectMake(0, kStatusBarHeight, bounds_.size.width,
                    bounds_.size.height - kStatusBarHeight);
}

void UIScreen::setBounds(CGSize size) { bounds_ = CGRectMake(0, 0, size.width, size.height); }

void UIScreen::setScale(CGFloat scale) {
  // Zero and negative scales are ignored, leaving the previous one.
  if (scale > 0) scale_ = scale;
}

std::shared_ptr<CADisplayLink> UIScreen::displayLinkWithTarget(
    std::function<void(CADisplayLink& link)> action) {
  return std::make_shared<CADisplayLink>(std::move(action));
}
