#pragma once

#include <ctime>

// CPU time of the calling thread, for the audio benchmarks and their reference figures.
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

}  // namespace tessaromedia::test
