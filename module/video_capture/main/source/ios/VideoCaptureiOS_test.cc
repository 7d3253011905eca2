#include "module/video_capture/main/source/ios/VideoCaptureiOS.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "module/video_capture/main/source/VideoCaptureFactory.h"
#include "module/video_capture/main/source/ios/ECIOSCaptureVRL.h"
#include "module/video_capture/main/source/ios/VideoCaptureiOSInfo.h"
#include "module/video_capture/test/CaptureTestSupport.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/testing/RealTimeChecks.h"
#include "platform/foundation/testing/ScopedManualClock.h"
#include "platform/media/AVCaptureDevice.h"
#include "platform/media/AVCaptureSession.h"
#include "platform/media/AVCaptureVideoDataOutput.h"
#include "platform/media/AVCaptureVideoPreviewLayer.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/testing/ScreenTest.h"
#include "system_wrappers/test/PlatformDrivenClock.h"

namespace tessaromedia {
namespace {

using namespace std::chrono_literals;
using test::RecordingCapture;
using videocapturemodule::VideoCaptureiOS;

constexpr const char* kBackCamera = "camera-back";

struct ModuleReleaser {
  void operator()(VideoCaptureModule* module) const { module->Release(); }
};
using ModulePtr = std::unique_ptr<VideoCaptureModule, ModuleReleaser>;

class VideoCaptureiOSTest : public platform::uikit::test::ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    platform::AVCaptureDevice::resetForTest();
    UIDevice::currentDevice()->setOrientation(UIDeviceOrientationPortrait);
  }
  void TearDown() override {
    UIDevice::currentDevice()->setOrientation(UIDeviceOrientationUnknown);
    ScreenTest::TearDown();
  }

  ModulePtr Open(const char* uniqueId) {
    VideoCaptureModule* module = VideoCaptureFactory::Create(1, uniqueId, mediaClock_);
    if (module != nullptr) module->AddRef();
    return ModulePtr(module);
  }
  static ECIOSCaptureVRL& ViewOf(VideoCaptureModule& module) {
    return *static_cast<VideoCaptureiOS&>(module).captureDeviceForTest()->cameraViewForTest();
  }
  // Advances the clock frame by frame until `frames` pictures came (false after 5 s of it).
  bool RunFrames(RecordingCapture& recorder, size_t frames) {
    for (int step = 0; step < 200 && recorder.frameCount() < frames; ++step) {
      const auto next = platform::AVCaptureVideoDataOutput::nextFrameTimeForTest();
      clock_.advance(next && *next > clock_.now() ? *next - clock_.now() : 1ms);
      if (!platform::AVCaptureVideoDataOutput::waitForDeliveriesForTest(5s)) return false;
    }
    return recorder.frameCount() >= frames;
  }

  // Starts 640 x 480 at 30 frames a second and waits for `frames` pictures.
  void StartAndRun(VideoCaptureModule& module, RecordingCapture& recorder, size_t frames) {
    VideoCaptureCapability capability;
    capability.width = 640;
    capability.height = 480;
    capability.maxFPS = 30;
    ASSERT_EQ(module.StartCapture(capability), 0);
    drainRunLoop();
    recorder.Clear();
    ASSERT_TRUE(RunFrames(recorder, frames));
  }

  platform::test::ScopedManualClock clock_;
  test::PlatformDrivenClock mediaClock_;
};

TEST_F(VideoCaptureiOSTest, FactoryChoosesTheCameraByUniqueId) {
  EXPECT_EQ(Open(std::string(1025, 'x').c_str()), nullptr) << "ids are at most 1024 characters";
  EXPECT_EQ(Open("no-such-camera"), nullptr);
  ModulePtr none = Open("");
  ASSERT_NE(none, nullptr) << "an empty id makes a module without a camera";
  EXPECT_TRUE(ViewOf(*none).session()->inputs().empty());
  ModulePtr back = Open(kBackCamera);
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back->CurrentDeviceName(), kBackCamera);
  ASSERT_EQ(ViewOf(*back).session()->inputs().size(), 1u);
}

TEST_F(VideoCaptureiOSTest, DeviceInfoListsTheCameras) {
  std::unique_ptr<VideoCaptureModule::DeviceInfo> info(VideoCaptureFactory::CreateDeviceInfo(0));
  ASSERT_EQ(info->NumberOfDevices(), 2u);
  char name[64];
  char id[64];
  char product[8] = "keep";
  ASSERT_EQ(info->GetDeviceName(0, name, sizeof(name), id, sizeof(id), product, sizeof(product)),
            0);
  EXPECT_STREQ(name, "Back Camera");
  EXPECT_STREQ(id, kBackCamera);
  EXPECT_STREQ(product, "keep") << "the product id is not written";
  EXPECT_EQ(info->GetDeviceName(2, name, sizeof(name), id, sizeof(id), nullptr, 0), -1);
  char tiny[4] = "abc";
  EXPECT_EQ(info->GetDeviceName(0, tiny, sizeof(tiny), id, sizeof(id), nullptr, 0), -1);
  EXPECT_EQ(tiny[0], 0) << "a name that does not fit leaves a zeroed buffer";

  EXPECT_EQ(info->NumberOfCapabilities(kBackCamera), 3);
  struct Case {
    uint32_t number;
    int32_t width, height, fps;
  };
  const Case cases[] = {{0, 288, 352, 15}, {1, 240, 320, 15}, {2, 480, 640, 15}, {3, 7, 7, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    VideoCaptureCapability capability;
    capability.width = capability.height = capability.maxFPS = 7;
    EXPECT_EQ(info->GetCapability(kBackCamera, c.number, capability), 0);
    EXPECT_EQ(capability.width, c.width);
    EXPECT_EQ(capability.height, c.height);
    EXPECT_EQ(capability.maxFPS, c.fps);
  }
  VideoCaptureRotation rotation = kCameraRotate90;
  EXPECT_EQ(info->GetOrientation(kBackCamera, rotation), -1);
  EXPECT_EQ(rotation, kCameraRotate0);
  VideoCaptureCapability wanted;
  VideoCaptureCapability got;
  EXPECT_EQ(info->GetBestMatchedCapability(kBackCamera, wanted, got), -1);
}

TEST_F(VideoCaptureiOSTest, OutputSizeFollowsTheRequestAndTheWayThePhoneIsHeld) {
  ModulePtr module = Open(kBackCamera);
  ECIOSCaptureVRL& view = ViewOf(*module);
  struct Case {
    const char* what;
    UIDeviceOrientation held;
    int width, height;
    const char* preset;
    int outWidth, outHeight;
  };
  const Case cases[] = {
      {"240x320 upright: halved 640x480, turned upright", UIDeviceOrientationPortrait, 240, 320,
       platform::AVCaptureSessionPreset640x480, 240, 320},
      {"288x352 upright: the medium preset", UIDeviceOrientationPortrait, 288, 352,
       platform::AVCaptureSessionPresetMedium, 360, 480},
      {"640x480 in landscape", UIDeviceOrientationLandscapeRight, 640, 480,
       platform::AVCaptureSessionPreset640x480, 640, 480},
      {"laid flat counts as upright", UIDeviceOrientationFaceUp, 640, 480,
       platform::AVCaptureSessionPreset640x480, 480, 640},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UIDevice::currentDevice()->setOrientation(c.held);
    ASSERT_EQ(view.setCaptureHeight(c.height, c.width, 15), 0);
    EXPECT_EQ(view.session()->sessionPreset(), c.preset);
    EXPECT_EQ(view.getSize()->width, c.outWidth);
    EXPECT_EQ(view.getSize()->height, c.outHeight);
  }
  // Laid flat after landscape, the notification turns the output upright again.
  UIDevice::currentDevice()->setOrientation(UIDeviceOrientationLandscapeLeft);
  UIDevice::currentDevice()->setOrientation(UIDeviceOrientationFaceUp);
  EXPECT_EQ(view.getSize()->width, 480);
  EXPECT_EQ(view.getSize()->height, 640);
}

// A call's thread opens, sizes and starts the camera while the main thread does not run its loop
// (busy, or blocked): none of it waits for the main thread. The camera films for the module once
// the main thread runs again, and for none when the module went before that.
TEST_F(VideoCaptureiOSTest, ACameraOpenedOnAnEngineThreadDoesNotWaitForTheMainThread) {
  for (const bool releasedFirst : {false, true}) {
    SCOPED_TRACE(releasedFirst ? "the module released before the main thread ran"
                               : "the module kept");
    RecordingCapture recorder;
    ModulePtr module;
    std::atomic<bool> returned = false;
    std::thread call([&] {
      module = Open(kBackCamera);
      if (module) {
        module->RegisterCaptureDataCallback(recorder);
        VideoCaptureCapability capability;
        capability.width = 640;
        capability.height = 480;
        capability.maxFPS = 30;
        module->StartCapture(capability);
        if (releasedFirst) module.reset();
      }
      returned = true;
    });
    const auto limit = std::chrono::steady_clock::now() + platform::test::GuardOfWait(5s);
    while (!returned && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(1ms);
    const bool withoutTheMainThread = returned;
    runUntil([&] { return returned.load(); });  // lets a thread that waits for it go on
    call.join();
    EXPECT_TRUE(withoutTheMainThread) << "the engine thread waited for the main thread";
    drainRunLoop();
    if (releasedFirst) {
      clock_.advance(1s);
      ASSERT_TRUE(platform::AVCaptureVideoDataOutput::waitForDeliveriesForTest(5s));
      EXPECT_EQ(recorder.frameCount(), 0u);
      continue;
    }
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(ViewOf(*module).getSize()->width, 480) << "sized for a phone held upright";
    EXPECT_TRUE(RunFrames(recorder, 2));
    module->StopCapture();
    drainRunLoop();
  }
}

TEST_F(VideoCaptureiOSTest, ParentViewHoldsThePreview) {
  ModulePtr module = Open(kBackCamera);
  ECIOSCaptureVRL& view = ViewOf(*module);
  auto parent = std::make_shared<UIView>(CGRectMake(0, 0, 90, 120));
  parent->contentMode = UIViewContentModeScaleAspectFill;
  module->SetLocalVideoWindow(parent.get());
  drainRunLoop();
  ASSERT_EQ(view.parentView(), parent);
  EXPECT_EQ(parent->subviews().front().get(), &view) << "inserted below the others";
  EXPECT_EQ(view.frame().size.width, 90);
  module->SetLocalVideoWindow(parent.get());
  drainRunLoop();
  EXPECT_EQ(parent->subviews().size(), 1u) << "the same parent again does nothing";
  module->SetLocalVideoWindow(nullptr);
  drainRunLoop();
  EXPECT_TRUE(parent->subviews().empty());
  EXPECT_EQ(view.parentView(), nullptr);
}

TEST_F(VideoCaptureiOSTest, AStoppedCameraStartsAgain) {
  ModulePtr module = Open(kBackCamera);
  RecordingCapture recorder;
  module->RegisterCaptureDataCallback(recorder);
  StartAndRun(*module, recorder, 2);
  ASSERT_EQ(module->StopCapture(), 0);
  drainRunLoop();
  EXPECT_TRUE(ViewOf(*module).session()->inputs().empty());
  StartAndRun(*module, recorder, 2);  // the input is back
  EXPECT_TRUE(module->CaptureStarted());
}

TEST_F(VideoCaptureiOSTest, NoPictureReachesAModuleOnceItIsGone) {
  ModulePtr module = Open(kBackCamera);
  RecordingCapture recorder;
  module->RegisterCaptureDataCallback(recorder);
  StartAndRun(*module, recorder, 1);
  std::shared_ptr<ECIOSCaptureVRL> view =
      static_cast<VideoCaptureiOS&>(*module).captureDeviceForTest()->cameraViewForTest();
  module.reset();  // the view outlives the module while the main queue holds it
  const size_t before = recorder.frameCount();
  clock_.advance(100ms);
  ASSERT_TRUE(platform::AVCaptureVideoDataOutput::waitForDeliveriesForTest(5s));
  EXPECT_EQ(recorder.frameCount(), before);
  view->stopCapture();
}

// The module goes while its camera view hands a picture over on the capture queue: the view must
// stop its deliveries and be let go on the main thread, never by the delivery holding it last
// (its teardown would then run on the capture queue). Each round lets the picture start a little
// later, so that some round catches it in the middle of its hand-over.
TEST_F(VideoCaptureiOSTest, AViewHandingAPictureOverIsLetGoOnTheMainThread) {
  constexpr int kRounds = 60;
  constexpr auto kStep = std::chrono::microseconds(20);
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    ModulePtr module = Open(kBackCamera);
    RecordingCapture recorder;
    module->RegisterCaptureDataCallback(recorder);
    StartAndRun(*module, recorder, 1);
    std::weak_ptr<ECIOSCaptureVRL> view =
        static_cast<VideoCaptureiOS&>(*module).captureDeviceForTest()->cameraViewForTest();
    std::shared_ptr<platform::DispatchQueue> queue =
        view.lock()->session()->videoOutputs().front()->sampleBufferCallbackQueue();
    ASSERT_NE(queue, nullptr);
    // The next picture waits on the capture queue behind a gate...
    std::promise<void> gate;
    queue->async([opened = gate.get_future().share()] { opened.wait(); });
    const auto due = platform::AVCaptureVideoDataOutput::nextFrameTimeForTest();
    ASSERT_TRUE(due);
    clock_.advance(*due - clock_.now());
    for (int wait = 0; wait < 5000; ++wait) {
      const auto next = platform::AVCaptureVideoDataOutput::nextFrameTimeForTest();
      if (next && *next > *due) break;  // the picture is queued
      std::this_thread::sleep_for(1ms);
    }
    // ...and is handed over while the module goes.
    gate.set_value();
    std::this_thread::sleep_for(kStep * round);
    module.reset();
    drainRunLoop();
    EXPECT_TRUE(view.expired()) << "the view outlived the main thread's release";
    ASSERT_TRUE(platform::AVCaptureVideoDataOutput::waitForDeliveriesForTest(5s));
    if (HasFailure()) break;
  }
}

// Counts pictures without ordering anything: the test thread reads the count relaxed, so that
// the module's release stays unordered against the hand-over before it.
class UnorderedFrameCount : public VideoCaptureDataCallback {
 public:
  void OnIncomingCapturedFrame(int32_t, VideoFrame&, VideoCodecType) override {
    frames.fetch_add(1, std::memory_order_relaxed);
  }
  void OnCaptureDelayChanged(int32_t, int32_t) override {}
  std::atomic<int> frames{0};
};

// The module goes right after the capture queue handed it a picture, with nothing between them
// that orders the two threads: the hand-over must not read what the module's destruction
// rewrites (the thread sanitizer build watches this).
TEST_F(VideoCaptureiOSTest, AModuleReleasedJustAfterAHandOverLeavesItAlone) {
  RecordingCapture recorder;
  UnorderedFrameCount count;
  ModulePtr module = Open(kBackCamera);
  module->RegisterCaptureDataCallback(recorder);
  StartAndRun(*module, recorder, 1);
  module->RegisterCaptureDataCallback(count);
  const std::shared_ptr<ECIOSCaptureVRL> view =
      static_cast<VideoCaptureiOS&>(*module).captureDeviceForTest()->cameraViewForTest();
  const auto next = platform::AVCaptureVideoDataOutput::nextFrameTimeForTest();
  clock_.advance(next && *next > clock_.now() ? *next - clock_.now() : 1ms);
  const auto limit = std::chrono::steady_clock::now() + 5s;
  while (count.frames.load(std::memory_order_relaxed) == 0 &&
         std::chrono::steady_clock::now() < limit) {
    std::this_thread::yield();
  }
  ASSERT_GT(count.frames.load(std::memory_order_relaxed), 0);
  module.reset();
  ASSERT_TRUE(platform::AVCaptureVideoDataOutput::waitForDeliveriesForTest(5s));
  view->stopCapture();
}

}  // namespace
}  // namespace tessaromedia
