/*
 * Checks when frames are decoded and shown, and the pieces that answer rests on: the RTP clock
 * fit, the decode-time record and the map from timestamps to pending pictures. Times come from a
 * settable clock or are passed in as plain milliseconds, so nothing sleeps and the expected delays
 * follow by arithmetic. Results that pass through the clock fit over several arrivals are mostly
 * compared within 2 or 3 ms, because the fit is an estimate.
 */
#include "module/video_coding/main/source/VCMTiming.h"

#include <gtest/gtest.h>

#include "module/video_coding/main/source/VCMCodecTimer.h"
#include "module/video_coding/main/source/VCMTimestampExtrapolator.h"
#include "module/video_coding/main/source/VCMTimestampMap.h"
#include "module/video_coding/main/test/VcmTestSupport.h"

namespace tessaromedia {
namespace {

// One frame at 30 frames per second on the 90 kHz RTP video clock: 3000 / 90000 s, or 33.3 ms.
constexpr uint32_t kVCMTimingFrameTicks = 3000;

TEST(VCMTiming, FirstFrameSetsTheDelayThenItMovesThreeMsPerFrame) {
  testbed::SettableClock clock(1000);
  VCMTiming timing(&clock);
  timing.Reset();
  timing.SetRequiredDelay(50);
  uint32_t timestamp = 90000;
  // The first frame has no earlier one to measure media time from, so the delay goes straight to
  // its target instead of creeping up from 0.
  timing.UpdateCurrentDelay(timestamp);
  EXPECT_EQ(timing.CurrentDelayMs(), 50u + 10u) << "required + decode 0 + render 10";
  timing.SetRequiredDelay(250);
  // The target is now 260, but 3000 ticks allow only 100 * 3000 / 90000 = 3.33 ms of change, cut
  // to 3. The delay therefore reads 63, 66, 69, 72 and 75.
  for (int frame = 1; frame <= 5; ++frame) {
    timestamp += kVCMTimingFrameTicks;
    timing.UpdateCurrentDelay(timestamp);
    EXPECT_EQ(timing.CurrentDelayMs(), 60u + 3u * frame);
  }
  timing.SetRequiredDelay(0);
  timestamp += kVCMTimingFrameTicks;
  timing.UpdateCurrentDelay(timestamp);
  EXPECT_EQ(timing.CurrentDelayMs(), 72u) << "down by 3 as well";
}

TEST(VCMTiming, MediaTimeAcrossTheWrapAndBackwardRestarts) {
  struct Case {
    const char* what;
    uint32_t previous, next;
    uint32_t delay;
  };
  // 0xFFFFF448 is 3000 below 2^32, so the step to 200 is 3200 ticks, worth 3 ms after truncation.
  // A full second allows 100 ms, hence 160. A step backward that is no wrap leaves the delay at
  // 60.
  const Case cases[] = {
      {"wrap from just below 2^32 to 200", 0xFFFFF448u, 200, 63},
      {"one second of media", 90000, 180000, 160},
      {"a restart at a lower timestamp does not jump", 900000, 90000, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testbed::SettableClock clock(1000);
    VCMTiming timing(&clock);
    timing.SetRequiredDelay(50);
    timing.UpdateCurrentDelay(c.previous);
    // Puts the target at 1010, far above each expected result, so the media time is what limits
    // the step and not the target.
    timing.SetRequiredDelay(1000);
    timing.UpdateCurrentDelay(c.next);
    EXPECT_EQ(timing.CurrentDelayMs(), c.delay);
  }
}

TEST(VCMTiming, LateDecodesRaiseTheDelayUpToTheTarget) {
  testbed::SettableClock clock(1000);
  VCMTiming timing(&clock);
  timing.SetRequiredDelay(100);
  timing.UpdateCurrentDelay(90000);  // current 110 = target
  timing.SetRequiredDelay(200);      // target 210
  // Rendering at 500 with a render delay of 10: decoding was due by 490.
  timing.UpdateCurrentDelay(500, 480);
  EXPECT_EQ(timing.CurrentDelayMs(), 110u) << "early: nothing";
  // 530 is 40 ms past the 490 deadline, so 110 grows to 150.
  timing.UpdateCurrentDelay(500, 530);
  EXPECT_EQ(timing.CurrentDelayMs(), 150u);
  // 210 ms late would give 150 + 210 = 360, which the target of 210 cuts off.
  timing.UpdateCurrentDelay(500, 700);
  EXPECT_EQ(timing.CurrentDelayMs(), 210u) << "capped at the target";
}

TEST(VCMTiming, RenderTimeFromTheClockFitAndTheWaitLeft) {
  testbed::SettableClock clock(10000);
  VCMTiming timing(&clock);
  timing.Reset();
  EXPECT_EQ(timing.RenderTimeMs(90000, clock.NowMs()), clock.NowMs()) << "no data, no delay yet";
  timing.SetRequiredDelay(40);
  timing.UpdateCurrentDelay(90000);
  // Frames every 33 ms on time.
  for (int i = 0; i < 10; ++i) {
    timing.IncomingTimestamp(90000 + i * kVCMTimingFrameTicks, clock.NowMs());
    clock.AdvanceMs(33);
  }
  const int64_t render = timing.RenderTimeMs(90000 + 10 * kVCMTimingFrameTicks, clock.NowMs());
  // The ten arrivals put the next frame at about the current clock time; the 50 ms on top are 40
  // required and 10 render delay.
  EXPECT_NEAR(render, clock.NowMs() + 50, 3);
  // The render delay is taken off the wait, as decoding must end before rendering begins: 50 - 10
  // = 40.
  EXPECT_NEAR(timing.MaxWaitingTime(render, clock.NowMs()), 40u, 3u);
  // A frame due right now is already 10 ms behind its decode deadline; the unsigned result has to
  // stop at 0 and not wrap to a huge wait.
  EXPECT_EQ(timing.MaxWaitingTime(clock.NowMs(), clock.NowMs()), 0u);
  // More than two seconds ahead of the clock: no render time.
  EXPECT_EQ(timing.RenderTimeMs(90000 + 10 * kVCMTimingFrameTicks + 90 * 2100, clock.NowMs()), -1);
}

TEST(VCMTiming, TheDualTimingSharesTheMastersClockFit) {
  testbed::SettableClock clock(10000);
  VCMTiming master(&clock, 0, 1);
  VCMTiming dual(&clock, 0, 2, &master);
  // Only the master is fed arrivals. The dual timing can match it exactly only by reading the same
  // fit, and both current delays are still 0.
  for (int i = 0; i < 10; ++i) {
    master.IncomingTimestamp(i * kVCMTimingFrameTicks, clock.NowMs());
    clock.AdvanceMs(33);
  }
  EXPECT_EQ(dual.RenderTimeMs(10 * kVCMTimingFrameTicks, clock.NowMs()),
            master.RenderTimeMs(10 * kVCMTimingFrameTicks, clock.NowMs()));
}

TEST(VCMTimestampExtrapolator, RestartsAfterTenSecondsOfSilence) {
  testbed::SettableClock clock(5000);
  VCMTimestampExtrapolator extrapolator(&clock);
  EXPECT_EQ(extrapolator.ExtrapolateLocalTime(0), -1);
  for (int i = 0; i < 20; ++i) extrapolator.Update(5000 + 33 * i, i * kVCMTimingFrameTicks);
  EXPECT_NEAR(extrapolator.ExtrapolateLocalTime(20 * kVCMTimingFrameTicks), 5000 + 660, 2);
  // 10 001 ms later the fit starts over from the new arrival.
  clock.SetMs(5000 + 33 * 19 + 10001);
  // The new timestamp has no relation to the old ones. A fit that kept its history would miss the
  // arrival time, while a fresh one returns it exactly and adds 10 ms for 900 ticks.
  extrapolator.Update(clock.NowMs(), 5000000);
  EXPECT_EQ(extrapolator.ExtrapolateLocalTime(5000000), clock.NowMs());
  EXPECT_EQ(extrapolator.ExtrapolateLocalTime(5000000 + 900), clock.NowMs() + 10);
}

TEST(VCMTimestampExtrapolator, ExtrapolatesAcrossAWrapItHasNotSeenYet) {
  testbed::SettableClock clock(5000);
  VCMTimestampExtrapolator extrapolator(&clock);
  // Frame 30 lands on 0xFFFFFFFF, so the 30 updates (frames 0 to 29) all stay below the wrap and
  // frame 32 is the first one used beyond it.
  const uint32_t first = 0xFFFFFFFFu - 30 * kVCMTimingFrameTicks;
  for (int i = 0; i < 30; ++i) extrapolator.Update(5000 + 33 * i, first + i * kVCMTimingFrameTicks);
  // Three frames on, past the wrap: about 100 ms after the last update.
  EXPECT_NEAR(extrapolator.ExtrapolateLocalTime(first + 32 * kVCMTimingFrameTicks),
              5000 + 33 * 29 + 100, 3);
  extrapolator.Update(5000 + 33 * 32, first + 32 * kVCMTimingFrameTicks);
  EXPECT_NEAR(extrapolator.ExtrapolateLocalTime(first + 33 * kVCMTimingFrameTicks), 5000 + 33 * 33,
              3);
}

TEST(VCMCodecTimer, IgnoresTheFirstDecodeAndKeepsTheLargestSecondOfTwenty) {
  VCMCodecTimer timer;
  timer.StopTimer(0, 100);
  EXPECT_EQ(timer.RequiredDecodeTimeMs(kVideoFrameDelta), 0) << "the first decode is left out";
  int64_t now = 1000;
  timer.StopTimer(now - 5, now);
  EXPECT_EQ(timer.RequiredDecodeTimeMs(kVideoFrameDelta), 5);
  // 30 ms and 8 ms fall within the same second, which keeps its largest value.
  timer.StopTimer(now + 100 - 30, now + 100);
  timer.StopTimer(now + 200 - 8, now + 200);
  EXPECT_EQ(timer.RequiredDecodeTimeMs(kVideoFrameDelta), 30);
  // Moves past that second, so the 2 ms sample opens a new one and the 30 must now come from the
  // stored history.
  now += 1500;
  timer.StopTimer(now - 2, now);
  EXPECT_EQ(timer.RequiredDecodeTimeMs(kVideoFrameDelta), 30);
  // 20 s later the 30 ms second has aged out.
  for (int second = 1; second <= 21; ++second) {
    timer.StopTimer(now + second * 1000 - 4, now + second * 1000);
  }
  EXPECT_EQ(timer.RequiredDecodeTimeMs(kVideoFrameDelta), 4);
}

TEST(VCMTimestampMap, HoldsTenAndPopsInOrderAcrossTheWrap) {
  int data[12];
  {
    SCOPED_TRACE("the eleventh add drops the oldest");
    VCMTimestampMap map;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(map.Add(1000 + i, &data[i]), 0);
    // -1 reports that an entry was lost: 1000 is gone afterwards, while 1001 can still be popped.
    EXPECT_EQ(map.Add(1010, &data[10]), -1);
    EXPECT_EQ(map.Pop(1000), nullptr);
    EXPECT_EQ(map.Pop(1001), &data[1]);
  }
  {
    SCOPED_TRACE("older than every entry: nothing removed");
    VCMTimestampMap map;
    map.Add(5000, &data[0]);
    map.Add(8000, &data[1]);
    EXPECT_EQ(map.Pop(2000), nullptr);
    EXPECT_EQ(map.Pop(8000), &data[1]) << "5000 skipped on the way";
    EXPECT_TRUE(map.IsEmpty());
  }
  {
    SCOPED_TRACE("entries from before the wrap never stall later pictures");
    VCMTimestampMap map;
    // This start is 4096 ticks below 2^32, so the second entry is still below the wrap and the
    // third has wrapped to 1904. A plain numeric comparison would take the third for the oldest.
    map.Add(0xFFFFF000u, &data[0]);
    map.Add(0xFFFFF000u + kVCMTimingFrameTicks, &data[1]);
    map.Add(0xFFFFF000u + 2 * kVCMTimingFrameTicks, &data[2]);
    EXPECT_EQ(map.Pop(0xFFFFF000u + 2 * kVCMTimingFrameTicks), &data[2]);
    map.Add(0xFFFFF000u + 3 * kVCMTimingFrameTicks, &data[3]);
    EXPECT_EQ(map.Pop(0xFFFFF000u + 3 * kVCMTimingFrameTicks), &data[3]);
    EXPECT_EQ(map.Pop(0x10000000u), nullptr);
  }
}

}  // namespace
}  // namespace tessaromedia
