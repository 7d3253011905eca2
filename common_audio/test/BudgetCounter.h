#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

namespace tessaromedia::test {

// Times a benchmark's loop and reports "budget_pct": the time of one iteration as a percentage
// of the real-time length of the audio block it processes. Start it right before the loop.
class BudgetTimer {
 public:
  BudgetTimer() : start_(std::chrono::steady_clock::now()) {}

  // Seconds per iteration so far.
  double SecondsPerIteration(const benchmark::State& state) const {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    return state.iterations() > 0 ? seconds / static_cast<double>(state.iterations()) : 0.0;
  }

  // Call right after the loop.
  double Report(benchmark::State& state, double blockSeconds) const {
    const double perIteration = SecondsPerIteration(state);
    state.counters["budget_pct"] = 100.0 * perIteration / blockSeconds;
    return perIteration;
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

}  // namespace tessaromedia::test
