#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "system_wrappers/interface/CpuWrapper.h"

namespace tessaromedia {

// The load meter over the per-core tick counters of /proc/stat. A core's load is its user and
// system ticks over the elapsed time; at 100 ticks per second that is its busy share in percent.
class CpuWrapperLinux final : public CpuWrapper {
 public:
  // Reads the busy ticks (user + system) of every core; false when they cannot be read.
  using CounterReader = std::function<bool(std::vector<int64_t>& busyTicks)>;
  // Answers monotonic milliseconds.
  using MillisecondClock = std::function<int64_t()>;

  CpuWrapperLinux(CounterReader reader, MillisecondClock clock);

  int32_t AverageUsage() override;
  int32_t UsageOfProcess(char* processName, uint32_t length) override;
  int32_t UsageOfProcessId(uint32_t processId) override;
  int32_t CoreUsage(uint32_t& numCores, uint32_t*& coreLoads) override;
  void Reset() override {}
  void Stop() override {}

  // The busy ticks per core of a /proc/stat text; false when it holds no valid core line.
  static bool ParseProcStat(std::string_view text, std::vector<int64_t>& busyTicks);
  static bool ReadProcStat(std::vector<int64_t>& busyTicks);

 private:
  static constexpr int64_t kMeasurementIntervalMs = 500;

  bool Measure(int64_t elapsedMs);

  CounterReader reader_;
  MillisecondClock clock_;
  bool ready_ = false;  // the counters were read at construction
  std::vector<uint32_t> coreLoads_;
  uint32_t totalLoad_ = 0;
  std::vector<int64_t> previousBusy_;
  int64_t lastMeasurement_ = 0;
};

}  // namespace tessaromedia
