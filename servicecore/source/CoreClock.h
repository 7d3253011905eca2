#pragma once

#include <cstdint>

// The engine core's clock: everything in the core that times out, spaces or schedules reads the
// time here, so that tests can drive it (ManualCoreClock). Any thread.
class CoreClock {
 public:
  virtual ~CoreClock() = default;

  // Wall-clock milliseconds since 1970.
  virtual int64_t nowMilliseconds() = 0;
  // Blocks the calling thread for `seconds` (a manual clock moves itself forward instead).
  virtual void sleepSeconds(int seconds) = 0;

  // Seconds since 1970, as the server and the pending requests count them.
  int64_t now() { return nowMilliseconds() / 1000; }

  // The system's wall clock.
  static CoreClock& system();
};
