/*
 * Exercises the module through its public interface on synthetic I420 pictures, mostly of one flat
 * colour, so that expected results can be worked out by hand. Operations with a history get a
 * series of frames on one module, and a new module or a Reset separates the cases. Bad input is
 * tried one fault at a time with the other arguments valid, so that each refusal has a single
 * cause.
 */
#include "module/video_processing/main/source/VideoProcessingModule.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "module/interface/VideoFrame.h"
#include "module/video_processing/main/source/ColorEnhancementTable.h"
#include "module/videojpegyuv/test/SyntheticI420.h"

namespace tessaromedia {
namespace {

using test::I420Picture;

// Lets unique_ptr give modules back through Destroy, also when a failed ASSERT leaves the test
// early.
struct ModuleDeleter {
  void operator()(VideoProcessingModule* module) const { VideoProcessingModule::Destroy(module); }
};
using ModulePtr = std::unique_ptr<VideoProcessingModule, ModuleDeleter>;

ModulePtr NewModule() { return ModulePtr(VideoProcessingModule::Create(7)); }

TEST(VideoProcessingModule, GetFrameStatsSamplesByPictureSize) {
  struct Case {
    uint32_t width, height, numPixels;
    uint8_t subSampling;
  };
  // The sizes sit on the limits: 176 x 144 is sampled at step 2 as 88 x 72 = 6336, while one row
  // less falls below 25344 pixels and counts in full. 640 x 480 at step 8 gives 80 x 60 = 4800.
  const Case cases[] = {
      {176, 144, 6336, 1}, {176, 143, 176 * 143, 0}, {352, 288, 6336, 2},
      {640, 480, 4800, 3}, {161, 121, 161 * 121, 0}, {3, 3, 9, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const I420Picture picture(static_cast<int>(c.width), static_cast<int>(c.height), 100);
    VideoProcessingModule::FrameStats stats;
    ASSERT_EQ(VideoProcessingModule::GetFrameStats(stats, picture.Y(), c.width, c.height), 0);
    EXPECT_EQ(stats.numPixels, c.numPixels);
    EXPECT_EQ(stats.subSamplWidth, c.subSampling);
    EXPECT_EQ(stats.subSamplHeight, c.subSampling);
    EXPECT_EQ(stats.mean, 100u);
    EXPECT_TRUE(VideoProcessingModule::ValidFrameStats(stats));
  }
  // Both refused calls return before filling anything, so these statistics still count as invalid
  // at the end.
  VideoProcessingModule::FrameStats stats;
  const I420Picture picture(4, 4);
  EXPECT_EQ(VideoProcessingModule::GetFrameStats(stats, nullptr, 4, 4), kVpmParameterError);
  EXPECT_EQ(VideoProcessingModule::GetFrameStats(stats, picture.Y(), 0, 4), kVpmParameterError);
  EXPECT_FALSE(VideoProcessingModule::ValidFrameStats(stats));
}

// Brightness of a 176 x 144 frame: flat luma `level`, or a share of pixels at an extreme.
int32_t Brightness(VideoProcessingModule& module, uint8_t level) {
  const I420Picture picture(176, 144, level);
  VideoProcessingModule::FrameStats stats;
  // EXPECT and not ASSERT, because a fatal assertion can only be used in a function returning
  // void.
  EXPECT_EQ(VideoProcessingModule::GetFrameStats(stats, picture.Y(), 176, 144), 0);
  return module.BrightnessDetection(picture.Y(), 176, 144, stats);
}

TEST(VideoProcessingModule, BrightnessWarnsOnTheThirdFrameInARow) {
  using M = VideoProcessingModule;
  struct Case {
    const char* what;
    std::vector<uint8_t> levels;
    std::vector<int32_t> warnings;
  };
  // A warning needs three extreme frames in a row and then holds while they go on. In the second
  // case the 240 ends the dark run after two frames, and the two dark ones that follow are again
  // too few.
  const Case cases[] = {
      {"dark", {10, 10, 10, 10}, {M::kNoWarning, M::kNoWarning, M::kDarkWarning, M::kDarkWarning}},
      {"a bright frame between dark ones",
       {10, 10, 240, 10, 10},
       {M::kNoWarning, M::kNoWarning, M::kNoWarning, M::kNoWarning, M::kNoWarning}},
      {"bright", {240, 240, 240}, {M::kNoWarning, M::kNoWarning, M::kBrightWarning}},
      {"a normal scene", {128, 100, 160, 128}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new module for each case, so that a dark or bright run cannot carry over from the case
    // before.
    ModulePtr module = NewModule();
    for (size_t i = 0; i < c.levels.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(Brightness(*module, c.levels[i]), c.warnings[i]);
    }
  }
}

TEST(VideoProcessingModule, BrightnessRefusesBadInput) {
  ModulePtr module = NewModule();
  const I420Picture picture(16, 16);
  // Never filled, so its pixel count is 0 and the call is refused although the picture is good.
  VideoProcessingModule::FrameStats empty;
  EXPECT_EQ(module->BrightnessDetection(picture.Y(), 16, 16, empty), kVpmParameterError);
  VideoProcessingModule::FrameStats stats;
  ASSERT_EQ(VideoProcessingModule::GetFrameStats(stats, picture.Y(), 16, 16), 0);
  EXPECT_EQ(module->BrightnessDetection(nullptr, 16, 16, stats), kVpmParameterError);
  EXPECT_EQ(module->BrightnessDetection(picture.Y(), 16, 0, stats), kVpmParameterError);
}

TEST(VideoProcessingModule, ColorEnhancementTableRows) {
  const int columns[] = {64, 96, 112, 128, 144, 160, 192};
  struct Row {
    int row;
    int values[7];
  };
  // The row is the chroma value being changed and the column is the other chroma value. Weak
  // colours move away from the middle: 96 becomes 88 and 144 becomes 149 in column 128. Strong
  // ones hardly move: 64 becomes 62 there.
  const Row rows[] = {
      {64, {64, 64, 63, 62, 63, 64, 64}},         {96, {96, 91, 89, 88, 89, 92, 96}},
      {112, {112, 109, 107, 108, 107, 109, 112}}, {120, {120, 118, 118, 121, 118, 118, 120}},
      {128, {128, 128, 128, 127, 128, 128, 128}}, {136, {136, 138, 139, 136, 139, 138, 136}},
      {144, {144, 148, 149, 149, 149, 147, 144}}, {160, {160, 164, 167, 168, 167, 164, 160}},
      {192, {192, 192, 193, 193, 193, 192, 192}},
  };
  for (const Row& r : rows) {
    for (int i = 0; i < 7; ++i) {
      EXPECT_EQ(kColorTable[r.row][columns[i]], r.values[i])
          << "row " << r.row << " column " << columns[i];
    }
  }
  // The two extremes map to themselves whatever the other chroma value is.
  for (int column = 0; column < 256; ++column) {
    EXPECT_EQ(kColorTable[0][column], 0);
    EXPECT_EQ(kColorTable[255][column], 255);
  }
}

TEST(VideoProcessingModule, ColorEnhancementTouchesExactlyTheChromaPlanes) {
  // Odd sides, where the chroma planes round up: 3 x 3 has 9 luma bytes and two planes of 2 x 2,
  // 17 bytes in all.
  for (auto [width, height] : {std::pair{3, 3}, std::pair{161, 121}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    // The table turns grey 128 with 128 into 127, so a chroma byte that was processed can be told
    // from one that was not.
    I420Picture picture(width, height, 50, 128, 128);
    picture.bytes.push_back(128);  // a byte past the picture
    ASSERT_EQ(VideoProcessingModule::ColorEnhancement(picture.bytes.data(), width, height), 0);
    // Also the index of the first U byte, so luma - 1 is the last Y.
    const size_t luma = static_cast<size_t>(width) * height;
    EXPECT_EQ(picture.bytes[luma - 1], 50);
    EXPECT_EQ(picture.bytes[luma], 127) << "grey U";
    // Size - 2, because the last byte is the extra one appended above.
    EXPECT_EQ(picture.bytes[picture.bytes.size() - 2], 127) << "the last V";
    EXPECT_EQ(picture.bytes.back(), 128) << "nothing past the picture";
  }
  EXPECT_EQ(VideoProcessingModule::ColorEnhancement(nullptr, 4, 4), -1);
  // 24 bytes hold a whole 4 x 4 picture, 16 luma and 8 chroma, so the zero height alone causes the
  // refusal.
  uint8_t bytes[24] = {};
  EXPECT_EQ(VideoProcessingModule::ColorEnhancement(bytes, 4, 0), -1);
}

TEST(VideoProcessingModule, FrameFormsRefuseAFrameShorterThanItsPicture) {
  // 161 x 121 cut to 161 x 121 x 3 / 2 bytes: the last 142 bytes of V are missing.
  const I420Picture picture(161, 121, 50, 90, 200);
  VideoFrame frame;
  ASSERT_EQ(frame.CopyFrame(161 * 121 * 3 / 2, picture.bytes.data()), 0);
  frame.SetWidth(161);
  frame.SetHeight(121);
  ModulePtr module = NewModule();
  VideoProcessingModule::FrameStats stats;
  // Taken from the complete picture, so the statistics are valid and the calls below can only fail
  // on the frame's length.
  ASSERT_EQ(VideoProcessingModule::GetFrameStats(stats, picture.Y(), 161, 121), 0);
  // Compared at the end to show that the refused operations wrote nothing into the frame.
  const std::vector<uint8_t> before(frame.Buffer(), frame.Buffer() + frame.Length());
  EXPECT_EQ(VideoProcessingModule::ColorEnhancement(frame), -1);
  EXPECT_EQ(module->Deflickering(frame, stats), -1);
  EXPECT_EQ(module->Denoising(frame), -1);
  EXPECT_EQ(module->BrightnessDetection(frame, stats), kVpmParameterError);
  VideoProcessingModule::FrameStats frameStats;
  EXPECT_EQ(VideoProcessingModule::GetFrameStats(frameStats, frame), kVpmParameterError);
  EXPECT_EQ(std::vector<uint8_t>(frame.Buffer(), frame.Buffer() + frame.Length()), before);
}

TEST(VideoProcessingModule, DeflickeringLeavesFramesAloneWithoutAnEstimate) {
  ModulePtr module = NewModule();
  struct Case {
    const char* what;
    uint32_t frameIntervalTicks;  // 90 kHz
    int frames;
  };
  // At 90 kHz, 3000 ticks are 1/30 s and 1500 ticks are 1/60 s.
  const Case cases[] = {
      {"one frame: no history", 3000, 1},
      {"60 frames a second: a history of 32 or more", 1500, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The module is shared by the cases, so Reset has to remove the history of the one before.
    module->Reset();
    for (int i = 0; i < c.frames; ++i) {
      // The luma swings between 140 and 60 on every frame, yet each call has to return 0 and leave
      // all bytes alone.
      I420Picture picture(64, 48, static_cast<uint8_t>(i % 2 ? 60 : 140));
      const I420Picture before = picture;
      // Computed afresh for each frame, since Deflickering takes the statistics by reference and
      // may clear them.
      VideoProcessingModule::FrameStats stats;
      ASSERT_EQ(VideoProcessingModule::GetFrameStats(stats, picture.Y(), 64, 48), 0);
      EXPECT_EQ(module->Deflickering(picture.Y(), 64, 48, 1000 + i * c.frameIntervalTicks, stats),
                0);
      EXPECT_EQ(picture.bytes, before.bytes);
    }
  }
}

TEST(VideoProcessingModule, DeflickeringRefusesBadInput) {
  ModulePtr module = NewModule();
  I420Picture picture(16, 16);
  VideoProcessingModule::FrameStats stats;
  ASSERT_EQ(VideoProcessingModule::GetFrameStats(stats, picture.Y(), 16, 16), 0);
  EXPECT_EQ(module->Deflickering(nullptr, 16, 16, 0, stats), -1);
  // A height of 1 is refused too, not just 0.
  EXPECT_EQ(module->Deflickering(picture.Y(), 16, 1, 0, stats), -1);
  VideoProcessingModule::FrameStats empty;
  EXPECT_EQ(module->Deflickering(picture.Y(), 16, 16, 0, empty), -1);
}

TEST(VideoProcessingModule, DenoisingReplacesSteadyPixelsOnly) {
  ModulePtr module = NewModule();
  EXPECT_EQ(module->Denoising(nullptr, 16, 16), -1);
  I420Picture still(32, 32, 100);
  EXPECT_EQ(module->Denoising(still.Y(), 32, 0), -1);
  int32_t replaced = 0;
  // The same picture 20 times, giving the running means time to settle; only the last frame's
  // count is checked.
  for (int frame = 0; frame < 20; ++frame) {
    I420Picture picture(32, 32, 100);
    replaced = module->Denoising(picture.Y(), 32, 32);
  }
  EXPECT_EQ(replaced, 32 * 32) << "a still scene settles on its means";
  I420Picture jump(32, 32, 100);
  // One pixel of 1024 leaps from 100 to 255, so 1023 are replaced and this one stays.
  jump.YAt(5, 5) = 255;
  EXPECT_EQ(module->Denoising(jump.Y(), 32, 32), 32 * 32 - 1);
  EXPECT_EQ(jump.YAt(5, 5), 255) << "a pixel that jumps is kept";
  VideoFrame frame;
  ASSERT_EQ(frame.CopyFrame(static_cast<uint32_t>(still.bytes.size()), still.bytes.data()), 0);
  // The buffer holds 32 x 32, 1536 bytes, and 16 x 16 needs only 384, so the length check passes.
  // The 0 therefore comes from the change of size and is not an error.
  frame.SetWidth(16);
  frame.SetHeight(16);
  EXPECT_EQ(module->Denoising(frame), 0) << "a new size starts afresh";
}

}  // namespace
}  // namespace tessaromedia
