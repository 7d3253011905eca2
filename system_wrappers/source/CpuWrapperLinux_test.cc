/*
 * Drives the load meter with counters and a clock set by hand, so that intervals and loads come
 * out exact, and finally runs it once on the real machine. Each scripted test sets the counters
 * and the time, then asks the meter; the count of reads shows whether it took a new reading or
 * answered from its stored loads.
 */
#include "system_wrappers/source/CpuWrapperLinux.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

#include "system_wrappers/interface/CpuInfo.h"

namespace tessaromedia {
namespace {

TEST(CpuWrapperLinux, ParsesUserAndSystemTicksPerCore) {
  const char* stat =
      "cpu  100 7 50 1000 3 0 0 0 0 0\n"
      "cpu0 60 5 30 500 1 0 0 0 0 0\n"
      "cpu1 40 2 20 500 2 0 0 0 0 0\n"
      "intr 12345 0\n"
      "ctxt 99\n";
  std::vector<int64_t> busy;
  ASSERT_TRUE(CpuWrapperLinux::ParseProcStat(stat, busy));
  EXPECT_EQ(busy, (std::vector<int64_t>{90, 60}));  // nice and idle are not busy

  // The total line alone holds no core, so the text counts as invalid.
  EXPECT_FALSE(CpuWrapperLinux::ParseProcStat("cpu  1 2 3 4\nintr 5\n", busy));
  // A bad nice field spoils the line even though nice is not part of the sum.
  EXPECT_FALSE(CpuWrapperLinux::ParseProcStat("cpu0 1 x 3 4\n", busy));
  EXPECT_FALSE(CpuWrapperLinux::ParseProcStat("", busy));
}

// A meter over scripted counters and a manual clock.
struct ScriptedCounters {
  std::vector<int64_t> busy;
  bool readable = true;
  int reads = 0;
  int64_t nowMs = 1000;

  std::unique_ptr<CpuWrapperLinux> NewMeter() {
    // Both lambdas refer to this object, so it must outlive the meter and must not move; in
    // return, later changes to its fields reach the meter.
    return std::make_unique<CpuWrapperLinux>(
        [this](std::vector<int64_t>& out) {
          ++reads;
          out = busy;
          return readable;
        },
        [this] { return nowMs; });
  }
};

TEST(CpuWrapperLinux, MeasuresAtMostEvery500Milliseconds) {
  ScriptedCounters counters{{100, 200}};
  auto meter = counters.NewMeter();
  uint32_t cores = 0;
  uint32_t* loads = nullptr;

  // The construction read the clock at 1000, so this is 499 ms later, one short of the interval.
  counters.nowMs = 1499;
  EXPECT_EQ(meter->CoreUsage(cores, loads), 0);
  EXPECT_EQ(counters.reads, 1);  // only the construction's

  counters.busy = {125, 210};
  counters.nowMs = 1500;
  EXPECT_EQ(meter->CoreUsage(cores, loads), 35);
  ASSERT_EQ(cores, 2u);
  EXPECT_EQ(loads[0], 50u);  // 25 ticks in 500 ms
  // 10 ticks in 500 ms; the average is (50 + 20) / 2 = 35.
  EXPECT_EQ(loads[1], 20u);

  counters.busy = {500, 500};
  // Again 499 ms, now after the measurement at 1500, so the raised counters go unread.
  counters.nowMs = 1999;
  EXPECT_EQ(meter->AverageUsage(), 35);
  EXPECT_EQ(counters.reads, 2);
}

TEST(CpuWrapperLinux, UnreadableCountersAnswerMinusOne) {
  ScriptedCounters broken{{}, /*readable=*/false};
  // Here the construction's own reading fails, which leaves the meter without a baseline.
  EXPECT_EQ(broken.NewMeter()->AverageUsage(), -1);

  ScriptedCounters counters{{100}};
  auto meter = counters.NewMeter();
  counters.readable = false;
  counters.nowMs = 1600;
  EXPECT_EQ(meter->AverageUsage(), -1);
  // The failed reading keeps the old time, so the next one spans both intervals.
  counters.readable = true;
  counters.busy = {130};
  EXPECT_EQ(meter->AverageUsage(), 50);  // 30 ticks in 600 ms

  counters.busy = {170, 0};  // a core came online
  counters.nowMs = 2200;
  // The reading itself succeeds, but two counters cannot be compared with a baseline of one.
  EXPECT_EQ(meter->AverageUsage(), -1);
  EXPECT_EQ(meter->UsageOfProcessId(1), -1);
}

TEST(CpuWrapper, MeasuresThisMachine) {
  std::unique_ptr<CpuWrapper> meter(CpuWrapper::CreateCpu());
  uint32_t cores = 0;
  uint32_t* loads = nullptr;
  // The load depends on the machine, so the test asks only for an answer other than -1.
  EXPECT_GE(meter->CoreUsage(cores, loads), 0);
  EXPECT_GE(cores, 1u);
  EXPECT_EQ(CpuInfo::DetectNumberOfCores(), static_cast<uint32_t>(sysconf(_SC_NPROCESSORS_ONLN)));
}

}  // namespace
}  // namespace tessaromedia
