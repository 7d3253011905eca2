#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace tessaromedia {

class CpuWrapper;
class CriticalSectionWrapper;
class EventWrapper;
class ThreadWrapper;
class ViEBaseObserver;

// Watches the processor load while an observer is registered: its thread
// "ViEPerformanceMonitor" wakes every 975 ms and calls the observer's PerformanceAlarm, on that
// thread and with the monitor's lock held, when the load is above 75 %. Init and Terminate from
// any thread.
class ViEPerformanceMonitor {
 public:
  using CpuLoadSource = std::function<std::unique_ptr<CpuWrapper>()>;

  explicit ViEPerformanceMonitor(int engine_id);
  ~ViEPerformanceMonitor();

  // 0 when the observer is stored and watched (or the load cannot be measured here: 0 without
  // storing it); -1 for a null observer, one already set, or a thread that cannot start.
  int Init(ViEBaseObserver* vie_base_observer);
  void Terminate();
  bool ViEBaseObserverRegistered();

  // Where the monitor reads the load from; the host's counters unless a test sets another.
  void SetCpuLoadSourceForTest(CpuLoadSource source);

  ViEPerformanceMonitor(const ViEPerformanceMonitor&) = delete;
  ViEPerformanceMonitor& operator=(const ViEPerformanceMonitor&) = delete;

 private:
  static bool ViEMonitorThreadFunction(void* obj);
  bool ViEMonitorProcess();

  const int engine_id_;
  std::unique_ptr<CriticalSectionWrapper> pointer_cs_;
  std::unique_ptr<ThreadWrapper> monitor_thread_;  // Guarded by pointer_cs_.
  std::unique_ptr<EventWrapper> monitor_event_;
  std::unique_ptr<CpuWrapper> cpu_;               // Guarded by pointer_cs_.
  ViEBaseObserver* vie_base_observer_ = nullptr;  // Guarded by pointer_cs_.
  CpuLoadSource cpu_load_source_;                 // Guarded by pointer_cs_.
};

}  // namespace tessaromedia
