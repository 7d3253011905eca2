/*
 * Paces a periodic callback by remembering when Process last ran and reporting how much of the
 * period is left. The process thread is expected to ask TimeUntilNextProcess and then call
 * Process, which restarts the period and calls the observer.
 */
#include "voice_engine/main/source/MonitorModule.h"

#include "system_wrappers/interface/Clock.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"

namespace tessaromedia::voe {

MonitorModule::MonitorModule(Clock* clock)
    : clock_(clock != nullptr ? clock : Clock::GetRealTimeClock()),
      critSect_(CriticalSectionWrapper::CreateCriticalSection()),
      lastProcessTime_(NowMs()) {}

MonitorModule::~MonitorModule() = default;

// Cut down to 32 bits, so the value wraps; it is only good for differences.
int32_t MonitorModule::NowMs() const {
  return static_cast<int32_t>(static_cast<uint32_t>(clock_->MillisecondTimestamp()));
}

int32_t MonitorModule::RegisterObserver(MonitorObserver& observer) {
  CriticalSectionScoped lock(*critSect_);
  if (observer_ != nullptr) return -1;
  observer_ = &observer;
  return 0;
}

int32_t MonitorModule::DeRegisterObserver() {
  CriticalSectionScoped lock(*critSect_);
  observer_ = nullptr;
  return 0;
}

int32_t MonitorModule::ChangeUniqueId(int32_t /*id*/) { return 0; }

// Unsigned subtraction keeps the elapsed time right across a wrap of the clock value. 300 ms after
// the last run the result is 700; after 1200 ms it is -200, meaning overdue.
int32_t MonitorModule::TimeUntilNextProcess() {
  const uint32_t elapsed =
      static_cast<uint32_t>(NowMs()) - static_cast<uint32_t>(lastProcessTime_.load());
  return static_cast<int32_t>(static_cast<uint32_t>(kPeriodMs) - elapsed);
}

int32_t MonitorModule::Process() {
  lastProcessTime_ = NowMs();
  // The first check spares the lock when nobody is registered. The pointer is read again under the
  // lock because DeRegisterObserver may have cleared it in between.
  if (observer_ != nullptr) {
    CriticalSectionScoped lock(*critSect_);
    if (MonitorObserver* observer = observer_) observer->OnPeriodicProcess();
  }
  return 0;
}

}  // namespace tessaromedia::voe
