/*
 * Checks the return values and last errors of ViEImageProcessImpl on a local engine, then checks
 * over a link of two engines that a filter on the sender changes the pictures the receiver
 * renders. One filter class serves both roles in the link test: one instance paints a white block,
 * the other looks for it after coding and decoding. Its counters are atomic so that the test can
 * poll them while the link runs.
 */
#include "video_engine/source/ViEImageProcessImpl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>

#include "video_engine/source/ViECapture.h"
#include "video_engine/source/ViEErrors.h"
#include "video_engine/test/VideoEngineLink.h"

namespace tessaromedia {
namespace {

// Paints the bottom-right 32 x 32 luma block white, or counts the pictures whose block is
// (nearly) white.
class ImageProcessTestFilter : public EffectFilter {
 public:
  // The role is fixed for the life of the object: true paints, false only inspects the buffer.
  explicit ImageProcessTestFilter(bool paint) : paint_(paint) {}
  int FilterFrame(int, unsigned char* buffer, unsigned int, unsigned int width,
                  unsigned int height) override {
    ++seen;
    int white = 0;
    // The picture must be at least 32 pixels wide and high, or the unsigned subtractions wrap. For
    // 176 x 144 the loop covers rows 112 to 143, and the first `row` starts at 112 * 176 + 144 =
    // 19856. The row stride is taken to be `width`.
    for (unsigned int y = height - 32; y < height; ++y) {
      unsigned char* row = buffer + y * width + width - 32;
      if (paint_) {
        memset(row, 255, 32);
      } else {
        for (int x = 0; x < 32; ++x) white += row[x] > 230 ? 1 : 0;
      }
    }
    // Allows for coding loss: the integer limit is 32 * 32 * 9 / 10 = 921, so at least 922 of the
    // 1024 pixels must be brighter than 230.
    if (!paint_ && white > 32 * 32 * 9 / 10) ++marked;
    return 0;
  }
  std::atomic<int> seen{0};
  std::atomic<int> marked{0};

 private:
  const bool paint_;
};

// Runs a table of calls on one engine and compares result and last error after each. The rows
// build on each other, so their order matters: "filter off again", for example, fails only because
// the row before it removed the filter.
TEST(ViEImageProcessImpl, CodesOfTheThreePlacesAndSwitches) {
  vietest::Engine cold(/*init=*/false);
  ImageProcessTestFilter filter(/*paint=*/true);
  // No capture device exists here either, yet the expected error is kViENotInitialized, which pins
  // down that the initialization check comes first.
  EXPECT_EQ(cold.part<ViEImageProcessImpl>().RegisterCaptureEffectFilter(4097, filter), -1);
  EXPECT_EQ(cold.base().LastError(), kViENotInitialized);

  vietest::Engine engine;
  ViEImageProcess& process = engine.part<ViEImageProcessImpl>();
  vietest::Held<ViECapture> capture(engine.vie());
  int capture_id = -1;
  ViEExternalCapture* external = nullptr;
  ASSERT_EQ(capture->AllocateExternalCaptureDevice(capture_id, external), 0);
  int channel = -1;
  ASSERT_EQ(engine.base().CreateChannel(channel), 0);
  ImageProcessTestFilter second(/*paint=*/true);
  struct Case {
    const char* what;
    std::function<int()> call;
    int result;
    int error;
  };
  const Case cases[] = {
      {"capture filter", [&] { return process.RegisterCaptureEffectFilter(capture_id, filter); },
       0, 0},
      {"a second capture filter",
       [&] { return process.RegisterCaptureEffectFilter(capture_id, second); }, -1,
       kViEImageProcessFilterExists},
      {"capture filter off", [&] { return process.DeregisterCaptureEffectFilter(capture_id); }, 0,
       0},
      {"capture filter off again",
       [&] { return process.DeregisterCaptureEffectFilter(capture_id); }, -1,
       kViEImageProcessFilterDoesNotExist},
      {"no capture device", [&] { return process.EnableDenoising(4100, true); }, -1,
       kViEImageProcessInvalidCaptureId},
      {"send filter without channel", [&] { return process.RegisterSendEffectFilter(9, filter); },
       -1, kViEImageProcessInvalidChannelId},
      {"render filter without channel",
       [&] { return process.RegisterRenderEffectFilter(9, filter); }, -1,
       kViEImageProcessInvalidChannelId},
      {"send filter", [&] { return process.RegisterSendEffectFilter(channel, filter); }, 0, 0},
      {"send filter twice", [&] { return process.RegisterSendEffectFilter(channel, second); }, -1,
       kViEImageProcessFilterExists},
      {"render filter off while none", [&] { return process.DeregisterRenderEffectFilter(channel); },
       -1, kViEImageProcessFilterDoesNotExist},
      {"deflickering on", [&] { return process.EnableDeflickering(capture_id, true); }, 0, 0},
      {"deflickering on again", [&] { return process.EnableDeflickering(capture_id, true); }, -1,
       kViEImageProcessAlreadyEnabled},
      {"deflickering off", [&] { return process.EnableDeflickering(capture_id, false); }, 0, 0},
      {"deflickering off again", [&] { return process.EnableDeflickering(capture_id, false); },
       -1, kViEImageProcessAlreadyDisabled},
      {"denoising on", [&] { return process.EnableDenoising(capture_id, true); }, 0, 0},
      {"denoising on again", [&] { return process.EnableDenoising(capture_id, true); }, 0, 0},
      {"colour enhancement", [&] { return process.EnableColorEnhancement(channel, true); }, 0, 0},
  };
  // A successful call does not write the last error, so a row that expects 0 after a failing one
  // relies on the previous LastError() having cleared the code.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), c.result);
    EXPECT_EQ(engine.base().LastError(), c.error);
  }
  // Still succeeds after the refused second registration, so that refusal left a send filter in
  // place.
  EXPECT_EQ(process.DeregisterSendEffectFilter(channel), 0);
}

// Registers the painter at A's encoder and the reader at B's channel before the link starts, so
// the first pictures already pass through both.
TEST(ViEImageProcessImpl, ASendFilterMarksWhatTheFarRenderFilterSees) {
  vietest::LinkConfig config;
  config.width = 176;
  config.height = 144;
  config.startKbit = 400;
  vietest::VideoEngineLink link(config);
  ASSERT_TRUE(link.ok());
  ImageProcessTestFilter painter(/*paint=*/true);
  ImageProcessTestFilter reader(/*paint=*/false);
  ASSERT_EQ(link.a().part<ViEImageProcessImpl>().RegisterSendEffectFilter(link.channelA(),
                                                                          painter),
            0);
  ASSERT_EQ(link.b().part<ViEImageProcessImpl>().RegisterRenderEffectFilter(link.channelB(),
                                                                            reader),
            0);
  link.Start();
  // Waits for 20 marked pictures, for at most 20 seconds. The later ratio check then asks for nine
  // in ten: 20 marked of 22 seen passes (200 >= 198), 20 of 23 does not (200 < 207).
  EXPECT_TRUE(vietest::WaitUntil([&] { return reader.marked.load() >= 20; },
                                 std::chrono::seconds(20)));
  link.Stop();
  EXPECT_GT(painter.seen.load(), 0);
  // The decoded pictures carry the mark.
  EXPECT_GE(reader.marked.load() * 10, reader.seen.load() * 9);
  // Both filters are locals of this test, so they are taken off before they go out of scope.
  EXPECT_EQ(link.b().part<ViEImageProcessImpl>().DeregisterRenderEffectFilter(link.channelB()), 0);
  EXPECT_EQ(link.a().part<ViEImageProcessImpl>().DeregisterSendEffectFilter(link.channelA()), 0);
}

}  // namespace
}  // namespace tessaromedia
