/*
 * Checks how VCMQmResolution lowers the frame size or frame rate, and raises it again, from
 * content measures and bit rates. Selection plays the caller: it feeds rates and content, asks for
 * a decision and applies it, so successive Decide calls on one Selection build on each other's
 * reductions. A test that needs an unreduced start makes a new Selection. Two short tests at the
 * end cover the fixed answers of VCMQmRobustness and the image type lookup.
 */
#include "module/video_coding/main/source/VCMQmResolution.h"

#include <gtest/gtest.h>

#include "module/interface/VideoContentMetrics.h"
#include "module/video_coding/main/interface/VideoCodingDefines.h"
#include "module/video_coding/main/source/VCMQmRobustness.h"

namespace tessaromedia {
namespace {

// Content of a class: motion 0.01 low, 0.05 medium, 0.1 high; detail 0.01 low, 0.03 medium,
// 0.05 high.
struct Content {
  float motion, detail;
};
constexpr Content kStillPlain{0.01f, 0.01f};    // class 0
constexpr Content kStillDetailed{0.01f, 0.05f};  // class 1
constexpr Content kMovingPlain{0.1f, 0.01f};    // class 3
constexpr Content kMedium{0.05f, 0.03f};         // class 8

enum class Encoder { kStable, kStressed };

// A selection fed as media optimisation feeds it: rates between decisions, then a decision from
// the content, the caller applying the size and frame rate it gets.
class Selection {
 public:
  Selection(uint16_t width, uint16_t height, float frameRate = 30, int layers = 1) {
    EXPECT_EQ(qm_.Initialize(300, frameRate, width, height, layers), VCM_OK);
  }

  // Runs one whole decision period. The returned reference is to the object SelectResolution
  // points at, so the tests read it before calling Decide again. The incoming frame rate stays at
  // 30 unless a test passes another, even after a decision lowered it.
  const VCMResolutionScale& Decide(Content content, float targetKbps, Encoder encoder,
                                   float incomingFrameRate = 30) {
    // A stressed encoder overshoots twofold: at a target of 300 it is reported to send 600.
    const float sent = encoder == Encoder::kStable ? targetKbps : 2 * targetKbps;
    // The rate is in force for the whole period.
    qm_.UpdateRates(targetKbps, sent, incomingFrameRate, 0);
    qm_.ResetRates();
    // Ten equal samples, so an average over them is the value itself and a test can aim just above
    // or below a threshold.
    for (int i = 0; i < 10; ++i) qm_.UpdateRates(targetKbps, sent, incomingFrameRate, 0);
    metrics_.motionMagnitude = content.motion;
    metrics_.spatialPredErr = metrics_.spatialPredErrH = metrics_.spatialPredErrV = content.detail;
    qm_.ResetContentState();
    qm_.UpdateContent(&metrics_);
    VCMResolutionScale* scale = nullptr;
    EXPECT_EQ(qm_.SelectResolution(&scale), VCM_OK);
    // Without this step the next Decide would still start from the old size and frame rate.
    if (scale->change_resolution_spatial || scale->change_resolution_temporal) {
      qm_.UpdateCodecParameters(scale->frame_rate, scale->codec_width, scale->codec_height);
    }
    qm_.ResetRates();
    return *scale;
  }

  VCMQmResolution& qm() { return qm_; }

 private:
  VCMQmResolution qm_;
  VideoContentMetrics metrics_;
};

TEST(VCMQmResolution, GoingDownByContentAndRate) {
  struct Case {
    const char* what;
    uint16_t width, height;
    Content content;
    float target;
    Encoder encoder;
    uint16_t codecWidth, codecHeight;
    float frameRate;
    bool spatial, temporal;
  };
  // The reduced frame rates lie half a frame above the plain quotient: 30 x 2/3 = 20 gives 20.5,
  // and 30 / 2 = 15 gives 15.5. Three quarters of 320x180 would be 240x135, an odd height, so that
  // row expects 160x90.
  const Case cases[] = {
      {"moving, plain, 100 kbit/s: half the size", 640, 480, kMovingPlain, 100, Encoder::kStable,
       320, 240, 30, true, false},
      {"still, plain: two thirds of the frame rate", 640, 480, kStillPlain, 100, Encoder::kStable,
       640, 480, 20.5f, false, true},
      {"medium content under stress: half the frame rate", 640, 480, kMedium, 300,
       Encoder::kStressed, 640, 480, 15.5f, false, true},
      {"1280x720 above its transition rate: none", 1280, 720, kStillPlain, 800,
       Encoder::kStressed, 1280, 720, 30, false, false},
      {"320x180: three quarters would be odd, half instead", 320, 180, kMovingPlain, 60,
       Encoder::kStressed, 160, 90, 30, true, false},
      {"176x144 is never made smaller", 176, 144, kMovingPlain, 10, Encoder::kStable, 176, 144, 30,
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Selection selection(c.width, c.height);
    const VCMResolutionScale& scale = selection.Decide(c.content, c.target, c.encoder);
    EXPECT_EQ(scale.change_resolution_spatial, c.spatial);
    EXPECT_EQ(scale.change_resolution_temporal, c.temporal);
    EXPECT_EQ(scale.codec_width, c.codecWidth);
    EXPECT_EQ(scale.codec_height, c.codecHeight);
    EXPECT_FLOAT_EQ(scale.frame_rate, c.frameRate);
  }
}

TEST(VCMQmResolution, GoesBackUpWhenTheRateAllows) {
  Selection selection(640, 480);
  selection.Decide(kMovingPlain, 100, Encoder::kStable);
  // The factor counts pixels, not sides: 640x480 against 320x240 is 2 x 2 = 4.
  EXPECT_FLOAT_EQ(selection.qm().StateDecFactorSpatial(), 4.0f);
  // Not above 1.25 x 0.5 x 500 = 312.5: stays.
  EXPECT_FALSE(selection.Decide(kMovingPlain, 310, Encoder::kStable).change_resolution_spatial);
  // 320 lies just above the limit of 312.5 and 310 just below it. One step undoes the whole
  // halving, so the factor returns to 1.
  const VCMResolutionScale& up = selection.Decide(kMovingPlain, 320, Encoder::kStable);
  EXPECT_TRUE(up.change_resolution_spatial);
  EXPECT_EQ(up.codec_width, 640);
  EXPECT_EQ(up.codec_height, 480);
  EXPECT_FLOAT_EQ(selection.qm().StateDecFactorSpatial(), 1.0f);

  Selection temporal(640, 480);
  temporal.Decide(kStillPlain, 100, Encoder::kStable);
  // The incoming rate is now the reduced one. Multiplying 20.5 by 1.5 would give 30.75, more than
  // the native 30.
  const VCMResolutionScale& restored =
      temporal.Decide(kStillPlain, 400, Encoder::kStable, /*incomingFrameRate=*/20.5f);
  EXPECT_TRUE(restored.change_resolution_temporal);
  EXPECT_FLOAT_EQ(restored.frame_rate, 30.0f) << "the native rate, not 20.5 x 1.5";
}

TEST(VCMQmResolution, ThreeQuartersTwiceMakeAHalf) {
  Selection selection(640, 480);
  const VCMResolutionScale& first = selection.Decide(kMovingPlain, 300, Encoder::kStressed);
  EXPECT_EQ(first.codec_width, 480);
  EXPECT_EQ(first.codec_height, 360);
  EXPECT_FLOAT_EQ(selection.qm().StateDecFactorSpatial(), 16.0f / 9.0f);
  // The first step gave 480x360, a factor of 4/3 x 4/3 = 16/9. Another three quarters would give
  // 360x270; instead both steps merge into one halving of the native size, and the history shows a
  // single kHalfSpatial with no change behind it.
  const VCMResolutionScale& second = selection.Decide(kMovingPlain, 300, Encoder::kStressed);
  EXPECT_EQ(second.codec_width, 320);
  EXPECT_EQ(second.codec_height, 240);
  EXPECT_NEAR(selection.qm().StateDecFactorSpatial(), 4.0f, 1e-5);
  EXPECT_EQ(selection.qm().DownActionHistory(0).spatial, kHalfSpatial);
  EXPECT_EQ(selection.qm().DownActionHistory(1).spatial, kNoChangeSpatial);
}

TEST(VCMQmResolution, OddSidesOfFourKPlusTwoRoundDownToEven) {
  Selection selection(960, 540);
  const VCMResolutionScale& half = selection.Decide(kMovingPlain, 100, Encoder::kStable);
  EXPECT_EQ(half.codec_width, 480);
  EXPECT_EQ(half.codec_height, 270);
  // Three quarters of 480 is 360, but of 270 it is 202.5, which rounds to the odd 203; the height
  // has to be even, so 202 is expected.
  const VCMResolutionScale& quarter = selection.Decide(kMovingPlain, 150, Encoder::kStressed);
  ASSERT_TRUE(quarter.change_resolution_spatial);
  EXPECT_EQ(quarter.codec_width, 360);
  EXPECT_EQ(quarter.codec_height, 202) << "three quarters of 270 is 203: odd";
}

TEST(VCMQmResolution, TemporalTotalsStayBelowFour) {
  struct Step {
    Content content;
    bool changes;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    float temporalState;
  };
  // The factors multiply: a half counts 2 and two thirds count 1.5. A second half would make 4 and
  // is dropped; 1.5 x 2 = 3 is accepted, but 3 x 1.5 = 4.5 is not.
  const Case cases[] = {
      {"half after half is dropped", {{kStillDetailed, true}, {kStillDetailed, false}}, 2.0f},
      {"half after two thirds gives 3, two thirds more is dropped",
       {{kStillPlain, true}, {kStillDetailed, true}, {kStillPlain, false}},
       3.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Selection selection(640, 480);
    for (const Step& step : c.steps) {
      EXPECT_EQ(selection.Decide(step.content, 50, Encoder::kStable).change_resolution_temporal,
                step.changes);
    }
    EXPECT_FLOAT_EQ(selection.qm().StateDecFactorTemporal(), c.temporalState);
  }
  Selection slow(640, 480, 8);
  EXPECT_FALSE(slow.Decide(kStillDetailed, 50, Encoder::kStable, 8).change_resolution_temporal)
      << "8 frames/s or less";
}

TEST(VCMQmResolution, ACombinedReductionOfTwelveStopsGoingDownButNotUp) {
  Selection selection(640, 480);
  selection.Decide(kMovingPlain, 50, Encoder::kStable);    // spatial 4
  selection.Decide(kStillDetailed, 50, Encoder::kStable);  // temporal 2
  selection.Decide(kStillPlain, 50, Encoder::kStable);     // temporal 3
  EXPECT_FLOAT_EQ(selection.qm().StateDecFactorSpatial() * selection.qm().StateDecFactorTemporal(),
                  12.0f);
  // The content that halved the size at 50 changes nothing at 20, because the total of 4 x 3 = 12
  // has been reached.
  const VCMResolutionScale& none = selection.Decide(kMovingPlain, 20, Encoder::kStable);
  EXPECT_FALSE(none.change_resolution_spatial || none.change_resolution_temporal);
  const VCMResolutionScale& up = selection.Decide(kMovingPlain, 2000, Encoder::kStable);
  EXPECT_TRUE(up.change_resolution_spatial || up.change_resolution_temporal);
}

TEST(VCMQmResolution, TemporalLayersChangeWhatIsReduced) {
  {
    SCOPED_TRACE("two layers: the base layer's 15 frames/s decide");
    Selection selection(640, 480, 30, 2);
    // With one layer the same inputs halve the frame rate; here the width goes to three quarters,
    // 640 to 480.
    const VCMResolutionScale& scale = selection.Decide(kMedium, 300, Encoder::kStressed);
    EXPECT_TRUE(scale.change_resolution_spatial);
    EXPECT_EQ(scale.codec_width, 480);
  }
  {
    SCOPED_TRACE("three layers: only the size");
    Selection selection(640, 480, 30, 3);
    // With one layer these inputs cut the frame rate to two thirds; with three layers the size
    // gives way instead.
    const VCMResolutionScale& scale = selection.Decide(kStillPlain, 100, Encoder::kStable);
    EXPECT_TRUE(scale.change_resolution_spatial);
    EXPECT_FALSE(scale.change_resolution_temporal);
  }
}

TEST(VCMQmResolution, RefusesBadSettingsAndDecidesOnlyWhenInitialised) {
  VCMQmResolution qm;
  VCMResolutionScale* scale = nullptr;
  // Before Initialize the call fails and leaves the caller's pointer as it was, here null.
  EXPECT_EQ(qm.SelectResolution(&scale), VCM_UNINITIALIZED);
  EXPECT_EQ(scale, nullptr);
  // A frame rate or width of zero is refused, and a refused call does not count as initialising:
  // SelectResolution still fails after it.
  EXPECT_EQ(qm.Initialize(300, 0, 640, 480, 1), VCM_PARAMETER_ERROR);
  EXPECT_EQ(qm.Initialize(300, 30, 0, 480, 1), VCM_PARAMETER_ERROR);
  EXPECT_EQ(qm.SelectResolution(&scale), VCM_UNINITIALIZED);
  EXPECT_EQ(qm.Initialize(300, 30, 640, 480, 1), VCM_OK);
  EXPECT_EQ(qm.SelectResolution(&scale), VCM_OK) << "without content: no change";
  EXPECT_FALSE(scale->change_resolution_spatial || scale->change_resolution_temporal);
}

TEST(VCMQmRobustness, NeverAdjusts) {
  VCMQmRobustness robustness;
  EXPECT_FLOAT_EQ(robustness.FecAdjustmentFactor(200, 5000, 60, 900, 255), 1.0f);
  EXPECT_FALSE(robustness.UepProtection(200, 5000, 255, true));
}

TEST(VCMQmMethod, ImageTypesByClosestPixelCount) {
  struct Case {
    uint16_t width, height;
    ImageType type;
  };
  // Sizes need not match a type exactly: 480x270 has 129600 pixels and goes to kCIF.
  const Case cases[] = {{176, 144, kQCIF}, {640, 480, kVGA},     {320, 180, kHCIF},
                        {1920, 1080, kFULLHD}, {480, 270, kCIF}, {1, 1, kQCIF}};
  for (const Case& c : cases) {
    EXPECT_EQ(VCMQmMethod::GetImageType(c.width, c.height), c.type) << c.width << "x" << c.height;
  }
}

}  // namespace
}  // namespace tessaromedia
