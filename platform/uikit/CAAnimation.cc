/*
 * Makes animations as shared objects, the form in which layers hold them; the makers that take a
 * key path store it and leave the other fields at their defaults for the caller to set.
 */
#include "platform/uikit/CAAnimation.h"

std::shared_ptr<CABasicAnimation> CABasicAnimation::animationWithKeyPath(std::string keyPath) {
  auto animation = std::make_shared<CABasicAnimation>();
  animation->keyPath = std::move(keyPath);
  return animation;
}

std::shared_ptr<CAKeyframeAnimation> CAKeyframeAnimation::animationWithKeyPath(
    std::string keyPath) {
  auto animation = std::make_shared<CAKeyframeAnimation>();
  animation->keyPath = std::move(keyPath);
  return animation;
}

std::shared_ptr<CATransition> CATransition::animation() {
  return std::make_shared<CATransition>();
}

std::shared_ptr<CAAnimationGroup> CAAnimationGroup::animation() {
  return std::make_shared<CAAnimationGroup>();
}
