/*
 * Puts a manual clock in place of the installed one and steps a run loop through simulated time.
 * The destructor reinstalls the clock its constructor found, so nested scopes must end in reverse
 * order.
 */
#include "platform/foundation/testing/ScopedManualClock.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"

namespace platform::test {

ScopedManualClock::ScopedManualClock() : previous_(nullptr) {
  RunLoop::main().resetForTest();
  DispatchQueue::dropDelayedBlocksForTest();
  previous_ = Clock::install(&clock_);
}

ScopedManualClock::ScopedManualClock(Clock::SystemTimePoint startDate)
    : clock_(startDate), previous_(nullptr) {
  RunLoop::main().resetForTest();
  DispatchQueue::dropDelayedBlocksForTest();
  previous_ = Clock::install(&clock_);
}

ScopedManualClock::~ScopedManualClock() {
  RunLoop::main().resetForTest();
  DispatchQueue::dropDelayedBlocksForTest();
  Clock::install(previous_);
}

void ScopedManualClock::advanceAndRun(Duration span) { advanceAndRun(span, RunLoop::main()); }

void ScopedManualClock::advanceAndRun(Duration span, RunLoop& loop) {
  const Clock::TimePoint end = clock_.now() + span;
  // This pass runs work already posted, so timers it sets are seen by the first limitDate below.
  loop.runOnce();
  // With timers due at 3 s and 7 s and a span of 10 s, the clock moves 3, 4, then 3 s.
  for (auto next = loop.limitDate(); next && *next <= end; next = loop.limitDate()) {
    const Clock::TimePoint now = clock_.now();
    if (*next > now) clock_.advance(*next - now);
    loop.runOnce();
  }
  const Clock::TimePoint now = clock_.now();
  if (end > now) clock_.advance(end - now);
  loop.runOnce();
}

}  // namespace platform::test
