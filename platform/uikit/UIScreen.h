#pragma once

#include <functional>
#include <memory>

#include "platform/uikit/CGGeometry.h"

class CADisplayLink;

// The phone's screen: 375 x 667 points at scale 2 unless a test or the program sets another
// size. Screens scale their layout by bounds().size.width / 375. Main thread only.
class UIScreen {
 public:
  static std::shared_ptr<UIScreen> mainScreen();

  CGRect bounds() const { return bounds_; }
  CGFloat scale() const { return scale_; }
  // The bounds less the 20-point status bar.
  CGRect applicationFrame() const;

  // A display link of this screen calling `action` (the target's selector) at its refreshes once
  // added to a run loop.
  std::shared_ptr<CADisplayLink> displayLinkWithTarget(
      std::function<void(CADisplayLink& link)> action);

  // For tests and the program: another screen size (points) and scale.
  void setBounds(CGSize size);
  void setScale(CGFloat scale);

 private:
  CGRect bounds_ = CGRectMake(0, 0, 375, 667);
  CGFloat scale_ = 2;
};
