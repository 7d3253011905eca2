#pragma once

#include <cstdint>

// The engine core's clock: everything in the core that times out, spaces or schedules reads the
// time here, so that tests can drive it (ManualCoreClock). Any thread.
//
// Two clocks: the wall clock, which its owner may set forward or back at any moment, is only for
// times that are shown or sent (dates, signatures, call ids); durations, time-outs and timers
// read the monotonic clock, which never steps.
class CoreClock {
 public:
  virtual ~CoreClock() = default;

  // Wall-clock milliseconds since 1970.
  virtual int64_t nowMilliseconds() = 0;
  // Monotonic milliseconds from an arbitrary origin (possibly 0 at the start): only differences
  // of two readings mean anything.
  virtual int64_t monotonicMilliseconds() = 0;
  // Blocks the calling thread for `seconds` (a manual clock moves itself forward instead).
  virtual void sleepSeconds(int seconds) = 0;

  // Wall-clock seconds since 1970, as the server counts them.
  int64_t now() { return nowMilliseconds() / 1000; }
  // Monotonic seconds, for durations counted in whole seconds.
  int64_t monotonicSeconds() { return monotonicMilliseconds() / 1000; }

  // The system's clocks.
  static CoreClock& system();
};
