#pragma once

#include <memory>

class UIViewController;

// A call screen as seen by the code that presents the next call's screen. A screen whose call is
// over stays up a moment to say so before it closes itself; meanwhile the screen beneath it
// presents nothing, so the next call's screen would not be shown and that call could be neither
// answered nor followed. Such a screen gives way at once.
//
// Main thread only.
class CallScreen {
 public:
  virtual ~CallScreen() = default;

  // True once the screen's call ended, failed or was hung up here: the screen only waits to close.
  virtual bool callOver() const = 0;
  // Does at once what the screen still had to do for its call (a hang-up's release), then closes.
  virtual void closeNow() = 0;

  // Presents `screen` from `presenter` (animated), after closing a call screen presented there
  // whose call is over. False when the screen could not be shown: something else is presented.
  static bool present(UIViewController& presenter, const std::shared_ptr<UIViewController>& screen);
};
