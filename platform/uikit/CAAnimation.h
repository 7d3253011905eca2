#pragma once

#include <any>
#include <limits>
#include <memory>
#include <string>
#include <vector>

class CAAnimation;

// Told when a layer animation starts and stops. Optional methods.
class CAAnimationDelegate {
 public:
  virtual ~CAAnimationDelegate() = default;
  virtual void animationDidStart(CAAnimation& /*animation*/) {}
  virtual void animationDidStop(CAAnimation& /*animation*/, bool /*finished*/) {}
};

// A layer animation. Headless, nothing moves on screen: added to a layer it counts as running
// until the next pass of the main run loop, which tells the delegate that it started and
// finished (an animation that repeats forever runs until it is removed, which stops it
// unfinished). Main thread only.
class CAAnimation {
 public:
  virtual ~CAAnimation() = default;

  double duration = 0.25;
  double beginTime = 0;
  // std::numeric_limits<float>::infinity() (the platform's HUGE_VALF) repeats forever.
  float repeatCount = 0;
  bool autoreverses = false;
  bool removedOnCompletion = true;
  std::string fillMode = "removed";
  std::string timingFunction;
  std::shared_ptr<CAAnimationDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<CAAnimationDelegate> delegate) { delegate_ = std::move(delegate); }

  bool repeatsForever() const {
    return repeatCount == std::numeric_limits<float>::infinity();
  }

 private:
  std::weak_ptr<CAAnimationDelegate> delegate_;
};

// Animates one property from one value to another ("opacity", "transform.rotation.z",
// "position", ...). Values are kept as given.
class CABasicAnimation : public CAAnimation {
 public:
  static std::shared_ptr<CABasicAnimation> animationWithKeyPath(std::string keyPath);

  std::string keyPath;
  std::any fromValue;
  std::any toValue;
  std::any byValue;
};

// Animates one property through a list of values.
class CAKeyframeAnimation : public CAAnimation {
 public:
  static std::shared_ptr<CAKeyframeAnimation> animationWithKeyPath(std::string keyPath);

  std::string keyPath;
  std::vector<std::any> values;
  std::vector<double> keyTimes;
};

// A transition of a layer's content: type "fade", "push", "moveIn", "reveal", "rippleEffect",
// ...; subtype "fromTop", "fromBottom", "fromLeft", "fromRight" or empty.
class CATransition : public CAAnimation {
 public:
  static std::shared_ptr<CATransition> animation();

  std::string type = "fade";
  std::string subtype;
};

// Runs several animations together.
class CAAnimationGroup : public CAAnimation {
 public:
  static std::shared_ptr<CAAnimationGroup> animation();

  std::vector<std::shared_ptr<CAAnimation>> animations;
};

inline constexpr const char* kCATransitionFade = "fade";
inline constexpr const char* kCATransitionMoveIn = "moveIn";
inline constexpr const char* kCATransitionPush = "push";
inline constexpr const char* kCATransitionReveal = "reveal";
inline constexpr const char* kCATransitionFromRight = "fromRight";
inline constexpr const char* kCATransitionFromLeft = "fromLeft";
inline constexpr const char* kCATransitionFromTop = "fromTop";
inline constexpr const char* kCATransitionFromBottom = "fromBottom";
inline constexpr const char* kCAFillModeForwards = "forwards";
inline constexpr const char* kCAFillModeRemoved = "removed";
