// Tests that end each way a test can end, built with the tests' main: scripts/test-phase-check
// runs them through CTest and one phase of `./run test` to see each counted as it ended.

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(Probe, Passes) {}

TEST(Probe, Fails) { ADD_FAILURE() << "a failure"; }

TEST(Probe, Skips) { GTEST_SKIP() << "the probe's figure not measured: <a reason> & more"; }

// A figure not measured, then a check of the same test that fails.
TEST(Probe, SkipsAndFails) {
  [] { GTEST_SKIP() << "the probe's figure not measured"; }();
  ADD_FAILURE() << "a failure after the skip";
}

// The process fails on its way out after the skip, as a sanitizer's report at exit does.
TEST(Probe, SkipsThenFailsOnItsWayOut) {
  std::atexit([] { std::_Exit(1); });
  GTEST_SKIP() << "the probe's figure not measured";
}

}  // namespace
