#pragma once

#include <cstdint>
#include <memory>

namespace tessaromedia {

class Clock;
class CriticalSectionWrapper;

// Keeps a fixed period (10 ms for the mixer) behind TimeUntilNextProcess: each ClaimPeriod takes
// the periods that have passed, counting late ones as missed so that the following calls are due
// at once. Any thread (own lock).
class PeriodScheduler {
 public:
  // `clock` gives monotonic milliseconds and must outlive the scheduler.
  PeriodScheduler(int32_t periodMs, Clock& clock);
  ~PeriodScheduler();

  int32_t ClaimPeriod();
  // Milliseconds until the next period is due; 0 when one is due or missed, and before the
  // first claim.
  int32_t TimeToNextUpdate(int32_t& updateTimeInMS) const;

  PeriodScheduler(const PeriodScheduler&) = delete;
  PeriodScheduler& operator=(const PeriodScheduler&) = delete;

 private:
  std::unique_ptr<CriticalSectionWrapper> crit_;
  Clock& clock_;
  bool isStarted_ = false;      // Guarded by crit_.
  int64_t lastPeriodMark_ = 0;  // milliseconds; Guarded by crit_.
  const int32_t periodInMs_;
  int32_t missedPeriods_ = 0;  // Guarded by crit_.
};

}  // namespace tessaromedia
