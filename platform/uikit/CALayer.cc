/*
 * Keeps a layer's list of running animations and tells their delegates about starts and stops.
 * Adding an animation posts a task to the main run loop, and finish later looks the entry up by
 * serial number, so one that was removed or replaced meanwhile is skipped. Entries that are taken
 * out early leave the list first and are then reported as unfinished.
 */
#include "platform/uikit/CALayer.h"

#include <algorithm>

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/CAAnimation.h"
#include "platform/uikit/internal/ViewRenderer.h"

// Posted tasks reach the layer through this shared cell, so clearing it turns those still queued
// into no-ops.
CALayer::~CALayer() { *alive_ = nullptr; }

void CALayer::addAnimation(std::shared_ptr<CAAnimation> animation, const std::string& key) {
  if (!animation) return;
  std::vector<Running> replaced;
  // An empty key replaces nothing, so several unnamed animations can run side by side.
  if (!key.empty()) {
    auto same = std::stable_partition(running_.begin(), running_.end(),
                                      [&](const Running& r) { return r.key != key; });
    replaced.assign(same, running_.end());
    running_.erase(same, running_.end());
  }
  uint64_t serial = nextSerial_++;
  running_.push_back(Running{key, animation, serial});
  // Called after the new entry is in place, so a delegate that looks up the key finds the new
  // animation.
  stopUnfinished(std::move(replaced));
  std::weak_ptr<CALayer*> alive = alive_;
  platform::RunLoop::main().post([alive, serial] {
    if (auto layer = alive.lock(); layer && *layer) (*layer)->finish(serial);
  });
}

void CALayer::finish(uint64_t serial) {
  auto it = std::find_if(running_.begin(), running_.end(),
                         [&](const Running& r) { return r.serial == serial; });
  if (it == running_.end()) return;
  // Its own reference keeps the animation alive once the list entry is erased.
  std::shared_ptr<CAAnimation> animation = it->animation;
  auto delegate = animation->delegate();
  if (delegate) delegate->animationDidStart(*animation);
  // Stays in the list with no stop reported; removing or replacing it does that later.
  if (animation->repeatsForever()) return;
  if (animation->removedOnCompletion) {
    running_.erase(std::find_if(running_.begin(), running_.end(),
                                [&](const Running& r) { return r.serial == serial; }));
  }
  if (delegate) delegate->animationDidStop(*animation, /*finished=*/true);
}

void CALayer::stopUnfinished(std::vector<Running> stopped) {
  for (Running& r : stopped) {
    if (auto delegate = r.animation->delegate()) {
      delegate->animationDidStop(*r.animation, /*finished=*/false);
    }
  }
}

std::shared_ptr<CAAnimation> CALayer::animationForKey(const std::string& key) const {
  for (const Running& r : running_) {
    if (r.key == key) return r.animation;
  }
  return nullptr;
}

std::vector<std::string> CALayer::animationKeys() const {
  std::vector<std::string> keys;
  for (const Running& r : running_) {
    if (!r.key.empty()) keys.push_back(r.key);
  }
  return keys;
}

void CALayer::removeAnimationForKey(const std::string& key) {
  auto same = std::stable_partition(running_.begin(), running_.end(),
                                    [&](const Running& r) { return r.key != key; });
  std::vector<Running> removed(same, running_.end());
  running_.erase(same, running_.end());
  stopUnfinished(std::move(removed));
}

void CALayer::removeAllAnimations() {
  // The list is emptied before any delegate is called, so an animation added from a callback is
  // kept.
  std::vector<Running> removed = std::move(running_);
  running_.clear();
  stopUnfinished(std::move(removed));
}

void CALayer::renderInContext(CGContextRef context) {
  if (view_ && context) platform::uikit::renderView(*view_, context);
}
