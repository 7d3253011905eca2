/*
 * Feeds the detector synthetic frames with computed arrival times and checks its hypothesis, noise
 * variance, threshold and delta count. Stream sends two packets per frame on a 33 ms grid plus a
 * chosen delay, and its frame index runs on across calls, so a test can settle the filter and then
 * change the delay without a jump in timestamps. Time is just the number passed to Update; no
 * clock is involved.
 */
#include "module/rtp_rtcp/source/OveruseDetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace tessaromedia {
namespace {

constexpr int64_t kFrameMs = 33;
// At 90 RTP ticks per millisecond a frame is 2970 ticks, so departure and arrival steps match
// while the delay is constant.
constexpr uint32_t kFrameTicks = 90 * kFrameMs;

// Frames of two 500-byte packets; frame i leaves at i x 33 ms and arrives `delayMs(i)` later.
void Stream(OveruseDetector& detector, int firstFrame, int frames, uint32_t firstTimestamp,
            const std::function<double(int)>& delayMs) {
  for (int i = firstFrame; i < firstFrame + frames; ++i) {
    const uint32_t timestamp = firstTimestamp + static_cast<uint32_t>(i) * kFrameTicks;
    const int64_t arrival = i * kFrameMs + static_cast<int64_t>(delayMs(i));
    detector.Update(500, timestamp, arrival);
    detector.Update(500, timestamp, arrival + 1);
  }
}

TEST(OveruseDetector, TimestampOrderAcrossTheWrap) {
  struct Case {
    uint32_t a;
    uint32_t b;
    bool older;
    bool wrapped;
  };
  // The last two rows sit on either side of the window's edge: 0xFFFF against 0xFFFFFFF0 is
  // compared as plain numbers and so is older, while 0xFFFE against 0xFFFF0001 counts as a pair
  // astride the wrap.
  const Case cases[] = {
      {1, 2, true, false},
      {2, 1, false, false},
      {0x00000100, 0xFFFFFF00, false, true},  // a came after the wrap
      {0xFFFFFF00, 0x00000100, true, true},
      {0xFFFF, 0xFFFFFFF0, true, false},  // outside the wrap window
      {0xFFFE, 0xFFFF0001, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.a << " " << c.b);
    bool wrapped = false;
    EXPECT_EQ(OveruseDetector::IsOlderTimestamp(c.a, c.b, &wrapped), c.older);
    EXPECT_EQ(wrapped, c.wrapped);
  }
}

TEST(OveruseDetector, FramesCountOnlyOnceCompleteAndOlderPacketsAreIgnored) {
  OveruseDetector detector;
  for (int i = 0; i < 5; ++i) detector.Update(1000, 9000, 100 + i);
  detector.Update(1000, 12000, 140);
  EXPECT_EQ(detector.NumOfDeltasForTest(), 0) << "one frame complete, no pair yet";
  detector.Update(1000, 8000, 150);  // older than the current frame
  // 15000 completes frame 12000, which pairs with frame 9000 for the first delta; the packet at
  // 8000 added none.
  detector.Update(1000, 15000, 170);
  EXPECT_EQ(detector.NumOfDeltasForTest(), 1);
  // Across the timestamp wrap: 0xFFFFFF00 then 0x100 is a newer frame.
  OveruseDetector wrap;
  wrap.Update(100, 0xFFFFF000, 0);
  wrap.Update(100, 0xFFFFFF00, 40);
  wrap.Update(100, 0x00000100, 46);
  wrap.Update(100, 0x00000200, 50);
  // Four frames went in and the last is still open: three complete frames make two pairs.
  EXPECT_EQ(wrap.NumOfDeltasForTest(), 2);
}

TEST(OveruseDetector, SteadyArrivalsStayNormalAndNoiseKeepsItsFloor) {
  OveruseDetector detector;
  Stream(detector, 0, 15000, 0, [](int) { return 20.0; });
  EXPECT_EQ(detector.Hypothesis(), kBwNormal);
  EXPECT_DOUBLE_EQ(detector.NoiseVariance(), 1e-7);
}

TEST(OveruseDetector, GrowingQueueIsOverUseAndDrainingQueueUnderUse) {
  OveruseDetector detector;
  Stream(detector, 0, 1000, 0, [](int) { return 20.0; });
  ASSERT_EQ(detector.Hypothesis(), kBwNormal);
  // 5 ms more queueing a frame: over-use after more than 100 ms of it, within a few frames.
  int framesToOveruse = -1;
  for (int i = 1000; i < 1060; ++i) {
    Stream(detector, i, 1, 0, [](int frame) { return 20.0 + 5.0 * (frame - 999); });
    if (framesToOveruse < 0 && detector.Hypothesis() == kBwOverusing) {
      framesToOveruse = i - 999;
    }
  }
  ASSERT_GT(framesToOveruse, 0);
  // Three frames span only 99 ms, so this asks for at least four.
  EXPECT_GE(framesToOveruse * kFrameMs, 100);
  EXPECT_LE(framesToOveruse, 10);
  // The queue drains 10 ms a frame: under-use.
  bool underUse = false;
  for (int i = 1060; i < 1080 && !underUse; ++i) {
    // Goes on from the 320 ms reached above: 315 ms at frame 1060 and still 125 ms at frame 1079,
    // so the delay stays positive.
    Stream(detector, i, 1, 0, [](int frame) { return 325.0 - 10.0 * (frame - 1059); });
    underUse = detector.Hypothesis() == kBwUnderusing;
  }
  EXPECT_TRUE(underUse);
}

TEST(OveruseDetector, RegionSetsTheThreshold) {
  OveruseDetector detector;
  EXPECT_EQ(detector.ThresholdForTest(), 25.0);
  detector.SetRegion(kRcNearMax);
  EXPECT_EQ(detector.ThresholdForTest(), 12.5);
  detector.SetRegion(kRcMaxUnknown);
  EXPECT_EQ(detector.ThresholdForTest(), 25.0);
  detector.SetRegion(kRcAboveMax);
  EXPECT_EQ(detector.ThresholdForTest(), 12.5);
}

TEST(OveruseDetector, StreamWhoseTimestampsJumpBackStartsAfreshAfterASecond) {
  OveruseDetector detector;
  Stream(detector, 0, 50, 1000000000u, [](int) { return 20.0; });
  ASSERT_GT(detector.NumOfDeltasForTest(), 40);
  // The sender restarts its timestamps far back; frames keep coming every 33 ms.
  const int64_t restartMs = 50 * kFrameMs;
  for (int i = 0; i < 40; ++i) {
    detector.Update(500, static_cast<uint32_t>(i) * kFrameTicks, restartMs + i * kFrameMs);
    // Frame 30 comes 990 ms after the first old packet and is still ignored; frame 31, at 1023 ms,
    // is past the limit.
    if (i * kFrameMs < OveruseDetector::kRestartAfterOldPacketsMs) {
      EXPECT_GT(detector.NumOfDeltasForTest(), 40) << "still ignored at frame " << i;
    }
  }
  EXPECT_GT(detector.NumOfDeltasForTest(), 0) << "follows the new timestamps";
  // Only frames 31 to 39 can count after the restart, so a value below 10 shows that the old count
  // was dropped.
  EXPECT_LT(detector.NumOfDeltasForTest(), 10);
}

}  // namespace
}  // namespace tessaromedia
