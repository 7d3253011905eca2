/*
 * Checks the frame queue against a clock that moves only when a test moves it, so each time limit
 * can be hit to the millisecond. The tests cover the accepted range of render times, the limit on
 * allocated frames with and without recycling, and the choice among several due frames.
 */
#include "module/video_render/main/source/VideoRenderFrames.h"

#include <gtest/gtest.h>

#include <vector>

#include "module/interface/VideoFrame.h"
#include "system_wrappers/test/SettableClock.h"

namespace tessaromedia {
namespace {

using StepClock = test::SettableClock;

// A frame of `bytes` bytes (all `fill`) due at `renderTime`.
void Make(VideoFrame& frame, int64_t renderTime, uint8_t fill = 1, uint32_t bytes = 24) {
  // The fill byte marks the picture, so a test can tell from the first byte which frame came out.
  const std::vector<uint8_t> picture(bytes, fill);
  frame.CopyFrame(bytes, picture.data());
  frame.SetWidth(4);
  frame.SetHeight(4);
  frame.SetRenderTime(renderTime);
}

TEST(VideoRenderFrames, AcceptsRenderTimesFrom500MsAgoTo10SAhead) {
  struct Case {
    int64_t offset;
    bool accepted;
  };
  // Each limit is tried on its last accepted value and one millisecond beyond it.
  const Case cases[] = {{-500, true}, {-501, false}, {10000, true}, {10001, false}, {0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    // A fresh clock and queue for each case, so an accepted frame is always the first and AddFrame
    // returns 1.
    StepClock clock;
    VideoRenderFrames frames(clock);
    VideoFrame frame;
    Make(frame, clock.nowMs.load() + c.offset, 7);
    // The buffer address shows whether the picture moved: an accepted frame comes back with
    // another buffer, a refused one with the same.
    const uint8_t* picture = frame.Buffer();
    const int32_t result = frames.AddFrame(&frame);
    if (c.accepted) {
      EXPECT_EQ(result, 1);
      EXPECT_NE(frame.Buffer(), picture) << "the picture moved into the queue";
      EXPECT_EQ(frame.Length(), 0u);
    } else {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(frame.Buffer(), picture) << "a refused frame is left as it was";
      EXPECT_EQ(frame.Length(), 24u);
    }
  }
}

TEST(VideoRenderFrames, AcceptsThe301stFrameOnlyWithoutARecycledOne) {
  StepClock clock;
  VideoRenderFrames frames(clock);
  VideoFrame frame;
  for (int i = 1; i <= 301; ++i) {
    // Filled anew each round, as AddFrame swaps the picture away and leaves the frame empty.
    Make(frame, clock.nowMs.load() + 5000);
    ASSERT_EQ(frames.AddFrame(&frame), i);
  }
  Make(frame, clock.nowMs.load() + 5000);
  EXPECT_EQ(frames.AddFrame(&frame), -1) << "the 302nd";

  // One frame shown and given back: the recycled frame is always taken.
  clock.nowMs += 5000;
  // All 301 are due at this moment. 300 are recycled and one is handed out; giving it back makes
  // 301 recycled frames, enough for the second loop to run without allocating.
  std::unique_ptr<VideoFrame> shown = frames.FrameToRender();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(frames.IncomingCountForTest(), 0u) << "all were due; only the newest is shown";
  EXPECT_EQ(frames.EmptyCountForTest(), 300u);
  frames.ReturnFrame(std::move(shown));
  for (int i = 1; i <= 301; ++i) {
    Make(frame, clock.nowMs.load() + 5000);
    ASSERT_EQ(frames.AddFrame(&frame), i);
  }
  EXPECT_EQ(frames.EmptyCountForTest(), 0u);
}

TEST(VideoRenderFrames, ShowsTheNewestOfThreeDueFrames) {
  StepClock clock;
  VideoRenderFrames frames(clock);
  VideoFrame frame;
  for (uint8_t n = 1; n <= 3; ++n) {
    // Render times are +20, +30 and +40, with fill bytes 1, 2 and 3.
    Make(frame, clock.nowMs.load() + 10 + 10 * n, n);
    frames.AddFrame(&frame);
  }
  Make(frame, clock.nowMs.load() + 500, 4);
  frames.AddFrame(&frame);
  EXPECT_EQ(frames.FrameToRender(), nullptr) << "the first, at +20, is due at +10";
  EXPECT_EQ(frames.TimeToNextFrameRelease(), 10u);
  clock.nowMs += 30;  // frames at +20, +30, +40 are due (render delay 10 ms)
  std::unique_ptr<VideoFrame> shown = frames.FrameToRender();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->Buffer()[0], 3);
  EXPECT_EQ(frames.EmptyCountForTest(), 2u) << "the two older ones recycled";
  EXPECT_EQ(frames.IncomingCountForTest(), 1u);
  // The remaining frame is due at +500 and the clock stands at +30: 500 - 10 - 30 = 460.
  EXPECT_EQ(frames.TimeToNextFrameRelease(), 460u);
  frames.ReturnFrame(std::move(shown));
  EXPECT_EQ(frames.EmptyCountForTest(), 3u);
  frames.ReleaseAllFrames();
  EXPECT_EQ(frames.TimeToNextFrameRelease(), 200u) << "an empty queue waits the idle time";
}

}  // namespace
}  // namespace tessaromedia
