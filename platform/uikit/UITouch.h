#pragma once

#include <memory>
#include <vector>

#include "platform/uikit/CGGeometry.h"

class UIView;
class UIWindow;

enum UITouchPhase {
  UITouchPhaseBegan = 0,
  UITouchPhaseMoved = 1,
  UITouchPhaseStationary = 2,
  UITouchPhaseEnded = 3,
  UITouchPhaseCancelled = 4,
};

// One finger on the screen, as platform::uikit::TestUser makes them. Main thread only.
class UITouch {
 public:
  UITouch(UIView* view, CGPoint locationInWindow, UITouchPhase phase, int64_t tapCount = 1)
      : view_(view),
        location_(locationInWindow),
        previous_(locationInWindow),
        phase_(phase),
        tapCount_(tapCount) {}
  // A moving finger: where it was at the touch event before, in window coordinates.
  UITouch(UIView* view, CGPoint locationInWindow, CGPoint previousInWindow, UITouchPhase phase)
      : view_(view),
        location_(locationInWindow),
        previous_(previousInWindow),
        phase_(phase),
        tapCount_(1) {}

  UIView* view() const { return view_; }
  UIWindow* window() const;
  // In `view`'s coordinates; null gives window coordinates.
  CGPoint locationInView(const UIView* view) const;
  // Where the finger was at the event before (its location for a touch that has not moved).
  CGPoint previousLocationInView(const UIView* view) const;
  UITouchPhase phase() const { return phase_; }
  int64_t tapCount() const { return tapCount_; }

 private:
  UIView* view_;
  CGPoint location_;
  CGPoint previous_;
  UITouchPhase phase_;
  int64_t tapCount_;
};

enum UIEventType { UIEventTypeTouches = 0 };

// The touches of one moment.
class UIEvent {
 public:
  explicit UIEvent(std::vector<std::shared_ptr<UITouch>> touches) : touches_(std::move(touches)) {}
  UIEventType type() const { return UIEventTypeTouches; }
  const std::vector<std::shared_ptr<UITouch>>& allTouches() const { return touches_; }

 private:
  std::vector<std::shared_ptr<UITouch>> touches_;
};
