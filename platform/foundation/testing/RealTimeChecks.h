#pragma once

#include <chrono>

namespace platform::test {

// Whether this build runs under a sanitizer (ASan with UBSan, or TSan). There every thread runs
// several times slower than in the plain build, so media paths that keep a real-time pace
// (devices, codecs, jitter buffers, cameras) fall behind it while their logic stays the same.
inline constexpr bool kSanitized =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#else
    false;
#endif
// Whether the sanitizer is TSan, the slower of the two (some 5 to 15 times the plain build).
inline constexpr bool kThreadSanitized =
#if defined(__SANITIZE_THREAD__)
    true;
#else
    false;
#endif

// Whether real-time figures are checked: rates and shares delivered in time, delays, lengths that
// follow the packets' timing, time bounds of a change. Only the plain build checks them; a
// sanitizer build runs the same path with every functional check, its threads are what it checks.
inline constexpr bool kRealTimeFiguresMeasured = !kSanitized;

// How many times longer a wait for something that must happen may last under a sanitizer: the
// failure guard of a wait, never a figure (a bound that is measured stays a real-time figure).
inline constexpr int kSanitizedWaitScale = kThreadSanitized ? 10 : kSanitized ? 3 : 1;

// How many times as far the peak memory of a piece of work may rise under a sanitizer: ASan keeps
// freed blocks from reuse a while and shadows what is touched; TSan shadows it several times over.
inline constexpr int kSanitizedMemoryScale = kThreadSanitized ? 5 : kSanitized ? 2 : 1;

// The failure guard `plain` of a wait, as this build needs it.
constexpr std::chrono::milliseconds GuardOfWait(std::chrono::milliseconds plain) {
  return plain * kSanitizedWaitScale;
}

}  // namespace platform::test
