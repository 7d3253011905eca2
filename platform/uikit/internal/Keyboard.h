#pragma once

#include "platform/uikit/CGGeometry.h"

class UIView;

namespace platform::uikit {

// The on-screen keyboard's state and its notifications. A text input calls `inputBegan` after
// it became first responder and `inputEnded` after it resigned; switching from one input to
// another keeps the keyboard up. Main thread only.
class Keyboard {
 public:
  static constexpr CGFloat kHeight = 216;
  static constexpr double kAnimationDuration = 0.25;

  // `inputView` (may be null) replaces the keys; its height is the keyboard's.
  static void inputBegan(const UIView* inputView);
  static void inputEnded();
  static bool isVisible();
  // The frame on screen while visible.
  static CGRect frame();

  // While a switch runs, an input that resigns leaves the keyboard up for the next one.
  class Switch {
   public:
    Switch();
    ~Switch();
    Switch(const Switch&) = delete;
    Switch& operator=(const Switch&) = delete;
  };
};

}  // namespace platform::uikit
