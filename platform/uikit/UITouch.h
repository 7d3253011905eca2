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
      : view_(view), location_(locationInWindow), phase_(phase), tapCount_(tapCount) {}

  UIView* view() const { return view_; }
  UIWindow* window() const;
  // In `view`'s coordinates; null gives window coordinates.
  CGPoint locationInView(const UIView* view) const;
  CGPoint previousLocationInView(const UIView* view) const { return locationInView(view); }
  UITouchPhase phase() const { return phase_; }
  int64_t tapCount() const { return tapCount_; }

 private:
  UIView* view_;
  CGPoint location_;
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
