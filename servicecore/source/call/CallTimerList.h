#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CoreClock;

// The call state machine's timers: state timers of the calls and reply timers of member video,
// each a call id with an expiry in the clock's monotonic milliseconds (a wall clock set forward
// or back moves no timer). A timer fires once the clock has passed its expiry (strictly); the
// earliest fires first. Any thread.
class CallTimerList {
 public:
  explicit CallTimerList(CoreClock& clock) : clock_(clock) {}

  // Ids count from 1.
  uint64_t StartTimer(const std::string& callid, int32_t durationMilliseconds);
  // Removes every timer with `id`; logs when there was none.
  void StopTimer(uint64_t id);
  // 0 and the call id of the earliest timer when it expired (the timer is removed); 1 otherwise.
  // `exist` tells whether any timer was running.
  int GetTimerMessage(std::string* callid, bool* exist);
  // The earliest expiry, when any timer runs.
  std::optional<int64_t> nextExpiry();

  struct Entry {
    uint64_t id = 0;
    std::string callid;
    int64_t expiry = 0;
  };
  std::vector<Entry> entriesForTest();

 private:
  CoreClock& clock_;
  std::mutex lock_;
  std::vector<Entry> timers_;  // latest expiry first. Guarded by lock_.
  uint64_t lastId_ = 0;        // Guarded by lock_.
};
