/*
 * Checks the capture module through its public interfaces, with a clock that moves only when a
 * test moves it. Pictures enter through the external interface, and a recorder registered for both
 * callbacks keeps the frames, rates, alarms and delays that come out. Since render times and waits
 * come from this clock, the expected numbers are exact. Two pushes without a step of the clock
 * between them share a render time, so tests that need each picture delivered advance it first.
 */
#include "module/video_capture/main/source/VideoCaptureImpl.h"

#include <gtest/gtest.h>
#include <libyuv/convert.h>
#include <libyuv/convert_from.h>
#include <libyuv/video_common.h>

#include <string>

#include "module/video_capture/main/source/VideoCaptureFactory.h"
#include "module/video_capture/test/CaptureTestSupport.h"
#include "module/videojpegyuv/test/SyntheticI420.h"
#include "system_wrappers/test/SettableClock.h"

namespace tessaromedia {
namespace {

using test::I420Picture;
using test::RecordingCapture;

using StepClock = test::SettableClock;

// Holds one module that is fed from outside, together with the clock and the recorder it uses.
// Both are members of the fixture, so they still exist when TearDown releases the module.
class VideoCaptureImplTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = VideoCaptureFactory::Create(5, external_, clock_);
    // Takes the reference that TearDown gives back; that last Release deletes the module.
    module_->AddRef();
    module_->RegisterCaptureDataCallback(recorder_);
    module_->RegisterCaptureCallback(recorder_);
    // A frame in the module's first millisecond has the render time the module starts with.
    clock_.nowMs += 1;
  }
  void TearDown() override { module_->Release(); }

  // Pushes an I420 picture from outside.
  int32_t Push(const I420Picture& picture, int64_t captureTime = 0) {
    VideoCaptureCapability info;
    info.width = picture.width;
    info.height = picture.height;
    info.rawType = kVideoI420;
    // IncomingFrame takes a pointer to non-const bytes, so the picture is copied first.
    std::vector<uint8_t> bytes = picture.bytes;
    return external_->IncomingFrame(bytes.data(), static_cast<int32_t>(bytes.size()), info,
                                    captureTime);
  }
  // Moves the clock before the pass, so `ms` is the time that Process sees as gone by.
  void ProcessAfter(int64_t ms) {
    clock_.nowMs += ms;
    module_->Process();
  }

  // Starts well above 0 because 0 marks an empty slot in the arrival history. From 0, the module's
  // start time would equal the empty history and the first pass could raise the alarm.
  StepClock clock_{50000};
  RecordingCapture recorder_;
  VideoCaptureExternal* external_ = nullptr;
  VideoCaptureModule* module_ = nullptr;
};

TEST_F(VideoCaptureImplTest, TwoFramesInOneMillisecondDeliverOnlyTheFirst) {
  const I420Picture picture(16, 16, 40);
  EXPECT_EQ(Push(picture), 0);
  // The clock still stands at 50001, so this picture has the render time of the first: it is
  // dropped, yet the result is 0.
  EXPECT_EQ(Push(picture), 0) << "callers ignore the duplicate";
  EXPECT_EQ(recorder_.frameCount(), 1u);
  // Both count: the rate over the last 2 s sees two arrivals.
  clock_.nowMs += 1;
  EXPECT_EQ(Push(picture), 0);
  EXPECT_EQ(recorder_.frameCount(), 2u);
  EXPECT_EQ(recorder_.frames()[1].renderTimeMs, clock_.nowMs.load());
  // The clock has not moved since the last push, but the given time makes the render time differ,
  // so the frame is delivered even though 12345 lies before the previous one.
  EXPECT_EQ(Push(picture, 12345), 0);
  EXPECT_EQ(recorder_.frames()[2].renderTimeMs, 12345) << "a capture time is the render time";
}

TEST_F(VideoCaptureImplTest, NoPictureAlarmRaisedAndClearedOnce) {
  module_->EnableNoPictureAlarm(true);
  ProcessAfter(300);  // the construction time differs from the empty history: nothing
  EXPECT_TRUE(recorder_.alarms().empty());
  // The pass before stored the empty history's 0, and this one finds 0 again, so it raises the
  // alarm. The next pass finds it raised already and stays silent.
  ProcessAfter(300);
  ProcessAfter(300);
  EXPECT_EQ(recorder_.alarms(), std::vector<VideoCaptureAlarm>{Raised});
  Push(I420Picture(8, 8));
  ProcessAfter(300);
  // A second picture with another pass shows that Cleared is not reported again.
  Push(I420Picture(8, 8));
  ProcessAfter(300);
  EXPECT_EQ(recorder_.alarms(), (std::vector<VideoCaptureAlarm>{Raised, Cleared}));
}

TEST_F(VideoCaptureImplTest, FrameRateReports) {
  module_->EnableFrameRateCallback(true);
  struct Case {
    const char* what;
    int frames;
    int spacingMs;
    int64_t reportAfterMs;  // after the last frame
    uint32_t rate;
  };
  // In the first case the single frame is the newest entry, which is not counted, so the rate is
  // 0. In the second, 20 gaps of 100 ms fit into the 2 s window, which gives 20 x 1000 / 2000 =
  // 10.
  const Case cases[] = {{"one frame in the last 2 s", 1, 100, 1001, 0},
                        {"a steady 100 ms spacing", 40, 100, 0, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Ten seconds put the previous case's frames outside the 2 s window. The pass that follows
    // restarts the report interval, and Clear removes the report it makes.
    clock_.nowMs += 10000;
    module_->Process();
    recorder_.Clear();
    for (int i = 0; i < c.frames; ++i) {
      clock_.nowMs += c.spacingMs;
      Push(I420Picture(8, 8));
    }
    ProcessAfter(c.reportAfterMs);
    ASSERT_FALSE(recorder_.rates().empty());
    EXPECT_EQ(recorder_.rates().back(), c.rate);
  }
}

TEST_F(VideoCaptureImplTest, StillImageUntilTheFirstRealFrame) {
  const I420Picture still(8, 8, 99);
  VideoFrame frame;
  frame.CopyFrame(static_cast<uint32_t>(still.bytes.size()), still.bytes.data());
  frame.SetWidth(8);
  frame.SetHeight(8);
  // 0 and 61 lie just outside the permitted rates of 1 to 60.
  EXPECT_EQ(module_->StartSendImage(frame, 0), -1);
  EXPECT_EQ(module_->StartSendImage(frame, 61), -1);
  // The image goes out as whole pictures of its size: a 7 x 7 one is 49 + 2 x 16 bytes.
  VideoFrame odd;
  // 7 x 7 x 3 / 2 is 73 in whole numbers, 8 bytes short of the 81 the picture needs, because the
  // chroma sides round up to 4.
  odd.CopyFrame(7 * 7 * 3 / 2, still.bytes.data());
  odd.SetWidth(7);
  odd.SetHeight(7);
  EXPECT_EQ(module_->StartSendImage(odd, 1), -1);
  ASSERT_EQ(module_->StartSendImage(frame, 1), 0);
  EXPECT_EQ(module_->TimeUntilNextProcess(), 299)
      << "the normal wait (300 ms from the start, 1 ms ago) is the shorter";
  clock_.nowMs += 999;
  // The last pass was at the module's start, 1000 ms ago, so the regular wait is 300 - 1000 =
  // -700. That is less than the 1 ms left for the still image.
  EXPECT_LT(module_->TimeUntilNextProcess(), 0) << "overdue: the normal wait";
  module_->Process();
  EXPECT_EQ(recorder_.frameCount(), 0u) << "999 ms is not yet a second";
  // This makes the full 1000 ms since StartSendImage, so the first image goes out; the next pass
  // sends the second.
  ProcessAfter(1);
  ProcessAfter(1000);
  ASSERT_EQ(recorder_.frameCount(), 2u);
  EXPECT_EQ(recorder_.frames()[0].bytes, still.bytes);
  // The real picture is the third frame. The two passes after it would each have sent another
  // image if the still image were still active.
  Push(I420Picture(8, 8, 10));
  ProcessAfter(1000);
  ProcessAfter(1000);
  EXPECT_EQ(recorder_.frameCount(), 3u) << "the real frame ended the still image";
  ASSERT_EQ(module_->StartSendImage(frame, 60), 0);
  EXPECT_EQ(module_->TimeUntilNextProcess(), 16) << "1000 / 60";
}

TEST_F(VideoCaptureImplTest, RotationCodes) {
  const I420Picture picture = test::Gradient(8, 4);
  struct Case {
    int32_t code;
    uint32_t width, height;
  };
  // 7 is no rotation code: the turn stays at 90.
  const Case cases[] = {{kCameraRotate90, 4, 8},
                        {7, 4, 8},
                        {kCameraRotate180, 8, 4},
                        {kCameraRotate270, 4, 8},
                        {kCameraRotate0, 8, 4}};
  // The order of the cases matters: 7 comes straight after the 90 degree code, so the swapped size
  // shows that the earlier turn was kept.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(module_->SetCaptureRotation(static_cast<VideoCaptureRotation>(c.code)), 0);
    // Without this step the pictures would share a render time, and back() would still be the
    // frame of the case before.
    clock_.nowMs += 1;
    ASSERT_EQ(Push(picture), 0);
    EXPECT_EQ(recorder_.frames().back().width, c.width);
    EXPECT_EQ(recorder_.frames().back().height, c.height);
  }
}

TEST_F(VideoCaptureImplTest, Yuy2TurnedAQuarterMatchesTheLibrary) {
  const I420Picture picture = test::Texture(64, 48);
  // YUY2 takes two bytes a pixel, with no padding between the rows here.
  std::vector<uint8_t> yuy2(64 * 48 * 2);
  libyuv::ConvertFromI420(picture.Y(), 64, picture.U(), 32, picture.V(), 32, yuy2.data(), 0, 64, 48,
                          libyuv::FOURCC_YUY2);
  module_->SetCaptureRotation(kCameraRotate90);
  VideoCaptureCapability info;
  info.width = 64;
  info.height = 48;
  info.rawType = kVideoYUY2;
  ASSERT_EQ(external_->IncomingFrame(yuy2.data(), static_cast<int32_t>(yuy2.size()), info), 0);
  ASSERT_EQ(recorder_.frameCount(), 1u);
  const auto frame = recorder_.frames()[0];
  EXPECT_EQ(frame.width, 48u);
  EXPECT_EQ(frame.height, 64u);
  I420Picture expected(48, 64);
  // The reference result comes from libyuv directly. The size passed in is that of the source, 64
  // x 48, while the output strides of 48 and 24 belong to the turned picture.
  libyuv::ConvertToI420(yuy2.data(), yuy2.size(), expected.Y(), 48, expected.U(), 24, expected.V(),
                        24, 0, 0, 64, 48, 64, 48, libyuv::kRotate90, libyuv::FOURCC_YUY2);
  EXPECT_EQ(frame.bytes, expected.bytes);
}

// A delay that is set stays pending until a picture arrives: CaptureDelay answers 0 before the
// push and 40 after it, and the recorder hears of it once.
TEST_F(VideoCaptureImplTest, CaptureDelayIsToldWithTheNextFrame) {
  ASSERT_EQ(module_->SetCaptureDelay(40), 0);
  EXPECT_EQ(module_->CaptureDelay(), 0);
  EXPECT_TRUE(recorder_.delays().empty());
  Push(I420Picture(8, 8));
  EXPECT_EQ(module_->CaptureDelay(), 40);
  EXPECT_EQ(recorder_.delays(), std::vector<int32_t>{40});
}

TEST_F(VideoCaptureImplTest, RefusesPicturesItCannotRead) {
  // No case below claims more than these 64 bytes, so the stated lengths never reach past the
  // buffer.
  std::vector<uint8_t> bytes(64, 0);
  struct Case {
    const char* what;
    int32_t width, height, length;
    RawVideoType type;
  };
  // Several lengths are near misses. A 4 x 4 I420 picture needs 24 bytes, so 23 is one short.
  // 65536 x 65536 becomes 0 in 32 bits and would match the length 0 if the sides were not checked
  // first. YUY2 stores pixels in pairs, so a row of 3 needs 8 bytes and not 6.
  const Case cases[] = {
      {"a length not of the format", 4, 4, 23, kVideoI420},
      {"a 3 x 3 I420 in 13 bytes", 3, 3, 13, kVideoI420},
      {"a negative length", 4, 4, -24, kVideoI420},
      {"a side beyond 16384", 16385, 1, 64, kVideoI420},
      {"a negative width", -4, 4, 24, kVideoI420},
      {"a product that wraps 32 bits", 65536, 65536, 0, kVideoI420},
      {"odd-width YUY2 of width x height x 2 bytes", 3, 1, 6, kVideoYUY2},
      {"a type without a conversion", 2, 2, 8, kVideoARGB4444},
      {"no type", 4, 4, 24, kVideoUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VideoCaptureCapability info;
    info.width = c.width;
    info.height = c.height;
    info.rawType = c.type;
    EXPECT_EQ(external_->IncomingFrame(bytes.data(), c.length, info), -1);
  }
  EXPECT_EQ(recorder_.frameCount(), 0u);
  // After all the refusals the same module still takes a correct picture with odd sides.
  const I420Picture odd = test::Gradient(3, 3);
  EXPECT_EQ(Push(odd), 0);
  ASSERT_EQ(recorder_.frameCount(), 1u);
  EXPECT_EQ(recorder_.frames()[0].bytes, odd.bytes) << "17 bytes: chroma planes of 2 x 2";
}

TEST_F(VideoCaptureImplTest, I420ViewsAreCopiedByTheirPitches) {
  // Odd sizes make the chroma planes round up: 161 x 121 has chroma of 81 x 61, and 3 x 3 has 2 x
  // 2.
  for (auto [width, height] : {std::pair{161, 121}, std::pair{3, 3}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const I420Picture picture = test::Texture(width, height);
    // The same picture with padded rows, as a camera's buffers have.
    const int yPitch = width + 13;
    const int uvPitch = picture.ChromaWidth() + 7;
    // The buffers start out filled with 0xEE, and only the picture's own bytes are overwritten. If
    // a copy ignored the pitch, padding would land in the frame and the comparison below would
    // fail.
    std::vector<uint8_t> y(static_cast<size_t>(yPitch) * height, 0xEE);
    std::vector<uint8_t> u(static_cast<size_t>(uvPitch) * picture.ChromaHeight(), 0xEE);
    std::vector<uint8_t> v(u.size(), 0xEE);
    for (int row = 0; row < height; ++row) {
      std::copy_n(picture.Y() + row * width, width, y.begin() + row * yPitch);
    }
    for (int row = 0; row < picture.ChromaHeight(); ++row) {
      std::copy_n(picture.U() + row * picture.ChromaWidth(), picture.ChromaWidth(),
                  u.begin() + row * uvPitch);
      std::copy_n(picture.V() + row * picture.ChromaWidth(), picture.ChromaWidth(),
                  v.begin() + row * uvPitch);
    }
    VideoFrameI420 view;
    view.y_plane = y.data();
    view.u_plane = u.data();
    view.v_plane = v.data();
    view.y_pitch = yPitch;
    view.u_pitch = uvPitch;
    view.v_pitch = uvPitch;
    view.width = static_cast<uint16_t>(width);
    view.height = static_cast<uint16_t>(height);
    clock_.nowMs += 1;
    ASSERT_EQ(external_->IncomingFrameI420(view), 0);
    EXPECT_EQ(recorder_.frames().back().bytes, picture.bytes);
    // One byte less than a chroma row is enough for the view to be refused.
    view.u_pitch = picture.ChromaWidth() - 1;
    EXPECT_EQ(external_->IncomingFrameI420(view), -1) << "a pitch narrower than the plane";
  }
}

TEST_F(VideoCaptureImplTest, AModuleFedFromOutsideHasNoCamera) {
  VideoCaptureCapability capability;
  capability.width = 640;
  capability.height = 480;
  capability.maxFPS = 30;
  // Starting and stopping succeed without a camera, so only CaptureStarted tells that nothing is
  // running.
  EXPECT_EQ(module_->StartCapture(capability), 0);
  EXPECT_FALSE(module_->CaptureStarted());
  EXPECT_EQ(module_->StopCapture(), 0);
  EXPECT_EQ(module_->SetLocalVideoWindow(nullptr), 0);
  EXPECT_EQ(module_->CurrentDeviceName(), nullptr);
  EXPECT_EQ(module_->GetEncodeInterface(VideoCodec{}), nullptr);
}

}  // namespace
}  // namespace tessaromedia
