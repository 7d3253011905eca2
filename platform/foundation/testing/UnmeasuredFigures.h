#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string_view>

#include "platform/foundation/testing/ThreadWaits.h"

namespace platform::test {

// Reports the running test as skipped, with `why`, when its real-time figures `figures` could not
// be measured (gtest's skip, which ctest and `./run test` count and name), instead of letting it
// pass as if they had been. The test's other checks run on and count: a failure among them still
// fails it.
inline void FigureNotMeasured(std::string_view figures, std::string_view why) {
  GTEST_SKIP() << figures << " not measured: " << why;
}

namespace detail {

// Whether `who`, at most `late` behind, stayed within `bound` (`boundWhat` names it) for the
// figures `figures` to be measured. Prints both; past the bound, the test is reported skipped
// (FigureNotMeasured).
inline bool LateWithin(std::string_view who, std::chrono::microseconds late,
                       std::chrono::microseconds bound, std::string_view boundWhat,
                       std::string_view figures) {
  const double lateMs = static_cast<double>(late.count()) / 1000.0;
  const double boundMs = static_cast<double>(bound.count()) / 1000.0;
  std::printf("%.*s up to %.1f ms late (%.*s: %.1f ms)\n", static_cast<int>(who.size()),
              who.data(), lateMs, static_cast<int>(boundWhat.size()), boundWhat.data(), boundMs);
  if (late <= bound) return true;
  char why[160];
  std::snprintf(why, sizeof(why), "%.*s up to %.1f ms late, more than %.*s (%.1f ms)",
                static_cast<int>(who.size()), who.data(), lateMs,
                static_cast<int>(boundWhat.size()), boundWhat.data(), boundMs);
  FigureNotMeasured(figures, why);
  return false;
}

}  // namespace detail

// Whether audio devices that ran at most `late` behind their pace kept it well enough for the
// real-time audio figures `figures` (alignment, steady delay, cleanness, mouth-to-ear, lip sync)
// to be measured: within two 10 ms blocks. A machine that holds the audio back longer makes the
// jitter buffers stretch, conceal and grow, as they should (beside a busy process per core,
// devices ran up to 100 ms late, both ends of a call at once: the whole machine stalled). Prints
// `late`; when the devices fell behind, the test is reported skipped (FigureNotMeasured).
inline bool AudioKeptPace(std::chrono::microseconds late, std::string_view figures) {
  return detail::LateWithin("audio devices", late, std::chrono::milliseconds(20), "two blocks",
                            figures);
}

// Whether relays that let a stream's datagrams leave at most `late` after they were due kept the
// pace the real-time audio figures `figures` need: within two 10 ms blocks, as the audio devices
// (AudioKeptPace). A relay's thread is an ordinary one: beside a busy process per core it was held
// back up to 600 ms while the devices' threads, at audio priority, kept their pace; the datagrams
// wait as long, and the receiver's jitter buffer stretches for them, as it should. Prints `late`;
// past the bound, the test is reported skipped (FigureNotMeasured).
inline bool RelaysKeptPace(std::chrono::microseconds late, std::string_view figures) {
  return detail::LateWithin("relays", late, std::chrono::milliseconds(20), "two blocks", figures);
}

// Whether threads that ran and waited as `times` says got at least half of a CPU while they had
// work, as beside one busy process per core, for the real-time figures `figures` (delays of work
// done on those threads) to be measured. Prints both; when they got less, the test is reported
// skipped (FigureNotMeasured).
inline bool ThreadsGotHalfACpu(const ThreadTimes& times, std::string_view figures) {
  const double ranMs = static_cast<double>(times.ran.count()) / 1e6;
  const double waitedMs = static_cast<double>(times.waited.count()) / 1e6;
  std::printf("threads ran %.1f ms and waited %.1f ms for a CPU\n", ranMs, waitedMs);
  if (times.waited <= times.ran) return true;
  char why[112];
  std::snprintf(why, sizeof(why), "threads waited %.1f ms for a CPU beside %.1f ms of work",
                waitedMs, ranMs);
  FigureNotMeasured(figures, why);
  return false;
}

// Whether pictures kept their pace well enough for the share of them shown (`figures`) to be
// measured: the threads that film, carry and draw them ran at most one picture `interval` behind.
// Held back longer, a camera films its next picture late or skips it, and a capturer, renderer or
// display that finds two pictures waiting takes only the newer, as they should. Prints `late`;
// when the pictures fell behind, the test is reported skipped (FigureNotMeasured).
inline bool PicturesKeptPace(std::chrono::microseconds late, std::chrono::microseconds interval,
                             std::string_view figures) {
  return detail::LateWithin("pictures", late, interval, "the time between two", figures);
}

// Whether threads that ran at most `late` behind kept the pace that retransmissions need for the
// figures `figures` (the key frames asked for and the damaged pictures of a stream that NACK
// repairs) to be measured: within `slack`, what a receiver's wait for a lost packet leaves for its
// later asks to be answered. Held back longer, the asks or their answers lie unread in a socket
// while the wait runs out, and the receiver goes on past the loss and asks for a key frame, as it
// should. Prints `late`; when the threads fell behind, the test is reported skipped
// (FigureNotMeasured).
inline bool ResendsKeptPace(std::chrono::microseconds late, std::chrono::microseconds slack,
                            std::string_view figures) {
  return detail::LateWithin("threads", late, slack, "what resends may be late", figures);
}

// Whether a pause of `gapMs` against its bound `boundMs` (pictures standing still, say) is
// measured for the figure `figures`: within the bound, or past it by more than `late`, the longest
// the machine held a thread of this process back meanwhile. Threads held back that long stand the
// pictures still that much longer, as they should; a pause past its bound by no more than that is
// reported skipped (FigureNotMeasured).
inline bool PauseMeasured(long long gapMs, long long boundMs, std::chrono::microseconds late,
                          std::string_view figures) {
  if (gapMs <= boundMs) return true;
  const double lateMs = static_cast<double>(late.count()) / 1000.0;
  std::printf("a pause of %lld ms, %lld ms over its bound, threads up to %.1f ms late\n", gapMs,
              gapMs - boundMs, lateMs);
  if (static_cast<double>(gapMs - boundMs) > lateMs) return true;
  char why[112];
  std::snprintf(why, sizeof(why), "threads up to %.1f ms late, the %lld ms over the bound",
                lateMs, gapMs - boundMs);
  FigureNotMeasured(figures, why);
  return false;
}

}  // namespace platform::test
