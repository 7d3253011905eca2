#pragma once

#include <cstdint>

namespace tessaromedia {

enum EventWaitResult { kWaitSignaled = 1, kWaitError = 2, kWaitTimeout = 3 };

// A wait limit meaning "no limit".
constexpr uint32_t kWaitForever = 0xFFFFFFFF;

// An auto-reset event: Set releases the waiters present, or the next single Wait when nobody
// waits; every completed Wait leaves the event reset. It can also drive itself from a private
// timer thread, "Tessaro_event_timer_thread", once after a delay or periodically.
// Set, Reset and Wait: any thread. StartTimer and StopTimer: the owner's thread.
// The caller owns the event and deletes it through this interface; deleting it stops and joins
// its timer thread first.
class EventWrapper {
 public:
  // A new event in the reset state, or null when the system refuses its mutex or condition.
  static EventWrapper* Create();

  virtual ~EventWrapper() = default;

  // Sets the event and wakes every waiter; false only when its mutex cannot be taken.
  virtual bool Set() = 0;
  // Resets the event; false only when its mutex cannot be taken.
  virtual bool Reset() = 0;
  // Waits until the event is set or `maxTime` ms passed (kWaitForever: no limit). Answers
  // kWaitSignaled (also when it was already set), kWaitTimeout, or kWaitError.
  virtual EventWaitResult Wait(uint32_t maxTime) = 0;

  // Starts the timer: the event is set `time` ms after the start, and with `periodic` at every
  // multiple of `time` after it, so that late wake-ups do not accumulate. The first call fixes
  // the kind. A later call while a periodic timer runs answers false; while a one-shot timer
  // exists it restarts it with the new time. A periodic time of 0 is refused (false).
  virtual bool StartTimer(bool periodic, uint32_t time) = 0;
  // Stops and removes the timer (true also without one); false when its thread does not end
  // within the thread layer's bound, keeping it.
  virtual bool StopTimer() = 0;

  // Whether a key was pressed since the last call; the key state is not available here: -1.
  static int KeyPressed();

 protected:
  EventWrapper() = default;
};

}  // namespace tessaromedia
