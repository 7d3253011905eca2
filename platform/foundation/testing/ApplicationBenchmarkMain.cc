// The main of a benchmark that measures the application: the application's process settings
// first, as its own main makes them, then Google Benchmark's run.
#include <benchmark/benchmark.h>

#include "platform/foundation/ProcessSettings.h"

int main(int argc, char** argv) {
  platform::applyApplicationProcessSettings();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
