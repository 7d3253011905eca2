// The capture module on the virtual camera, on a manual clock: every request of the camera
// view's size table held three ways, at four frame rates, counted and timed over 10 s; the
// no-picture alarm around a stop and a restart; an ffmpeg-made film arriving byte for byte; and
// pictures pushed from outside in every raw type, size and turn.

#include <gtest/gtest.h>
#include <libyuv/convert.h>
#include <libyuv/convert_from.h>
#include <libyuv/rotate.h>
#include <libyuv/scale.h>
#include <libyuv/video_common.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>

#include "module/video_capture/main/source/VideoCaptureFactory.h"
#include "module/video_capture/test/CaptureTestSupport.h"
#include "module/videojpegyuv/test/SyntheticI420.h"
#include "platform/foundation/testing/ScopedManualClock.h"
#include "platform/foundation/testing/TemporaryFolder.h"
#include "platform/media/AVCaptureConnection.h"
#include "platform/media/AVCaptureDevice.h"
#include "platform/media/AVCaptureVideoDataOutput.h"
#include "platform/media/VideoPattern.h"
#include "platform/media/Y4MReader.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/testing/ScreenTest.h"
#include "system_wrappers/test/PlatformDrivenClock.h"
#include "testing/media/CommandOutput.h"

namespace tessaromedia {
namespace {

using namespace std::chrono_literals;
using test::I420Picture;
using test::RecordingCapture;

// Runs the capture module against recorded expectations: a test opens a module, starts it, moves
// the clock and then compares what the recorder holds with pictures worked out through libyuv.
// Time passes only when a test advances the manual clock, so frame counts and gaps can be checked
// to the millisecond. The camera tests go through Open, Start and RunUntil, then StopCapture and a
// drain of the run loop before the next pass. The test of outside pictures has no camera to wait
// for, so it advances the clock itself and hands each picture straight to the module. The recorder
// is shared by all passes of a test and has to be cleared between them.
constexpr const char* kBackCamera = "camera-back";

// The module is reference counted, so the smart pointer gives back one reference instead of
// deleting. Each ModulePtr therefore needs exactly one AddRef to match it.
struct ModuleReleaser {
  void operator()(VideoCaptureModule* module) const { module->Release(); }
};
using ModulePtr = std::unique_ptr<VideoCaptureModule, ModuleReleaser>;

// libyuv's turn of an I420 picture.
I420Picture Turn(const I420Picture& picture, int degrees) {
  // A quarter turn swaps the sides: 640x480 turned by 90 becomes 480x640, while 180 keeps 640x480.
  const bool sideways = degrees == 90 || degrees == 270;
  I420Picture turned(sideways ? picture.height : picture.width,
                     sideways ? picture.width : picture.height);
  // The planes are packed, so each stride equals its plane's width. The size passed is that of the
  // source, not the turned one, and the cast works because libyuv's rotation values are the
  // degrees themselves: only 0, 90, 180 and 270 are valid.
  libyuv::I420Rotate(picture.Y(), picture.width, picture.U(), picture.ChromaWidth(), picture.V(),
                     picture.ChromaWidth(), turned.Y(), turned.width, turned.U(),
                     turned.ChromaWidth(), turned.V(), turned.ChromaWidth(), picture.width,
                     picture.height, static_cast<libyuv::RotationMode>(degrees));
  return turned;
}

// Integer division drops an odd last column or row, so this is an exact half only for even sides,
// such as 480x640 to 240x320.
I420Picture Halved(const I420Picture& picture) {
  I420Picture half(picture.width / 2, picture.height / 2);
  libyuv::I420Scale(picture.Y(), picture.width, picture.U(), picture.ChromaWidth(), picture.V(),
                    picture.ChromaWidth(), picture.width, picture.height, half.Y(), half.width,
                    half.U(), half.ChromaWidth(), half.V(), half.ChromaWidth(), half.width,
                    half.height, libyuv::kFilterBox);
  return half;
}

class VideoCaptureOnCamera : public platform::uikit::test::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    // The film test leaves a video file set on the camera class, which outlives the fixture, so
    // the reset comes before each test.
    platform::AVCaptureDevice::resetForTest();
  }
  void TearDown() override {
    // The device object is shared by the whole process, so the orientation is put back for
    // whichever test runs next.
    UIDevice::currentDevice()->setOrientation(UIDeviceOrientationUnknown);
    ScreenTest::TearDown();
  }

  ModulePtr Open() {
    VideoCaptureModule* module = VideoCaptureFactory::Create(1, kBackCamera, mediaClock_);
    // This reference is the one ModuleReleaser gives back. The callbacks point at the fixture's
    // recorder, which outlives the module because the tests hold their modules in local variables.
    module->AddRef();
    module->RegisterCaptureDataCallback(recorder_);
    module->RegisterCaptureCallback(recorder_);
    return ModulePtr(module);
  }
  // Runs the clock to `until`, stopping at every picture due (and every 100 ms) and calling the
  // module's Process when due, as its process thread would.
  void RunUntil(VideoCaptureModule& module, platform::Clock::TimePoint until) {
    while (clock_.now() < until) {
      auto step = until - clock_.now();
      // A frame time that is not in the future is ignored, since it would make the step zero or
      // negative and the loop would never end. With a picture due in 83 ms the step is 83 ms; with
      // none due it is 100 ms, or whatever is left.
      if (auto next = platform::AVCaptureVideoDataOutput::nextFrameTimeForTest();
          next && *next > clock_.now()) {
        step = std::min(step, *next - clock_.now());
      }
      step = std::min<platform::Clock::Duration>(step, 100ms);
      clock_.advance(step);
      // Deliveries are finished and the run loop drained before Process is considered, so that it
      // sees the pictures of this moment. A failed wait leaves only this helper; the calling test
      // carries on.
      ASSERT_TRUE(platform::AVCaptureVideoDataOutput::waitForDeliveriesForTest(10s));
      drainRunLoop();
      if (module.TimeUntilNextProcess() <= 0) module.Process();
    }
  }
  void Start(VideoCaptureModule& module, int width, int height, int fps) {
    VideoCaptureCapability capability;
    capability.width = width;
    capability.height = height;
    capability.maxFPS = fps;
    ASSERT_EQ(module.StartCapture(capability), 0);
    drainRunLoop();
  }

  // The order of these members matters: they are destroyed in reverse, so the manual clock is made
  // first and goes last.
  platform::test::ScopedManualClock clock_;
  test::PlatformDrivenClock mediaClock_;
  RecordingCapture recorder_;
};

struct Held {
  const char* name;
  UIDeviceOrientation orientation;
  // Chooses the turn the tests expect. Flat has no direction of its own and is expected to look
  // the same as upright.
  bool landscape;
};
constexpr Held kHeld[] = {{"upright", UIDeviceOrientationPortrait, false},
                          {"landscape", UIDeviceOrientationLandscapeRight, true},
                          {"flat", UIDeviceOrientationFaceUp, false}};

TEST_F(VideoCaptureOnCamera, EveryRequestOfTheSizeTable) {
  struct Request {
    int width, height;
    int cameraWidth, cameraHeight;  // the preset's picture
    bool halved;
  };
  // The expected size follows from the preset, not from the request. Held upright, 240x320 comes
  // from 640x480 turned to 480x640 and halved, but 288x352 comes from 480x360 and is expected as
  // 360x480.
  const Request requests[] = {
      {240, 320, 640, 480, true}, {288, 352, 480, 360, false}, {640, 480, 640, 480, false}};
  const std::vector<uint32_t> bars =
      platform::AVCaptureDevice::defaultDeviceWithMediaType(platform::AVMediaTypeVideo)
          ->patternColours();
  for (const Request& request : requests) {
    for (const Held& held : kHeld) {
      for (int fps : {5, 12, 15, 30}) {
        SCOPED_TRACE(std::to_string(request.width) + "x" + std::to_string(request.height) + " " +
                     held.name + " at " + std::to_string(fps));
        // The orientation is set before the module is opened and started, so the whole pass runs
        // with the device held one way.
        UIDevice::currentDevice()->setOrientation(held.orientation);
        recorder_.Clear();
        ModulePtr module = Open();
        module->EnableFrameRateCallback(true);
        Start(*module, request.width, request.height, fps);
        const auto start = clock_.now();
        RunUntil(*module, start + 10s);
        module->StopCapture();
        drainRunLoop();

        const auto frames = recorder_.frames();
        // Delivery is expected to stop rising at 12 frames a second: requests for 5, 12, 15 and 30
        // give 5, 12, 12 and 12, so 10 s should bring about 50 or 120 frames.
        const int rate = std::min(fps, 12);
        EXPECT_NEAR(static_cast<double>(frames.size()), rate * 10.0, 1.0);
        ASSERT_FALSE(frames.empty());
        // The picture: the pattern at the preset, turned by the connection (upright: a quarter),
        // halved when asked, and turned by half in landscape.
        I420Picture camera(request.cameraWidth, request.cameraHeight);
        camera.bytes =
            platform::media::VideoPatternFrame(request.cameraWidth, request.cameraHeight, bars, 0);
        I420Picture expected = Turn(camera, held.landscape ? 0 : 90);
        if (request.halved) expected = Halved(expected);
        if (held.landscape) expected = Turn(expected, 180);
        EXPECT_EQ(frames[0].width, static_cast<uint32_t>(expected.width));
        EXPECT_EQ(frames[0].height, static_cast<uint32_t>(expected.height));
        EXPECT_EQ(frames[0].bytes, expected.bytes);
        // Whole milliseconds round down: at 12 a second the true gap is 83.33 ms and the spacing
        // 83, so gaps of 83 and 84 both pass. At 5 a second they are 200 and 201.
        const int64_t spacing = 1000 / rate;
        for (size_t i = 1; i < frames.size(); ++i) {
          const int64_t gap = frames[i].renderTimeMs - frames[i - 1].renderTimeMs;
          ASSERT_GE(gap, spacing) << "frame " << i;
          ASSERT_LE(gap, spacing + 1) << "frame " << i;
        }
        const auto rates = recorder_.rates();
        ASSERT_GE(rates.size(), 5u);
        // The first two reports are left out of the comparison; from the third on, each must be
        // within one of the rate.
        for (size_t i = 2; i < rates.size(); ++i) EXPECT_NEAR(rates[i], rate, 1) << i;
      }
    }
  }
}

TEST_F(VideoCaptureOnCamera, AStopRaisesTheAlarmOnceAndARestartClearsIt) {
  UIDevice::currentDevice()->setOrientation(UIDeviceOrientationPortrait);
  ModulePtr module = Open();
  module->EnableNoPictureAlarm(true);
  Start(*module, 640, 480, 15);
  RunUntil(*module, clock_.now() + 2s);
  EXPECT_TRUE(recorder_.alarms().empty());
  module->StopCapture();
  drainRunLoop();
  // The clock and Process go on running after the stop, which gives the alarm time to be raised,
  // and to be wrongly raised again.
  RunUntil(*module, clock_.now() + 2s);
  EXPECT_EQ(recorder_.alarms(), std::vector<VideoCaptureAlarm>{Raised});
  Start(*module, 640, 480, 15);
  RunUntil(*module, clock_.now() + 2s);
  // The recorder is not cleared in this test, so the list holds the whole history and any extra
  // alarm breaks the equality.
  EXPECT_EQ(recorder_.alarms(), (std::vector<VideoCaptureAlarm>{Raised, Cleared}));
  module->StopCapture();
  drainRunLoop();
}

TEST_F(VideoCaptureOnCamera, AFilmArrivesTurnedAsTheTableSays) {
  if (!testbed::ProgramPresent("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  platform::test::TemporaryFolder folder;
  const std::string film = folder.file("film.y4m");
  ASSERT_TRUE(testbed::CommandOutput(
      "ffmpeg -v error -y -f lavfi -i testsrc2=size=640x480:rate=30 -frames:v 12 "
      "-pix_fmt yuv420p " +
      film));
  platform::AVCaptureDevice::setVideoFileForTest(platform::AVCaptureDevicePositionBack, film);
  std::vector<I420Picture> pictures;
  auto reader = platform::media::Y4MReader::OpenFile(film);
  ASSERT_NE(reader, nullptr);
  // The expected pictures are read back from the film itself, so the test does not depend on what
  // ffmpeg draws.
  for (int i = 0; i < 12; ++i) {
    I420Picture picture(640, 480);
    ASSERT_TRUE(reader->ReadFrame(picture.bytes));
    pictures.push_back(picture);
  }
  for (const Held& held : kHeld) {
    SCOPED_TRACE(held.name);
    UIDevice::currentDevice()->setOrientation(held.orientation);
    recorder_.Clear();
    ModulePtr module = Open();
    Start(*module, 640, 480, 30);
    RunUntil(*module, clock_.now() + 2s);
    module->StopCapture();
    drainRunLoop();
    const auto frames = recorder_.frames();
    // Twenty frames are more than the film's 12, so it must have started over at least once.
    ASSERT_GE(frames.size(), 20u);
    for (size_t i = 0; i < frames.size(); ++i) {
      // Upright: the connection turns a quarter; landscape: the view turns by half.
      const I420Picture expected = Turn(pictures[i % pictures.size()], held.landscape ? 180 : 90);
      ASSERT_EQ(frames[i].bytes, expected.bytes) << "frame " << i;
    }
  }
}

TEST_F(VideoCaptureOnCamera, PicturesFromOutsideInEveryTypeSizeAndTurn) {
  // Filled in by the factory and used for pushing pictures in; the module is kept alive for as
  // long as it is used.
  VideoCaptureExternal* external = nullptr;
  ModulePtr module(VideoCaptureFactory::Create(2, external, mediaClock_));
  module->AddRef();
  module->RegisterCaptureDataCallback(recorder_);
  const std::pair<int, int> sizes[] = {{176, 144}, {320, 240}, {352, 288}, {640, 480}, {1280, 720}};
  const std::pair<VideoCaptureRotation, int> turns[] = {
      {kCameraRotate0, 0}, {kCameraRotate90, 90}, {kCameraRotate180, 180}, {kCameraRotate270, 270}};
  for (int fps : {15, 30}) {
    for (auto [width, height] : sizes) {
      const I420Picture source = test::Texture(width, height);
      for (const test::RawTypeFourcc& type : test::kConvertibleRawTypes) {
        // Four bytes a pixel leave room for the conversion's output; the buffer is then cut to the
        // type's exact size, because its length is passed along with the picture.
        std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * 4);
        if (type.raw == kVideoI420 || type.raw == kVideoIYUV) {
          bytes = source.bytes;
        } else {
          libyuv::ConvertFromI420(source.Y(), width, source.U(), source.ChromaWidth(), source.V(),
                                  source.ChromaWidth(), bytes.data(), 0, width, height,
                                  type.fourcc);
          bytes.resize(CalcBufferSize(RawVideoTypeToCommonVideoVideoType(type.raw),
                                      static_cast<uint32_t>(width), height));
        }
        for (auto [code, degrees] : turns) {
          SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " type " +
                       std::to_string(type.raw) + " at " + std::to_string(degrees) + ", " +
                       std::to_string(fps) + " fps");
          module->SetCaptureRotation(code);
          VideoCaptureCapability info;
          info.width = width;
          info.height = height;
          info.rawType = type.raw;
          recorder_.Clear();
          // Time moves by one frame interval before each picture, 66 ms at 15 fps and 33 ms at 30,
          // so that no two arrive at the same moment.
          clock_.advance(std::chrono::milliseconds(1000 / fps));
          ASSERT_EQ(external->IncomingFrame(bytes.data(), static_cast<int32_t>(bytes.size()), info),
                    0);
          ASSERT_EQ(recorder_.frameCount(), 1u) << "every frame delivered";
          const bool sideways = degrees == 90 || degrees == 270;
          I420Picture expected(sideways ? height : width, sideways ? width : height);
          // The expectation is converted from the pushed bytes, not from the source texture,
          // because going through another raw type can lose detail. The crop size is given as
          // before the turn, while the destination already has its sides swapped.
          libyuv::ConvertToI420(bytes.data(), bytes.size(), expected.Y(), expected.width,
                                expected.U(), expected.ChromaWidth(), expected.V(),
                                expected.ChromaWidth(), 0, 0, width, height, width, height,
                                static_cast<libyuv::RotationMode>(degrees), type.fourcc);
          EXPECT_EQ(recorder_.frames().back().bytes, expected.bytes);
        }
      }
    }
  }
}

}  // namespace
}  // namespace tessaromedia
