#pragma once

#include <cstdint>
#include <optional>

// The client-side rate limit of the service manager's request thread. A request that comes more
// than kWindowSeconds after the current window opened opens a new window and passes uncounted;
// within a window kRequestsAfterOpening more pass, so kRequestsPerWindow pass in all, and every
// further one is refused until a new window opens. Servers count a window from its first request,
// so the window restarts there, not on a fixed grid. Request thread only.
class RequestRateLimit {
 public:
  static constexpr int64_t kWindowSeconds = 60;
  static constexpr int kRequestsAfterOpening = 300;
  static constexpr int kRequestsPerWindow = kRequestsAfterOpening + 1;

  // Whether a request at `now` (monotonic seconds) may pass; counts it when it does.
  bool admit(int64_t now);

 private:
  int count_ = 0;
  std::optional<int64_t> windowStart_;  // none before the first request
};
