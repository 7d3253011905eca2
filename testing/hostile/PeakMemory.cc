#include "testing/hostile/PeakMemory.h"

#include <fstream>
#include <string>

namespace testbed {
namespace {

// A "Name:   1234 kB" line of /proc/self/status, in bytes; -1 when missing.
int64_t statusBytes(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, name.size() + 1, name + ":") != 0) continue;
    return std::stoll(line.substr(name.size() + 1)) * 1024;
  }
  return -1;
}

}  // namespace

int64_t PeakMemoryGrowth(const std::function<void()>& work) {
  {
    // "5" resets the peak resident set size to the current one.
    std::ofstream reset("/proc/self/clear_refs");
    if (!(reset << "5" << std::flush)) return -1;
  }
  const int64_t before = statusBytes("VmRSS");
  work();
  const int64_t peak = statusBytes("VmHWM");
  if (before < 0 || peak < 0) return -1;
  return peak - before;
}

}  // namespace testbed
