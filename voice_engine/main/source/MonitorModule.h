#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "module/interface/module.h"

// Told about once a second by the monitor module, on the engine's process thread.
class MonitorObserver {
 public:
  virtual void OnPeriodicProcess() = 0;
  virtual ~MonitorObserver() = default;
};

namespace tessaromedia {

class Clock;
class CriticalSectionWrapper;

namespace voe {

// A process-thread module that calls its observer (the transmit mixer) every 1000 ms. The
// observer is called with the module's lock held, so registration waits for a call in progress.
class MonitorModule : public Module {
 public:
  static constexpr int32_t kPeriodMs = 1000;

  // `clock` (null: the real-time clock) must outlive the module.
  explicit MonitorModule(Clock* clock = nullptr);
  ~MonitorModule() override;

  // 0, or -1 when an observer is set already.
  int32_t RegisterObserver(MonitorObserver& observer);
  int32_t DeRegisterObserver();

  // Module
  int32_t ChangeUniqueId(int32_t id) override;
  int32_t TimeUntilNextProcess() override;
  int32_t Process() override;

  MonitorModule(const MonitorModule&) = delete;
  MonitorModule& operator=(const MonitorModule&) = delete;

 private:
  int32_t NowMs() const;

  Clock* const clock_;
  std::unique_ptr<CriticalSectionWrapper> critSect_;
  std::atomic<MonitorObserver*> observer_{nullptr};  // changed under critSect_
  std::atomic<int32_t> lastProcessTime_;
};

}  // namespace voe
}  // namespace tessaromedia
