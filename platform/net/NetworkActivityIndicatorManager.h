#pragma once

#include <cstdint>
#include <mutex>

namespace platform {

// Drives the status bar's network-activity indicator from the application's requests: every
// HTTPClient counts its requests in here from start to end (answered, failed, cancelled or
// dropped with the client), and while the manager is enabled the application's indicator
// (UIApplication::networkActivityIndicatorVisible) is shown exactly while the count is above 0.
// Disabled, as it starts, it counts but leaves the indicator alone.
//
// Any thread; the indicator changes on the thread that starts or ends a request, which is the
// main thread wherever HTTPClient delivers there (the application).
class NetworkActivityIndicatorManager {
 public:
  static NetworkActivityIndicatorManager& sharedManager();

  NetworkActivityIndicatorManager(const NetworkActivityIndicatorManager&) = delete;
  NetworkActivityIndicatorManager& operator=(const NetworkActivityIndicatorManager&) = delete;

  // Enabling shows the indicator at once when requests run; disabling leaves it as it is.
  void setEnabled(bool enabled);
  bool isEnabled() const;

  void incrementActivityCount();
  // Never below 0.
  void decrementActivityCount();
  int64_t activityCount() const;

  // Tests: disabled with a count of 0, as at start. A test's request whose answer never reached
  // the main run loop (the loop was reset before) is counted no more.
  void resetForTest();

 private:
  NetworkActivityIndicatorManager() = default;
  // Sets the indicator when enabled and its state differs; called with lock_ held.
  void showLocked();

  mutable std::mutex lock_;
  bool enabled_ = false;  // Guarded by lock_.
  int64_t count_ = 0;     // Guarded by lock_.
};

}  // namespace platform
