#pragma once

#include <cstdint>

#include "servicecore/source/WakeupPipes.h"

// Where the core's threads sleep and how they are woken: in production the engine's wake-up
// pipes (WakeupPipes.h); in tests a manual clock's waits (ManualCoreClock). Any thread.
class CoreWaits {
 public:
  virtual ~CoreWaits() = default;

  // Sleeps until `which` is woken or `seconds` have passed. 1 woken, 0 time-out, negative when
  // the wait failed (the caller then backs off).
  virtual int wait(WakeupPipe which, long seconds) = 0;
  // The same to the millisecond (the call thread sleeps until its next timer is due). The default
  // rounds up to whole seconds.
  virtual int waitMilliseconds(WakeupPipe which, int64_t milliseconds);
  // Wakes the sleeper of `which`; a wake while it is busy ends its next wait at once.
  virtual int wake(WakeupPipe which) = 0;

  // The engine's wake-up pipes, opened and closed by the TCP transport.
  static CoreWaits& pipes();
};
