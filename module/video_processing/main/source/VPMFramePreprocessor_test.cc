/*
 * Tests the decimator, the preprocessor and the content analysis against a clock that moves only
 * when a test advances it. Decimator tests feed evenly spaced arrivals and look at which frames
 * are kept and at the reported rate. Preprocessor tests push synthetic pictures through
 * PreprocessFrame and check its result code, the output pointer and the metrics. The analysis is
 * also called directly, for its size limits and for black input.
 */
#include "module/video_processing/main/source/VPMFramePreprocessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "module/interface/VideoContentMetrics.h"
#include "module/video_processing/main/source/VPMContentAnalysis.h"
#include "module/video_processing/main/source/VPMVideoDecimator.h"
#include "module/video_processing/main/source/VideoProcessingModule.h"
#include "module/videojpegyuv/test/SyntheticI420.h"
#include "platform/media/I420Size.h"
#include "system_wrappers/test/SettableClock.h"

namespace tessaromedia {
namespace {

using test::I420Picture;

// Microseconds matter here: a 30 fps spacing is 33333 us.
class StepClock : public test::SettableClock {
 public:
  int64_t MillisecondTimestamp() override { return nowUs / 1000; }
  int64_t MicrosecondTimestamp() override { return nowUs; }
  int64_t nowUs = 5000000000;
};

// ASSERT_EQ needs a void function and leaves just this helper on failure, so after a failed copy
// the size and time stamp stay unset while the calling test runs on.
void Fill(VideoFrame& frame, const I420Picture& picture, uint32_t timeStamp = 0) {
  ASSERT_EQ(frame.CopyFrame(static_cast<uint32_t>(picture.bytes.size()), picture.bytes.data()), 0);
  frame.SetWidth(picture.width);
  frame.SetHeight(picture.height);
  frame.SetTimeStamp(timeStamp);
}

// Which of `frames` frames arriving at `incomingFps` the decimator keeps ('K') or drops ('D').
std::string DecimationPattern(uint32_t incomingFps, uint32_t targetFps, int frames) {
  StepClock clock;
  VPMVideoDecimator decimator(clock);
  decimator.SetTargetFrameRate(targetFps);
  std::string pattern;
  for (int i = 0; i < frames; ++i) {
    // Same order as in PreprocessFrame: the arrival is counted first, then the drop decision is
    // asked for.
    decimator.UpdateIncomingFrameRate();
    pattern += decimator.DropFrame() ? 'D' : 'K';
    clock.nowUs += 1000000 / incomingFps;
  }
  return pattern;
}

TEST(VPMVideoDecimator, DropsASteadyShare) {
  struct Case {
    uint32_t incoming, target;
    std::string pattern;  // after the first 70 frames (2 s of history)
  };
  const Case cases[] = {
      {30, 15, "DKDKDKDKDKDK"},
      {30, 20, "KKDKKDKKDKKD"},
      {25, 30, "KKKKKKKKKKKK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.incoming) + " to " + std::to_string(c.target));
    const std::string all = DecimationPattern(c.incoming, c.target, 70 + 60);
    const std::string late = all.substr(70);
    // Where in the cycle frame 70 falls is not fixed, so the comparison starts at the first place
    // the pattern's opening three letters occur.
    const size_t phase = late.find(c.pattern.substr(0, 3));
    ASSERT_NE(phase, std::string::npos) << late;
    EXPECT_EQ(late.substr(phase, 12), c.pattern) << late;
    const auto kept = std::count(late.begin(), late.end(), 'K');
    // Turns the kept share of the last 60 frames into a rate: at 30 fps in and 20 wanted, 40 / 60
    // * 30 = 20. One frame more or less shifts this by 0.5.
    EXPECT_NEAR(static_cast<double>(kept) / late.size() * c.incoming,
                std::min(c.incoming, c.target), 1.0);
  }
}

TEST(VPMVideoDecimator, DecimatedFrameRateIsTheIncomingRateCappedByTheTarget) {
  StepClock clock;
  VPMVideoDecimator decimator(clock);
  decimator.SetTargetFrameRate(20);
  for (int i = 0; i < 90; ++i) {
    decimator.UpdateIncomingFrameRate();
    clock.nowUs += 1000000 / 30;
  }
  EXPECT_EQ(decimator.DecimatedFrameRate(), 20u);
  decimator.EnableTemporalDecimation(false);
  EXPECT_EQ(decimator.DecimatedFrameRate(), 30u);
  EXPECT_FALSE(decimator.DropFrame());
  // Set while decimation is off; the former target of 20 has to come back as 10 once it is on
  // again.
  decimator.SetMaxFrameRate(10);
  decimator.EnableTemporalDecimation(true);
  EXPECT_EQ(decimator.DecimatedFrameRate(), 10u) << "the maximum lowers the target";
}

class FramePreprocessor : public ::testing::Test {
 protected:
  // Declared before the preprocessor, which is built with a reference to it, so the clock is
  // constructed first and destroyed last.
  StepClock clock_;
  VPMFramePreprocessor preprocessor_{3, clock_};
};

TEST_F(FramePreprocessor, ScalesToTheTargetKeepingTheTimeStamp) {
  ASSERT_EQ(preprocessor_.SetTargetResolution(320, 240, 30), 0);
  VideoFrame frame;
  Fill(frame, test::Gradient(640, 480), 123456);
  // A value other than 0, so that the check below can tell a copied render time from one left at
  // 0.
  frame.SetRenderTime(777);
  VideoFrame* processed = nullptr;
  ASSERT_EQ(preprocessor_.PreprocessFrame(frame, &processed), 0);
  ASSERT_NE(processed, nullptr);
  EXPECT_EQ(processed->Width(), 320u);
  EXPECT_EQ(processed->Height(), 240u);
  EXPECT_EQ(processed->Length(), platform::media::I420Size(320, 240));
  EXPECT_EQ(processed->TimeStamp(), 123456u);
  EXPECT_EQ(processed->RenderTimeMs(), 0) << "only the time stamp is taken";
  EXPECT_EQ(preprocessor_.DecimatedWidth(), 320u);
  EXPECT_EQ(preprocessor_.DecimatedHeight(), 240u);
}

TEST_F(FramePreprocessor, PassesFramesOfTheTargetSizeOrInModeZero) {
  VideoFrame frame;
  Fill(frame, test::Gradient(161, 121));
  VideoFrame* processed = &frame;
  EXPECT_LT(preprocessor_.PreprocessFrame(frame, &processed), 0) << "no target yet";

  ASSERT_EQ(preprocessor_.SetTargetResolution(161, 121, 30), 0);
  EXPECT_EQ(preprocessor_.PreprocessFrame(frame, &processed), 0);
  EXPECT_EQ(processed, nullptr);

  preprocessor_.SetInputFrameResampleMode(VideoProcessingModule::kNoRescaling);
  ASSERT_EQ(preprocessor_.SetTargetResolution(80, 60, 30), 0);
  // 40 ms is the spacing of 25 fps, slower than the target of 30, so this frame should not be
  // dropped. The target now differs from the frame's size, and just the mode prevents scaling.
  clock_.nowUs += 40000;
  EXPECT_EQ(preprocessor_.PreprocessFrame(frame, &processed), 0);
  EXPECT_EQ(processed, nullptr) << "mode 0 never scales";
}

TEST_F(FramePreprocessor, RefusesZeroSettingsAndEmptyFrames) {
  EXPECT_EQ(preprocessor_.SetTargetResolution(0, 240, 30), kVpmParameterError);
  EXPECT_EQ(preprocessor_.SetTargetResolution(320, 240, 0), kVpmParameterError);
  EXPECT_EQ(preprocessor_.SetMaxFrameRate(0), kVpmParameterError);
  VideoFrame empty;
  VideoFrame* processed = nullptr;
  EXPECT_EQ(preprocessor_.PreprocessFrame(empty, &processed), kVpmParameterError);
}

TEST_F(FramePreprocessor, DropsBeforeTouchingPixels) {
  ASSERT_EQ(preprocessor_.SetTargetResolution(64, 48, 15), 0);
  VideoFrame frame;
  Fill(frame, test::Gradient(64, 48));
  int dropped = 0;
  for (int i = 0; i < 60; ++i) {
    VideoFrame* processed = nullptr;
    const int32_t result = preprocessor_.PreprocessFrame(frame, &processed);
    ASSERT_TRUE(result == kVpmOk || result == kVpmFrameDropped);
    dropped += result == kVpmFrameDropped;
    clock_.nowUs += 1000000 / 30;
  }
  // Half of 60 frames go when 30 fps is cut to 15. The margin of 2 leaves room for the start, when
  // little arrival history exists.
  EXPECT_NEAR(dropped, 30, 2);
}

TEST_F(FramePreprocessor, AnalysesEverySecondFrame) {
  ASSERT_EQ(preprocessor_.SetTargetResolution(64, 48, 30), 0);
  // The clock stands still in this test, so decimation is turned off to keep arrival times from
  // deciding which frames get through.
  preprocessor_.EnableTemporalDecimation(false);
  preprocessor_.EnableContentAnalysis(true);
  VideoFrame* processed = nullptr;
  VideoFrame frame;
  Fill(frame, test::MovingSoftShape(64, 48, 0));
  ASSERT_EQ(preprocessor_.PreprocessFrame(frame, &processed), 0);
  ASSERT_NE(preprocessor_.ContentMetrics(), nullptr);
  EXPECT_EQ(preprocessor_.ContentMetrics()->motionMagnitude, 0) << "first frame";
  Fill(frame, test::MovingSoftShape(64, 48, 4));
  ASSERT_EQ(preprocessor_.PreprocessFrame(frame, &processed), 0);
  EXPECT_EQ(preprocessor_.ContentMetrics()->motionMagnitude, 0) << "not analysed";
  // The third call repeats the second picture, but the analyser last saw the first one. The shift
  // of 4 therefore shows up as motion only now.
  ASSERT_EQ(preprocessor_.PreprocessFrame(frame, &processed), 0);
  EXPECT_GT(preprocessor_.ContentMetrics()->motionMagnitude, 0);
  preprocessor_.Reset();
  EXPECT_EQ(preprocessor_.ContentMetrics(), nullptr);
}

TEST(VPMContentAnalysis, SmallAndBlackPictures) {
  VPMContentAnalysis analysis;
  EXPECT_EQ(analysis.ComputeContentMetrics(nullptr), nullptr);
  struct Case {
    int width, height;
    bool metrics;
  };
  // The limit lies between 32 and 33 pixels and applies to each direction by itself; 161x121 adds
  // odd dimensions well above it.
  const Case cases[] = {{32, 100, false}, {100, 32, false}, {33, 33, true}, {161, 121, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    VideoFrame frame;
    Fill(frame, I420Picture(c.width, c.height, 0));
    // The first pass has no previous frame of this size, while the second compares the picture
    // with itself; motion must be 0 either way.
    for (int i = 0; i < 2; ++i) {
      const VideoContentMetrics* metrics = analysis.ComputeContentMetrics(&frame);
      ASSERT_EQ(metrics != nullptr, c.metrics);
      if (metrics == nullptr) continue;
      EXPECT_EQ(metrics->spatialPredErr, 0) << "black gives 0, not NaN";
      EXPECT_EQ(metrics->spatialPredErrH, 0);
      EXPECT_EQ(metrics->spatialPredErrV, 0);
      EXPECT_EQ(metrics->motionMagnitude, 0);
    }
  }
}

}  // namespace
}  // namespace tessaromedia
