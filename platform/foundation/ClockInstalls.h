#pragma once

#include <cstdint>

namespace platform {

class Clock;

// Counts the changes of the installed clock (`Clock::install`): a thread that keeps to one clock
// sees that it was replaced without touching it, as it may be gone. Any thread.
uint64_t clockInstalls();

// Puts the system clock back if `clock` is the installed one (a clock that ends).
void uninstallClock(Clock* clock);

}  // namespace platform
