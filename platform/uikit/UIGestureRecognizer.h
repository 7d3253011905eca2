#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/uikit/CGGeometry.h"

class UIGestureRecognizer;
class UITouch;
class UIView;

namespace platform::uikit {
class TestUser;
}

enum UIGestureRecognizerState {
  UIGestureRecognizerStatePossible = 0,
  UIGestureRecognizerStateBegan = 1,
  UIGestureRecognizerStateChanged = 2,
  UIGestureRecognizerStateEnded = 3,
  UIGestureRecognizerStateCancelled = 4,
  UIGestureRecognizerStateFailed = 5,
  UIGestureRecognizerStateRecognized = UIGestureRecognizerStateEnded,
};

// Decides whether a recogniser may act. Optional methods.
class UIGestureRecognizerDelegate {
 public:
  virtual ~UIGestureRecognizerDelegate() = default;
  virtual bool gestureRecognizerShouldBegin(UIGestureRecognizer& /*recognizer*/) { return true; }
  virtual bool gestureRecognizerShouldReceiveTouch(UIGestureRecognizer& /*recognizer*/,
                                                   UITouch& /*touch*/) {
    return true;
  }
  virtual bool gestureRecognizerShouldRecognizeSimultaneously(UIGestureRecognizer& /*recognizer*/,
                                                              UIGestureRecognizer& /*other*/) {
    return false;
  }
};

// Turns touches on its view into a gesture and calls its actions on each state it reports
// (a tap reports Ended once; a long press, a pan and a pinch report Began, Changed, Ended).
// Headless, the gestures come from platform::uikit::TestUser, which performs them as a user
// would. Held by its view; create with std::make_shared. Main thread only.
class UIGestureRecognizer {
 public:
  using Action = std::function<void(UIGestureRecognizer& recognizer)>;

  UIGestureRecognizer() = default;
  explicit UIGestureRecognizer(Action action);
  explicit UIGestureRecognizer(std::function<void()> action);
  UIGestureRecognizer(const UIGestureRecognizer&) = delete;
  UIGestureRecognizer& operator=(const UIGestureRecognizer&) = delete;
  virtual ~UIGestureRecognizer() = default;

  void addTarget(Action action);
  void addTarget(std::function<void()> action);
  void removeAllTargets();

  UIGestureRecognizerState state() const { return state_; }
  bool enabled = true;
  bool isEnabled() const { return enabled; }
  bool cancelsTouchesInView = true;
  std::shared_ptr<UIGestureRecognizerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<UIGestureRecognizerDelegate> delegate) {
    delegate_ = std::move(delegate);
  }

  UIView* view() const { return view_; }
  CGPoint locationInView(const UIView* view) const;
  int64_t numberOfTouches() const { return touches_; }
  // This recogniser acts only when `other` did not recognise the same touches.
  void requireGestureRecognizerToFail(const std::shared_ptr<UIGestureRecognizer>& other);
  const std::vector<std::weak_ptr<UIGestureRecognizer>>& requiredToFail() const {
    return requiredToFail_;
  }

  // For UIView.
  void setView(UIView* view) { view_ = view; }

  // For the source of gestures (platform::uikit::TestUser): moves to `state` at the location
  // (window coordinates) and calls the actions.
  void report(UIGestureRecognizerState state, CGPoint locationInWindow);

 private:
  friend class platform::uikit::TestUser;

  UIView* view_ = nullptr;
  std::weak_ptr<UIGestureRecognizerDelegate> delegate_;
  std::vector<Action> actions_;
  std::vector<std::weak_ptr<UIGestureRecognizer>> requiredToFail_;
  UIGestureRecognizerState state_ = UIGestureRecognizerStatePossible;
  CGPoint location_;
  int64_t touches_ = 0;
};

class UITapGestureRecognizer : public UIGestureRecognizer {
 public:
  using UIGestureRecognizer::UIGestureRecognizer;
  // 1 for a tap, 2 for a double tap.
  int64_t numberOfTapsRequired = 1;
  int64_t numberOfTouchesRequired = 1;
};

class UILongPressGestureRecognizer : public UIGestureRecognizer {
 public:
  using UIGestureRecognizer::UIGestureRecognizer;
  double minimumPressDuration = 0.5;
  CGFloat allowableMovement = 10;
  int64_t numberOfTouchesRequired = 1;
};

enum UISwipeGestureRecognizerDirection : unsigned {
  UISwipeGestureRecognizerDirectionRight = 1 << 0,
  UISwipeGestureRecognizerDirectionLeft = 1 << 1,
  UISwipeGestureRecognizerDirectionUp = 1 << 2,
  UISwipeGestureRecognizerDirectionDown = 1 << 3,
};

class UISwipeGestureRecognizer : public UIGestureRecognizer {
 public:
  using UIGestureRecognizer::UIGestureRecognizer;
  // The directions it answers (a mask).
  unsigned direction = UISwipeGestureRecognizerDirectionRight;
  int64_t numberOfTouchesRequired = 1;
};

class UIPanGestureRecognizer : public UIGestureRecognizer {
 public:
  using UIGestureRecognizer::UIGestureRecognizer;
  // The movement since the pan began (or since the last setTranslation), in `view`'s coordinates.
  CGPoint translationInView(const UIView* view) const;
  void setTranslation(CGPoint translation, const UIView* view);
  CGPoint velocityInView(const UIView* /*view*/) const { return velocity_; }

 private:
  friend class platform::uikit::TestUser;
  CGPoint translation_;
  CGPoint velocity_;
};

class UIPinchGestureRecognizer : public UIGestureRecognizer {
 public:
  using UIGestureRecognizer::UIGestureRecognizer;
  // Relative to the distance of the fingers when the pinch began.
  CGFloat scale = 1;
  CGFloat velocity() const { return velocity_; }

 private:
  friend class platform::uikit::TestUser;
  CGFloat velocity_ = 0;
};
