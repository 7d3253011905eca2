#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>

#include "common_audio/test/CpuTime.h"

namespace tessaromedia::test {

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
