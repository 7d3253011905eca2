// What the processing module does to synthetic sequences, with the figures printed: flicker
// removal, denoising, colour enhancement, the brightness alarm and the content metrics.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "module/interface/VideoContentMetrics.h"
#include "module/interface/VideoFrame.h"
#include "module/video_processing/main/source/VPMContentAnalysis.h"
#include "module/video_processing/main/source/VideoProcessingModule.h"
#include "module/videojpegyuv/test/SyntheticI420.h"

namespace tessaromedia {
namespace {

using test::I420Picture;

constexpr double kPi = 3.14159265358979;
constexpr uint32_t kTicksPerFrame30 = 3000;  // 90 kHz at 30 fps

// Modules come from VideoProcessingModule::Create, so they go back through Destroy; plain delete,
// the default of unique_ptr, would bypass it.
struct ModuleDeleter {
  void operator()(VideoProcessingModule* module) const { VideoProcessingModule::Destroy(module); }
};

std::unique_ptr<VideoProcessingModule, ModuleDeleter> NewModule() {
  return std::unique_ptr<VideoProcessingModule, ModuleDeleter>(VideoProcessingModule::Create(1));
}

// Reads the first width * height bytes, so it relies on the luma plane coming first in `bytes`
// with no padding between rows.
double LumaMean(const I420Picture& picture) {
  double sum = 0;
  for (int i = 0; i < picture.width * picture.height; ++i) sum += picture.bytes[i];
  return sum / (picture.width * picture.height);
}

// Scales the luma of `picture` by `gain` around black.
I420Picture Lit(const I420Picture& picture, double gain) {
  // Starting from a copy keeps the chroma planes as they were; only the luma bytes are scaled
  // below.
  I420Picture lit = picture;
  for (int i = 0; i < picture.width * picture.height; ++i) {
    // Adding 0.5 makes the cast round to nearest: 100 at gain 1.12 gives 112.5 and is stored as
    // 112. The clamp has to come before the cast, since 240 at 1.12 gives 269.3, which does not
    // fit a byte.
    lit.bytes[i] = static_cast<uint8_t>(std::clamp(picture.bytes[i] * gain + 0.5, 0.0, 255.0));
  }
  return lit;
}

// Runs deflickering over `frames` (30 fps); the frame means before and after, from frame `from`.
void Deflicker(std::vector<I420Picture>& frames, size_t from, std::vector<double>& before,
               std::vector<double>& after) {
  // One module sees the whole sequence in order, so anything it learns from earlier frames carries
  // over to later ones.
  auto module = NewModule();
  for (size_t n = 0; n < frames.size(); ++n) {
    I420Picture& frame = frames[n];
    // Deflickering works in place, so the mean must be taken before the call or the original value
    // is lost.
    const double mean = LumaMean(frame);
    VideoProcessingModule::FrameStats stats;
    // ASSERT macros can only be used in a function returning void, which is why the means come
    // back through reference parameters. A failure here leaves this helper, not the calling test.
    ASSERT_EQ(VideoProcessingModule::GetFrameStats(stats, frame.Y(), frame.width, frame.height), 0);
    ASSERT_EQ(module->Deflickering(frame.Y(), frame.width, frame.height,
                                   90000 + static_cast<uint32_t>(n) * kTicksPerFrame30, stats),
              0);
    // Frames before `from` are still processed but not measured, which gives the filter time to
    // settle.
    if (n >= from) {
      before.push_back(mean);
      after.push_back(LumaMean(frame));
    }
  }
}

// The list must not be empty: minmax_element would then return end iterators, which cannot be
// dereferenced.
double Swing(const std::vector<double>& means) {
  const auto [low, high] = std::minmax_element(means.begin(), means.end());
  return *high - *low;
}

TEST(VideoProcessingEffects, DeflickeringCalmsAliasedMainsFlicker) {
  // 100 Hz light seen at 30 fps flickers at 10 Hz.
  const I420Picture scene = test::Texture(176, 144);
  std::vector<I420Picture> frames;
  // Each frame advances the light by 100 / 30 = 3 1/3 cycles, so the gain repeats every three
  // frames, at about 1.035, 1.082 and 0.883. The phase of 0.3 only shifts where in the cycle those
  // three samples fall.
  for (int n = 0; n < 120; ++n)
    frames.push_back(Lit(scene, 1.0 + 0.12 * std::sin(2 * kPi * 100 * n / 30.0 + 0.3)));
  std::vector<double> before;
  std::vector<double> after;
  // The first 60 frames, two seconds at 30 fps, are left out of the swing, so only the settled
  // state is judged.
  Deflicker(frames, 60, before, after);
  std::printf("flicker: frame-mean swing %.1f before, %.1f after\n", Swing(before), Swing(after));
  EXPECT_LE(Swing(after), Swing(before) / 2);
}

TEST(VideoProcessingEffects, DeflickeringLeavesASlowFade) {
  const I420Picture scene = test::Texture(176, 144);
  std::vector<I420Picture> frames;
  // The gain climbs by 0.0025 a frame, from 0.7 to 0.9975 at frame 119: a real change of light
  // that the filter must not mistake for flicker.
  for (int n = 0; n < 120; ++n) frames.push_back(Lit(scene, 0.7 + 0.3 * n / 120.0));
  std::vector<double> before;
  std::vector<double> after;
  // Measuring from frame 0 means the start of the sequence must be left alone as well.
  Deflicker(frames, 0, before, after);
  double largest = 0;
  // Frames are compared one by one with their own original, because the fade itself has a large
  // swing that says nothing about the filter.
  for (size_t i = 0; i < before.size(); ++i)
    largest = std::max(largest, std::abs(after[i] - before[i]));
  std::printf("fade: largest change of a frame mean %.2f\n", largest);
  EXPECT_LE(largest, 1.0);
}

TEST(VideoProcessingEffects, DenoisingGainsOnAStillSceneAndKeepsAMovingEdge) {
  const I420Picture clean = test::Gradient(176, 144);
  auto module = NewModule();
  double noisyPsnr = 0;
  double denoisedPsnr = 0;
  for (int n = 0; n < 30; ++n) {
    I420Picture noisy = clean;
    // The last argument changes with every frame, so the noise is not one fixed pattern that would
    // look like part of the still scene.
    test::AddNoise(noisy, 5.0, 100 + n);
    // Taken before Denoising overwrites the picture. Both figures are replaced on each pass, so
    // the check after the loop compares the last frame only.
    noisyPsnr = test::PlanePsnr(clean.Y(), noisy.Y(), 176, 144, 176, 176);
    // Only a negative result counts as failure here; unlike most calls in these tests, a positive
    // one is accepted.
    ASSERT_GE(module->Denoising(noisy.Y(), 176, 144), 0);
    denoisedPsnr = test::PlanePsnr(clean.Y(), noisy.Y(), 176, 144, 176, 176);
  }
  std::printf("denoising: %.1f dB noisy, %.1f dB denoised after 30 frames\n", noisyPsnr,
              denoisedPsnr);
  // A gain of 3 dB means the mean squared error has about halved.
  EXPECT_GE(denoisedPsnr - noisyPsnr, 3.0);

  // A bright bar entering dark ground, 4 pixels a frame.
  auto edgeModule = NewModule();
  for (int n = 0; n < 20; ++n) {
    I420Picture frame(176, 144, 30);
    // The edge runs from column 40 to column 116 at frame 19, so it stays inside the 176 columns.
    const int edge = 40 + 4 * n;
    for (int row = 0; row < 144; ++row) {
      for (int x = 0; x < edge; ++x) frame.YAt(x, row) = 200;
    }
    ASSERT_GE(edgeModule->Denoising(frame.Y(), 176, 144), 0);
    for (int row = 0; row < 144; row += 20) {
      // From the second frame on, this column was dark ground one frame earlier. An even blend of
      // old and new would give (30 + 200) / 2 = 115 and fail, so the bar may not lag or leave a
      // ghost.
      EXPECT_GT(frame.YAt(edge - 1, row), 150) << "frame " << n;
      // The first column beyond the bar has been dark in every frame so far, so a high value here
      // means brightness leaked across the edge.
      EXPECT_LT(frame.YAt(edge, row), 80) << "frame " << n;
    }
  }
}

TEST(VideoProcessingEffects, ColourEnhancementBoostsWeakColoursOnly) {
  // One chroma sample per (u, v) pair of a grid around grey.
  std::vector<std::pair<int, int>> pairs;
  for (int u = 0; u < 256; u += 3) {
    for (int v = 0; v < 256; v += 5) pairs.emplace_back(u, v);
  }
  // A chroma sample covers two luma columns and two rows. The 86 values of u and 52 of v make 4472
  // pairs, so a picture 8944 wide and 2 high has a single chroma row with one sample for each
  // pair.
  const int width = 2 * static_cast<int>(pairs.size());
  I420Picture picture(width, 2);
  for (size_t i = 0; i < pairs.size(); ++i) {
    picture.UAt(static_cast<int>(i), 0) = static_cast<uint8_t>(pairs[i].first);
    picture.VAt(static_cast<int>(i), 0) = static_cast<uint8_t>(pairs[i].second);
  }
  // The enhancement works in place, so the original is kept for the luma comparison at the end.
  const I420Picture before = picture;
  ASSERT_EQ(VideoProcessingModule::ColorEnhancement(picture.bytes.data(), width, 2), 0);
  double ratioSum = 0;
  int weak = 0;
  int farChanged = 0;
  for (size_t i = 0; i < pairs.size(); ++i) {
    const int du = pairs[i].first - 128;
    // Grey is (128, 128), so the distance from there measures how strong a colour is.
    const double distance = std::hypot(du, pairs[i].second - 128);
    const int newU = picture.UAt(static_cast<int>(i), 0);
    // Strong colours must keep their exact U value; the comparison adds 1 for each one that does
    // not.
    if (distance > 70) farChanged += newU != pairs[i].first;
    // Small offsets are left out because rounding would swamp the ratio: an offset of 1 can only
    // become a whole number such as 1 or 2, while 8 boosted to 10 gives a usable 1.25.
    if (distance >= 8 && distance <= 40 && std::abs(du) >= 8) {
      ratioSum += std::abs(newU - 128) / static_cast<double>(std::abs(du));
      ++weak;
    }
  }
  const double ratio = ratioSum / weak;
  std::printf("colour enhancement: |U - 128| x %.3f at distances 8-40 (%d samples)\n", ratio, weak);
  EXPECT_GE(ratio, 1.2);
  EXPECT_LE(ratio, 1.3);
  EXPECT_EQ(farChanged, 0);
  // The first width * 2 bytes are the luma plane, which must come through unchanged.
  EXPECT_EQ(std::vector<uint8_t>(picture.bytes.begin(), picture.bytes.begin() + width * 2),
            std::vector<uint8_t>(before.bytes.begin(), before.bytes.begin() + width * 2));
}

TEST(VideoProcessingEffects, BrightnessAlarm) {
  auto module = NewModule();
  const I420Picture scene = test::Texture(352, 288);
  // At a gain of 0.1 even full white ends up at 26, so the whole picture is very dark.
  const I420Picture dark = Lit(scene, 0.1);
  std::vector<int32_t> warnings;
  for (int n = 0; n < 4; ++n) {
    VideoProcessingModule::FrameStats stats;
    ASSERT_EQ(VideoProcessingModule::GetFrameStats(stats, dark.Y(), 352, 288), 0);
    warnings.push_back(module->BrightnessDetection(dark.Y(), 352, 288, stats));
  }
  // The same dark frame goes in four times, yet the warning starts at the third: the alarm wants a
  // run of dark frames, not a single one.
  EXPECT_EQ(warnings, (std::vector<int32_t>{0, 0, VideoProcessingModule::kDarkWarning,
                                            VideoProcessingModule::kDarkWarning}));
  // Clears the run of dark frames, so that the normal sequence is judged from a fresh start.
  module->Reset();
  int normalWarnings = 0;
  for (int n = 0; n < 30; ++n) {
    I420Picture frame = test::MovingSoftShape(352, 288, n);
    test::AddNoise(frame, 3.0, n);
    VideoProcessingModule::FrameStats stats;
    ASSERT_EQ(VideoProcessingModule::GetFrameStats(stats, frame.Y(), 352, 288), 0);
    normalWarnings += module->BrightnessDetection(frame.Y(), 352, 288, stats) != 0;
  }
  EXPECT_EQ(normalWarnings, 0);
}

TEST(VideoProcessingEffects, ContentMetricsRankPictures) {
  // Motion needs two pictures, so the first call only gives the analysis something to compare with
  // and its result is dropped. The metrics are returned by value because the analysis object ends
  // with the lambda.
  auto metricsOf = [](const I420Picture& first, const I420Picture& second) {
    VPMContentAnalysis analysis;
    VideoFrame frame;
    frame.CopyFrame(static_cast<uint32_t>(first.bytes.size()), first.bytes.data());
    frame.SetWidth(first.width);
    frame.SetHeight(first.height);
    analysis.ComputeContentMetrics(&frame);
    // Width and height are not set again, so both pictures must have the same size.
    frame.CopyFrame(static_cast<uint32_t>(second.bytes.size()), second.bytes.data());
    return *analysis.ComputeContentMetrics(&frame);
  };
  const I420Picture flat(176, 144, 120);
  const I420Picture texture = test::Texture(176, 144);
  const VideoContentMetrics flatMetrics = metricsOf(flat, flat);
  const VideoContentMetrics textureMetrics = metricsOf(texture, texture);
  const VideoContentMetrics moving =
      metricsOf(test::MovingSoftShape(176, 144, 0), test::MovingSoftShape(176, 144, 6));
  std::printf("spatial error: flat %.4f, texture %.4f; motion: still %.4f, moving %.4f\n",
              flatMetrics.spatialPredErr, textureMetrics.spatialPredErr,
              textureMetrics.motionMagnitude, moving.motionMagnitude);
  EXPECT_LT(flatMetrics.spatialPredErr, textureMetrics.spatialPredErr);
  EXPECT_LT(flatMetrics.spatialPredErrH, textureMetrics.spatialPredErrH);
  EXPECT_LT(flatMetrics.spatialPredErrV, textureMetrics.spatialPredErrV);
  // The same picture was analysed twice, so there is no difference between frames and the motion
  // must be exactly zero.
  EXPECT_EQ(textureMetrics.motionMagnitude, 0);
  EXPECT_GT(moving.motionMagnitude, 0);
}

}  // namespace
}  // namespace tessaromedia
