#pragma once

#include <chrono>
#include <functional>

namespace platform::test {

// What pumping the main run loop until a condition cost the main thread.
struct MainLoopPasses {
  bool done = false;  // whether the condition came before the guard ran out
  // The longest pass in the main thread's user CPU time: what the pass's own work kept the
  // thread busy, however long a loaded machine made it wait besides (and whatever the kernel
  // spent for it, as on page faults under memory pressure), so that a figure of it holds on
  // any machine.
  std::chrono::nanoseconds longest{0};
  // The pages of memory the main thread touched first while pumping (its minor page faults).
  long newPages = 0;
};

// Pumps the main run loop until `done` holds or `guard` of real time passes, timing each pass.
MainLoopPasses pumpMainLoopUntil(const std::function<bool()>& done,
                                 std::chrono::milliseconds guard);

}  // namespace platform::test
