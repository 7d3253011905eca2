/*
 * Samples the processor load on a thread of its own and raises an alarm with the observer when it
 * is too high. Init creates the load meter, the timer and the thread, and stores the observer
 * last; Terminate undoes this in an order that lets the thread finish. One lock guards the
 * observer, the meter and the thread pointer, and a null thread pointer tells the loop to end.
 */
#include "video_engine/source/ViEPerformanceMonitor.h"

#include "system_wrappers/interface/CpuWrapper.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/EventWrapper.h"
#include "system_wrappers/interface/ThreadWrapper.h"
#include "system_wrappers/interface/Trace.h"
#include "video_engine/source/ViEBase.h"
#include "video_engine/source/ViEDefines.h"

namespace tessaromedia {

namespace {
// Serves as both the timer period and the longest wait in a cycle.
constexpr uint32_t kViEMonitorPeriodMs = 975;
// The comparison is strict: 75 stays quiet, 76 raises the alarm.
constexpr int32_t kViECpuLoadAlarmPercent = 75;
}  // namespace

ViEPerformanceMonitor::ViEPerformanceMonitor(int engine_id)
    : engine_id_(engine_id),
      pointer_cs_(CriticalSectionWrapper::CreateCriticalSection()),
      monitor_event_(EventWrapper::Create()),
      cpu_load_source_([] { return std::unique_ptr<CpuWrapper>(CpuWrapper::CreateCpu()); }) {}

ViEPerformanceMonitor::~ViEPerformanceMonitor() { Terminate(); }

// Takes effect at the next Init that gets as far as creating a meter; one already in use is not
// replaced.
void ViEPerformanceMonitor::SetCpuLoadSourceForTest(CpuLoadSource source) {
  CriticalSectionScoped lock(pointer_cs_.get());
  cpu_load_source_ = std::move(source);
}

int ViEPerformanceMonitor::Init(ViEBaseObserver* vie_base_observer) {
  Trace::Add(kLevelInfo, kModuleVideo, ViEId(engine_id_), "%s", "Init");
  CriticalSectionScoped lock(pointer_cs_.get());
  if (vie_base_observer == nullptr || vie_base_observer_ != nullptr) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(engine_id_),
               "%s: Bad input argument or observer already set", "Init");
    return -1;
  }
  // An empty source counts as no meter, since calling an empty std::function would throw.
  cpu_ = cpu_load_source_ ? cpu_load_source_() : nullptr;
  if (cpu_ == nullptr) {
    Trace::Add(kLevelWarning, kModuleVideo, ViEId(engine_id_), "%s: Not supported", "Init");
    return 0;
  }
  // The lock is held until Init returns, so a new thread cannot inspect the thread pointer or the
  // observer half set.
  if (monitor_thread_ == nullptr) {
    monitor_event_->StartTimer(/*periodic=*/true, kViEMonitorPeriodMs);
    monitor_thread_.reset(ThreadWrapper::CreateThread(ViEMonitorThreadFunction, this,
                                                      kPriorityNormal, "ViEPerformanceMonitor"));
    unsigned int thread_id = 0;
    if (monitor_thread_ == nullptr || !monitor_thread_->Start(thread_id)) {
      Trace::Add(kLevelError, kModuleVideo, ViEId(engine_id_),
                 "%s: Could not start performance monitor", "Init");
      monitor_thread_.reset();
      monitor_event_->StopTimer();
      cpu_.reset();
      return -1;
    }
    Trace::Add(kLevelInfo, kModuleVideo, ViEId(engine_id_),
               "%s: Performance monitor thread started %u", "Init", thread_id);
  }
  // Stored only after everything else worked, so a failed Init can be tried again.
  vie_base_observer_ = vie_base_observer;
  return 0;
}

void ViEPerformanceMonitor::Terminate() {
  Trace::Add(kLevelInfo, kModuleVideo, ViEId(engine_id_), "%s", "Terminate");
  std::unique_ptr<ThreadWrapper> thread;
  {
    CriticalSectionScoped lock(pointer_cs_.get());
    if (vie_base_observer_ == nullptr) return;
    vie_base_observer_ = nullptr;
    monitor_event_->StopTimer();
    if (monitor_thread_ == nullptr) return;
    // Moving the pointer out leaves monitor_thread_ null, which makes the next cycle return false.
    thread = std::move(monitor_thread_);
    // Wakes the thread at once, so stopping need not wait out the period.
    monitor_event_->Set();
  }
  // The thread takes the lock every cycle, so it is stopped (and, should it not stop, joined by
  // its wrapper) outside it; the meter it reads goes after it.
  thread->Stop();
  thread.reset();
  CriticalSectionScoped lock(pointer_cs_.get());
  cpu_.reset();
}

bool ViEPerformanceMonitor::ViEBaseObserverRegistered() {
  CriticalSectionScoped lock(pointer_cs_.get());
  return vie_base_observer_ != nullptr;
}

bool ViEPerformanceMonitor::ViEMonitorThreadFunction(void* obj) {
  return static_cast<ViEPerformanceMonitor*>(obj)->ViEMonitorProcess();
}

bool ViEPerformanceMonitor::ViEMonitorProcess() {
  // Waits without the lock, so Init and Terminate are not held up by a sleeping thread.
  monitor_event_->Wait(kViEMonitorPeriodMs);
  CriticalSectionScoped lock(pointer_cs_.get());
  if (monitor_thread_ == nullptr) return false;
  if (cpu_ != nullptr) {
    const int32_t load = cpu_->AverageUsage();
    // The observer is tested under the lock that Terminate clears it with, so no alarm starts
    // after that. A negative load never passes the comparison, which keeps the cast below in
    // range.
    if (load > kViECpuLoadAlarmPercent && vie_base_observer_ != nullptr) {
      vie_base_observer_->PerformanceAlarm(static_cast<unsigned int>(load));
    }
  }
  return true;
}

}  // namespace tessaromedia
