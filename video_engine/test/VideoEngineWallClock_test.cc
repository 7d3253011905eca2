// A video call between two engines in one process while a time sync steps the program's wall
// clock 60 s forward and then 60 s back: RTCP keeps its pace both ways and the receiver's
// estimate, which it sends as REMB, does not jump.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "video_engine/test/VideoEngineLink.h"
#include "video_engine/test/WallClockShift.h"

namespace vietest {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The longest time without an RTCP datagram from one side within [from, to).
milliseconds LongestRtcpGap(const std::vector<testbed::UdpImpairer::Record>& records,
                            testbed::UdpImpairer::Direction direction, Clock::time_point from,
                            Clock::time_point to) {
  Clock::duration longest{0};
  Clock::time_point last = from;
  for (const testbed::UdpImpairer::Record& record : records) {
    if (record.direction != direction || record.arrived < from || record.arrived >= to) continue;
    longest = std::max(longest, record.arrived - last);
    last = record.arrived;
  }
  longest = std::max(longest, to - last);
  return std::chrono::duration_cast<milliseconds>(longest);
}

struct Estimate {
  Clock::time_point at;
  unsigned int bitrate;
};

TEST(VideoEngineWallClock, RtcpAndRembGoOnWhileTheWallClockSteps) {
  LinkConfig config;  // A sends VP8 at 30 frames a second; B sends RTCP and REMB back
  VideoEngineLink link(config);
  ASSERT_TRUE(link.ok()) << link.setUpError();
  const Clock::time_point started = link.Start();

  // B's receive estimate whenever it changes, read while the call runs.
  std::vector<Estimate> estimates;
  auto runUntilFramesAtB = [&](size_t frames, bool withEstimate) {
    return WaitUntil(
        [&] {
          unsigned int bitrate = 0;
          link.b().WithChannel(link.channelB(),
                               [&](tessaromedia::ViEChannel& channel, tessaromedia::ViEEncoder&) {
                                 channel.GetEstimatedReceiveBandwidth(&bitrate);
                               });
          if (estimates.empty() || estimates.back().bitrate != bitrate) {
            estimates.push_back({Clock::now(), bitrate});
          }
          return link.consumerB().Count() >= frames && (!withEstimate || bitrate > 0);
        },
        platform::test::GuardOfWait(std::chrono::seconds(30)));
  };
  // B's estimate is first made at a report more than a second after the first report that saw
  // packets, and its reports are 0.5-1.5 s apart: it may take 4 s from the first packet. 60 s
  // forward once it is made and 3 s of pictures came, back after 6 s more, the end 6 s later.
  ASSERT_TRUE(runUntilFramesAtB(90, true));
  for (const Estimate& estimate : estimates) {
    if (estimate.bitrate == 0) continue;
    printf("B's first estimate %lld ms after the start\n",
           static_cast<long long>(
               std::chrono::duration_cast<milliseconds>(estimate.at - started).count()));
    break;
  }
  const Clock::time_point forwardAt = Clock::now();
  StepWallClock(std::chrono::seconds(60));
  const size_t framesAtForward = link.consumerB().Count();
  ASSERT_TRUE(runUntilFramesAtB(framesAtForward + 180, false));
  const Clock::time_point backAt = Clock::now();
  StepWallClock(std::chrono::seconds(-60));
  ASSERT_TRUE(runUntilFramesAtB(framesAtForward + 360, false));
  const Clock::time_point endAt = Clock::now();
  link.Stop();

  const std::vector<testbed::UdpImpairer::Record> rtcp = link.rtcp().Records();
  const struct {
    const char* what;
    Clock::time_point from;
    Clock::time_point to;
  } spans[] = {{"before the steps", started + std::chrono::seconds(1), forwardAt},
               {"after the step forward", forwardAt, backAt},
               {"after the step back", backAt, endAt}};
  // A video report goes out at most 1.5 report intervals (1 s) after the one before; the margin
  // is the relay's and the threads' delays.
  constexpr milliseconds kLongestGap{1500 + 500};
  for (const auto& span : spans) {
    SCOPED_TRACE(span.what);
    for (const auto& [side, direction] :
         {std::pair{"A's RTCP", testbed::UdpImpairer::Direction::kAToB},
          std::pair{"B's RTCP", testbed::UdpImpairer::Direction::kBToA}}) {
      const milliseconds gap = LongestRtcpGap(rtcp, direction, span.from, span.to);
      printf("%s, %s: longest gap %lld ms\n", span.what, side, static_cast<long long>(gap.count()));
      // Under a sanitizer the threads run late; the bound only guards against RTCP stopping.
      const milliseconds bound =
          kRealTimeFiguresMeasured ? kLongestGap : platform::test::GuardOfWait(kLongestGap);
      EXPECT_LE(gap.count(), bound.count()) << side;
    }
  }

  // Around each step (from 1 s before it to 4 s after), B's estimate stays between two thirds
  // and one and a half times what it was just before the step.
  for (const auto& [what, at] : {std::pair{"forward", forwardAt}, std::pair{"back", backAt}}) {
    SCOPED_TRACE(what);
    unsigned int before = 0;
    for (const Estimate& estimate : estimates) {
      if (estimate.at < at) before = estimate.bitrate;
    }
    ASSERT_GT(before, 0u);
    for (const Estimate& estimate : estimates) {
      if (estimate.at < at - std::chrono::seconds(1) ||
          estimate.at > at + std::chrono::seconds(4)) {
        continue;
      }
      printf("step %s: estimate %u kbit/s at %+lld ms\n", what, estimate.bitrate / 1000,
             static_cast<long long>(
                 std::chrono::duration_cast<milliseconds>(estimate.at - at).count()));
      EXPECT_LE(estimate.bitrate, before * 3 / 2);
      EXPECT_GE(estimate.bitrate, before * 2 / 3);
    }
  }
}

}  // namespace
}  // namespace vietest
