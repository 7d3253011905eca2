#pragma once

#include <chrono>

namespace vietest {

// Steps the wall clock of the whole program by `step` from now on, as a time sync steps a phone's
// clock, while the monotonic clock runs on. Only a test program built with WallClockShift.cc has
// it: that file takes the place of the C library's gettimeofday (the wall clock the media engine
// reads), for every caller in the program. Any thread.
void StepWallClock(std::chrono::milliseconds step);

}  // namespace vietest
