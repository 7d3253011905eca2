/*
 * Derives processor load from the growth of per-core busy counters between two readings. The
 * constructor takes the first reading as a baseline; a CoreUsage call at least 500 ms after the
 * last measurement takes a new one, which becomes the next baseline. Calls in between answer the
 * stored loads, which are 0 until the first measurement. The counter source and the clock are
 * passed in, so the arithmetic does not depend on /proc/stat.
 */
#include "system_wrappers/source/CpuWrapperLinux.h"

#include <cctype>
#include <charconv>
#include <fstream>
#include <memory>
#include <sstream>
#include <utility>

#include "system_wrappers/interface/TickTime.h"

namespace tessaromedia {

namespace {

constexpr char kProcStat[] = "/proc/stat";

// Reads the next number of `text` after spaces; false when none follows.
bool NextNumber(std::string_view& text, int64_t& value) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  // from_chars does not skip blanks itself, hence the loop before it.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc()) return false;
  text.remove_prefix(static_cast<size_t>(end - text.data()));
  return true;
}

// The busy ticks of one "cpuN user nice system ..." line; false for any other line.
bool CoreBusyTicks(std::string_view line, int64_t& busy) {
  // The fourth character tells a core's line from the total line "cpu  ...", which would otherwise
  // count as one more core.
  if (line.substr(0, 3) != "cpu" || line.size() < 4 ||
      !std::isdigit(static_cast<unsigned char>(line[3]))) {
    return false;
  }
  line.remove_prefix(3);
  int64_t core, user, nice, system;
  // The core number and nice are read only to step past them: "cpu0 60 5 30" gives 60 + 30 = 90.
  if (!NextNumber(line, core) || !NextNumber(line, user) || !NextNumber(line, nice) ||
      !NextNumber(line, system)) {
    return false;
  }
  busy = user + system;
  return true;
}

}  // namespace

CpuWrapper* CpuWrapper::CreateCpu() {
  return std::make_unique<CpuWrapperLinux>(CpuWrapperLinux::ReadProcStat,
                                           TickTime::MillisecondTimestamp)
      .release();
}

CpuWrapperLinux::CpuWrapperLinux(CounterReader reader, MillisecondClock clock)
    : reader_(std::move(reader)), clock_(std::move(clock)) {
  // Without a baseline ready_ stays false, and every later CoreUsage answers -1.
  if (!reader_(previousBusy_) || previousBusy_.empty()) return;
  coreLoads_.assign(previousBusy_.size(), 0);
  lastMeasurement_ = clock_();
  ready_ = true;
}

bool CpuWrapperLinux::ParseProcStat(std::string_view text, std::vector<int64_t>& busyTicks) {
  busyTicks.clear();
  while (!text.empty()) {
    const size_t end = text.find('\n');
    int64_t busy;
    // The core number is dropped, so a core is known only by the position of its line.
    if (CoreBusyTicks(text.substr(0, end), busy)) busyTicks.push_back(busy);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return !busyTicks.empty();
}

bool CpuWrapperLinux::ReadProcStat(std::vector<int64_t>& busyTicks) {
  std::ifstream file(kProcStat);
  if (!file) return false;
  std::ostringstream text;
  text << file.rdbuf();
  return ParseProcStat(text.str(), busyTicks);
}

int32_t CpuWrapperLinux::AverageUsage() {
  uint32_t numCores;
  uint32_t* coreLoads;
  return CoreUsage(numCores, coreLoads);
}

int32_t CpuWrapperLinux::UsageOfProcess(char* /*processName*/, uint32_t /*length*/) { return -1; }

int32_t CpuWrapperLinux::UsageOfProcessId(uint32_t /*processId*/) { return -1; }

int32_t CpuWrapperLinux::CoreUsage(uint32_t& numCores, uint32_t*& coreLoads) {
  if (!ready_) return -1;
  const int64_t now = clock_();
  if (now - lastMeasurement_ >= kMeasurementIntervalMs) {
    // A failure leaves both the baseline and its time as they were, so the next call tries again
    // at once and spans the whole time since.
    if (!Measure(now - lastMeasurement_)) return -1;
    lastMeasurement_ = now;
  }
  numCores = static_cast<uint32_t>(coreLoads_.size());
  // Points into the meter's own array: the caller must not free it, and the next measurement
  // overwrites its values.
  coreLoads = coreLoads_.data();
  return numCores == 0 ? 0 : static_cast<int32_t>(totalLoad_ / numCores);
}

bool CpuWrapperLinux::Measure(int64_t elapsedMs) {
  std::vector<int64_t> busy;
  // A core that went on- or offline since construction makes the counters incomparable.
  if (!reader_(busy) || busy.size() != previousBusy_.size()) return false;
  totalLoad_ = 0;
  for (size_t core = 0; core < busy.size(); ++core) {
    const int64_t ticks = busy[core] - previousBusy_[core];
    // Scales to ticks per second: 25 ticks in 500 ms give 25 * 1000 / 500 = 50.
    coreLoads_[core] = elapsedMs > 0 ? static_cast<uint32_t>(ticks * 1000 / elapsedMs) : 0;
    totalLoad_ += coreLoads_[core];
  }
  // Replaced only after the loop, which needs the old counters for its differences.
  previousBusy_ = std::move(busy);
  return true;
}

}  // namespace tessaromedia
