#pragma once

#include <cstdint>

namespace tessaromedia {

// A meter of the processor load per core, in percent. Used by one owner; not locked. The caller
// owns it and deletes it through this interface.
class CpuWrapper {
 public:
  // A new meter; the host's per-core counters are read at creation.
  static CpuWrapper* CreateCpu();

  virtual ~CpuWrapper() = default;

  // The average load of all cores (as CoreUsage), -1 when it cannot be measured.
  virtual int32_t AverageUsage() = 0;
  // Per-process load is not measured: -1.
  virtual int32_t UsageOfProcess(char* processName, uint32_t length) = 0;
  virtual int32_t UsageOfProcessId(uint32_t processId) = 0;
  // Measures again when at least 500 ms passed since the last measurement, then reports the
  // number of cores and the per-core loads (an array the meter keeps) and answers the average;
  // -1 when the counters cannot be read.
  virtual int32_t CoreUsage(uint32_t& numCores, uint32_t*& coreLoads) = 0;
  virtual void Reset() = 0;
  virtual void Stop() = 0;

 protected:
  CpuWrapper() = default;
};

}  // namespace tessaromedia
