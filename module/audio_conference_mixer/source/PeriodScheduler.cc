/*
 * Works from a mark that advances by whole periods after the first claim, so lateness does not add
 * up. ClaimPeriod moves the mark and the backlog; TimeToNextUpdate only reads them.
 */
#include "module/audio_conference_mixer/source/PeriodScheduler.h"

#include "system_wrappers/interface/Clock.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"

namespace tessaromedia {

PeriodScheduler::PeriodScheduler(int32_t periodMs, Clock& clock)
    : crit_(CriticalSectionWrapper::CreateCriticalSection()),
      clock_(clock),
      periodInMs_(periodMs) {}

PeriodScheduler::~PeriodScheduler() = default;

int32_t PeriodScheduler::ClaimPeriod() {
  CriticalSectionScoped hold(crit_.get());
  if (!isStarted_) {
    isStarted_ = true;
    lastPeriodMark_ = clock_.MillisecondTimestamp();
    return 0;
  }
  // The mark already covers owed periods, so paying one off leaves it alone.
  if (missedPeriods_ > 0) {
    --missedPeriods_;
    return 0;
  }
  const int64_t elapsed = clock_.MillisecondTimestamp() - lastPeriodMark_;
  int64_t claimed = elapsed / periodInMs_;
  // An early call still takes a full period: claiming 4 ms after the mark puts it 6 ms ahead, and
  // the next period is due in 16 ms.
  if (claimed < 1) claimed = 1;
  lastPeriodMark_ += claimed * periodInMs_;
  missedPeriods_ += static_cast<int32_t>(claimed - 1);
  return 0;
}

int32_t PeriodScheduler::TimeToNextUpdate(int32_t& updateTimeInMS) const {
  CriticalSectionScoped hold(crit_.get());
  if (missedPeriods_ > 0) {
    updateTimeInMS = 0;
    return 0;
  }
  const int64_t left = periodInMs_ - (clock_.MillisecondTimestamp() - lastPeriodMark_);
  updateTimeInMS = left < 0 || !isStarted_ ? 0 : static_cast<int32_t>(left);
  return 0;
}

}  // namespace tessaromedia
