#include "platform/net/NetworkActivityIndicatorManager.h"

#include <memory>

#include "platform/uikit/UIApplication.h"

namespace platform {

NetworkActivityIndicatorManager& NetworkActivityIndicatorManager::sharedManager() {
  static NetworkActivityIndicatorManager manager;
  return manager;
}

void NetworkActivityIndicatorManager::setEnabled(bool enabled) {
  std::lock_guard<std::mutex> hold(lock_);
  enabled_ = enabled;
  showLocked();
}

bool NetworkActivityIndicatorManager::isEnabled() const {
  std::lock_guard<std::mutex> hold(lock_);
  return enabled_;
}

void NetworkActivityIndicatorManager::incrementActivityCount() {
  std::lock_guard<std::mutex> hold(lock_);
  ++count_;
  showLocked();
}

void NetworkActivityIndicatorManager::decrementActivityCount() {
  std::lock_guard<std::mutex> hold(lock_);
  if (count_ > 0) --count_;
  showLocked();
}

int64_t NetworkActivityIndicatorManager::activityCount() const {
  std::lock_guard<std::mutex> hold(lock_);
  return count_;
}

void NetworkActivityIndicatorManager::resetForTest() {
  std::lock_guard<std::mutex> hold(lock_);
  enabled_ = false;
  count_ = 0;
}

// The application object only records the flag and calls nothing back, so it is set under the
// lock: two threads ending requests cannot leave it showing the older count.
void NetworkActivityIndicatorManager::showLocked() {
  if (!enabled_) return;
  const std::shared_ptr<UIApplication> application = UIApplication::sharedApplication();
  const bool visible = count_ > 0;
  if (application->networkActivityIndicatorVisible != visible) {
    application->networkActivityIndicatorVisible = visible;
  }
}

}  // namespace platform
