#pragma once

#include <cstdint>
#include <functional>

namespace testbed {

// How far this process's peak resident memory rose while `work` ran, in bytes. The peak is reset
// to the current figure first, so an earlier peak hides nothing. Memory reserved but never
// touched does not count. -1 where the system cannot reset or read the peak (Linux can).
int64_t PeakMemoryGrowth(const std::function<void()>& work);

}  // namespace testbed
