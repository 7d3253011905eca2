/*
 * Asks the system for the number of online processors on first use, traces the outcome and answers
 * the stored number from then on.
 */
#include "system_wrappers/interface/CpuInfo.h"

#include <unistd.h>

#include <atomic>

#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {
std::atomic<uint32_t> numberOfCores{0};  // 0 until first asked
}  // namespace

uint32_t CpuInfo::DetectNumberOfCores() {
  if (numberOfCores.load() == 0) {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    if (online > 0) {
      numberOfCores.store(static_cast<uint32_t>(online));
      Trace::Add(kLevelStateInfo, kModuleUtility, -1, "Available number of cores:%d",
                 static_cast<int>(online));
    } else {
      // Storing 1 gives callers a usable count and also ends the asking, since only 0 means not
      // yet asked.
      numberOfCores.store(1);
      Trace::Add(kLevelError, kModuleUtility, -1, "Failed to get number of cores");
    }
  }
  return numberOfCores.load();
}

}  // namespace tessaromedia
