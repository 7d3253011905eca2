#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>

namespace tessaromedia::test {

// CPU seconds used by the calling thread: steadier than wall time on a shared machine.
inline double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// CPU seconds per call of `call(i)`, i = 0..calls-1.
template <typename Call>
double SecondsPerCall(int calls, Call call) {
  const double start = ThreadCpuSeconds();
  for (int i = 0; i < calls; ++i) call(i);
  return (ThreadCpuSeconds() - start) / calls;
}

// Times a benchmark's loop in CPU time and reports "budget_pct": one iteration as a percentage
// of the real-time length of the audio block it processes. Start it right before the loop.
class BudgetTimer {
 public:
  BudgetTimer() : start_(ThreadCpuSeconds()) {}

  // Call right after the loop; returns the CPU seconds per iteration.
  double Report(benchmark::State& state, double blockSeconds) const {
    const double iterations =
        static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    const double perIteration = (ThreadCpuSeconds() - start_) / iterations;
    state.counters["budget_pct"] = 100.0 * perIteration / blockSeconds;
    return perIteration;
  }

 private:
  double start_;
};

}  // namespace tessaromedia::test
