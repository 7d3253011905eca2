/*
 * Drives the capture calls of an engine against the platform's two virtual cameras and against
 * devices fed from outside. The fixture resets the cameras, builds the engine and stores both
 * unique ids, which the tests then use to allocate devices. A refusal is checked in two steps, the
 * -1 result and then the engine's last error. The format a device starts with is read from the
 * trace line that the capturer writes, since the interface returns just success or failure for a
 * start.
 */
#include "video_engine/source/ViECaptureImpl.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "module/interface/CaptureCapability.h"
#include "platform/media/AVCaptureDevice.h"
#include "platform/uikit/testing/ScreenTest.h"
#include "video_engine/source/ViEErrors.h"
#include "video_engine/source/ViEFrameCallback.h"
#include "video_engine/test/ViETestSupport.h"

namespace tessaromedia {
namespace {

// An engine beside the platform's virtual cameras.
class ViECaptureImplTest : public platform::uikit::test::ScreenTest {
 protected:
  // The cameras are reset before the engine exists, so that it finds them unallocated whatever an
  // earlier test did. A failed assertion in here keeps the test body from running, so the tests
  // may rely on both ids being filled.
  void SetUp() override {
    ScreenTest::SetUp();
    platform::AVCaptureDevice::resetForTest();
    engine = std::make_unique<vietest::Engine>();
    capture = std::make_unique<vietest::Held<ViECapture>>(engine->vie());
    ASSERT_EQ((*capture)->NumberOfCaptureDevices(), 2);
    char name[256];
    for (unsigned int i = 0; i < 2; ++i) {
      ASSERT_EQ((*capture)->GetCaptureDevice(i, name, sizeof(name), unique_ids[i],
                                             sizeof(unique_ids[i])),
                0);
    }
  }
  // Runs in the reverse order of SetUp: the held interface goes before the engine it was taken
  // from, and both go before the screen.
  void TearDown() override {
    capture.reset();
    engine.reset();
    ScreenTest::TearDown();
  }
  ViECapture& Capture() { return **capture; }
  int LastError() { return engine->base().LastError(); }

  std::unique_ptr<vietest::Engine> engine;
  std::unique_ptr<vietest::Held<ViECapture>> capture;
  // Indexed by list number. The 1024 that the tests pass as length is the size of one row.
  char unique_ids[2][1024] = {};
};

// Ids start at 4097 and there are ten of them, so the last one is 4106. Cameras and outside-fed
// devices share this range.
TEST_F(ViECaptureImplTest, CamerasAreAllocatedOnceAndIdsAreReusedLowestFirst) {
  int back = -1;
  ASSERT_EQ(Capture().AllocateCaptureDevice(unique_ids[0], 1024, back), 0);
  EXPECT_EQ(back, 4097);
  int again = -1;
  EXPECT_EQ(Capture().AllocateCaptureDevice(unique_ids[0], 1024, again), -1);
  EXPECT_EQ(LastError(), kViECaptureDeviceAlreadyAllocated);
  EXPECT_EQ(Capture().AllocateCaptureDevice("no-such-camera", 14, again), -1);
  EXPECT_EQ(LastError(), kViECaptureDeviceDoesNotExist);
  // Neither refusal wrote to the id it was given.
  EXPECT_EQ(again, -1);

  // Nine more devices fed from outside fill the ten ids; the eleventh is refused.
  std::vector<int> ids = {back};
  for (int i = 0; i < 9; ++i) {
    int id = -1;
    ViEExternalCapture* external = nullptr;
    ASSERT_EQ(Capture().AllocateExternalCaptureDevice(id, external), 0);
    EXPECT_NE(external, nullptr);
    ids.push_back(id);
  }
  EXPECT_EQ(ids.back(), 4106);
  int eleventh = -1;
  ViEExternalCapture* external = nullptr;
  EXPECT_EQ(Capture().AllocateExternalCaptureDevice(eleventh, external), -1);
  EXPECT_EQ(LastError(), kViECaptureDeviceMaxNoDevicesAllocated);
  // The second camera is still free here, so the refusal comes from the limit of ten and not from
  // the camera.
  EXPECT_EQ(Capture().AllocateCaptureDevice(unique_ids[1], 1024, eleventh), -1);
  EXPECT_EQ(LastError(), kViECaptureDeviceMaxNoDevicesAllocated);

  // The higher id is released first. Reuse in order of release would give 4101 next, while lowest
  // first gives 4099.
  ASSERT_EQ(Capture().ReleaseCaptureDevice(4101), 0);
  ASSERT_EQ(Capture().ReleaseCaptureDevice(4099), 0);
  EXPECT_EQ(Capture().ReleaseCaptureDevice(4099), -1);
  EXPECT_EQ(LastError(), kViECaptureDeviceDoesNotExist);
  int reused = -1;
  ASSERT_EQ(Capture().AllocateExternalCaptureDevice(reused, external), 0);
  EXPECT_EQ(reused, 4099);
  // The released camera can be taken again.
  ASSERT_EQ(Capture().ReleaseCaptureDevice(back), 0);
  // 4097 and 4101 are both free at this point, and the camera gets the lower one.
  ASSERT_EQ(Capture().AllocateCaptureDevice(unique_ids[0], 1024, reused), 0);
  EXPECT_EQ(reused, 4097);
}

// Three groups of calls: those an engine without Init refuses, those that need an allocated
// device, and those that take a unique id and so work without allocating anything.
TEST_F(ViECaptureImplTest, DeviceOperationsNeedADeviceAndEnumerationNeedsInit) {
  vietest::Engine uninitialised(/*init=*/false);
  vietest::Held<ViECapture> cold(uninitialised.vie());
  int id = -1;
  EXPECT_EQ(cold->NumberOfCaptureDevices(), -1);
  EXPECT_EQ(uninitialised.base().LastError(), kViENotInitialized);
  EXPECT_EQ(cold->AllocateCaptureDevice(unique_ids[0], 1024, id), -1);
  EXPECT_EQ(uninitialised.base().LastError(), kViENotInitialized);

  CaptureCapability capability;
  // Each call is wrapped in a lambda so that one loop can check the result and the error code
  // together.
  struct Case {
    const char* what;
    std::function<int()> call;
  };
  // 4100 lies within the range of device ids but has not been allocated, and 0 in the last case
  // lies outside that range. Both end in the same error.
  const Case cases[] = {
      {"ReleaseCaptureDevice", [&] { return Capture().ReleaseCaptureDevice(4100); }},
      {"ConnectCaptureDevice", [&] { return Capture().ConnectCaptureDevice(4100, 0); }},
      {"StartCapture", [&] { return Capture().StartCapture(4100, capability); }},
      {"StopCapture", [&] { return Capture().StopCapture(4100); }},
      {"SetRotateCapturedFrames", [&] { return Capture().SetRotateCapturedFrames(4100, 90); }},
      {"SetCaptureDelay", [&] { return Capture().SetCaptureDelay(4100, 10); }},
      {"SetLocalVideoWindow", [&] { return Capture().SetLocalVideoWindow(4100, nullptr); }},
      {"EnableBrightnessAlarm", [&] { return Capture().EnableBrightnessAlarm(4100, true); }},
      {"DeregisterObserver", [&] { return Capture().DeregisterObserver(4100); }},
      {"a channel id", [&] { return Capture().StartCapture(0, capability); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), -1);
    EXPECT_EQ(LastError(), kViECaptureDeviceDoesNotExist);
  }

  // Starts at 90 so that the 0 written by the failing call can be told from an untouched value.
  int rotation = 90;
  EXPECT_EQ(Capture().GetOrientation(unique_ids[0], rotation), -1);
  EXPECT_EQ(LastError(), kViECaptureDeviceUnknownError);
  EXPECT_EQ(rotation, 0);
  EXPECT_EQ(Capture().NumberOfCapabilities(unique_ids[0], 1024), 3);
  CaptureCapability listed;
  // Capability numbers count from 0, so 2 is the last of the three.
  ASSERT_EQ(Capture().GetCaptureCapability(unique_ids[0], 1024, 2, listed), 0);
  EXPECT_EQ(listed.width, 480u);  // the phone held upright
  EXPECT_EQ(listed.height, 640u);
  EXPECT_EQ(listed.maxFPS, 15u);
}

// A consumer that wants small pictures.
class CaptureImplTestConsumer : public ViEFrameCallback {
 public:
  void DeliverFrame(int, VideoFrame&, int, const uint32_t*) override {}
  void DelayChanged(int, int) override {}
  // Smaller and slower than the default of 352 x 288 at 30, so that a restart on this consumer's
  // account shows in the trace.
  int GetPreferedFrameSettings(int& width, int& height, int& frame_rate) override {
    width = 176;
    height = 144;
    frame_rate = 15;
    return 0;
  }
  void ProviderDestroyed(int) override {}
};

// Takes one camera through a fixed format, the default format and a format wished for by a
// consumer, with the refused starts and stops in between.
TEST_F(ViECaptureImplTest, StartFormatsAndStartStopStates) {
  vietest::TraceLines traces;
  int back = -1;
  ASSERT_EQ(Capture().AllocateCaptureDevice(unique_ids[0], 1024, back), 0);
  EXPECT_EQ(Capture().StopCapture(back), -1);
  EXPECT_EQ(LastError(), kViECaptureDeviceNotStarted);

  CaptureCapability fixed;
  fixed.width = 640;
  fixed.height = 480;
  fixed.maxFPS = 15;
  ASSERT_EQ(Capture().StartCapture(back, fixed), 0);
  drainRunLoop();
  EXPECT_TRUE(traces.WaitForEnding("StartCapture width:640,height:480,framerate:15"));
  // The same format is refused too: a running device has to be stopped before it can be started
  // again.
  EXPECT_EQ(Capture().StartCapture(back, fixed), -1);
  EXPECT_EQ(LastError(), kViECaptureDeviceAlreadyStarted);
  ASSERT_EQ(Capture().StopCapture(back), 0);
  drainRunLoop();

  // Without a size and without consumers: 352 x 288 at 30.
  ASSERT_EQ(Capture().StartCapture(back, CaptureCapability()), 0);
  drainRunLoop();
  EXPECT_TRUE(traces.WaitForEnding("StartCapture width:352,height:288,framerate:30"));

  // Started without a size, the device follows its consumers' largest wish.
  CaptureImplTestConsumer small;
  // Registering is enough to restart the device. The start above gave no size, and 176 x 144 at 15
  // differs from the running 352 x 288 at 30.
  ASSERT_EQ(Capture().RegisterFrameCallback(back, &small), 0);
  drainRunLoop();
  EXPECT_TRUE(traces.WaitForEnding("StartCapture width:176,height:144,framerate:15"));
  EXPECT_EQ(Capture().RegisterFrameCallback(back, &small), -1);
  EXPECT_EQ(LastError(), kViECaptureDeviceObserverNotRegistered);
  ASSERT_EQ(Capture().DeregisterFrameCallback(back, &small), 0);

  // Rotation 45 is traced as -1 and turns nothing.
  EXPECT_EQ(Capture().SetRotateCapturedFrames(back, 45), 0);
  EXPECT_TRUE(traces.WaitForEnding("SetRotateCapturedFrames(rotation: -1)"));
  // Succeeds because the device kept running when its consumer left. A stopped device would answer
  // -1, as at the start of this test.
  ASSERT_EQ(Capture().StopCapture(back), 0);
  drainRunLoop();
  EXPECT_EQ(Capture().ReleaseCaptureDevice(back), 0);
}

// Ignores what it is told, since the test is about registering and not about the reports.
class CaptureImplTestObserver : public ViECaptureObserver {
 public:
  void BrightnessAlarm(int, int) override {}
  void CapturedFrameRate(int, unsigned char) override {}
  void NoPictureAlarm(int, int) override {}
};

// A channel takes pictures from one device at a time, and the channel has to be one that sends.
TEST_F(ViECaptureImplTest, ConnectionsToChannels) {
  int channel = -1;
  int receive_only = -1;
  ASSERT_EQ(engine->base().CreateChannel(channel), 0);
  ASSERT_EQ(engine->base().CreateReceiveChannel(receive_only, channel), 0);
  int first = -1, second = -1;
  ViEExternalCapture* external = nullptr;
  ASSERT_EQ(Capture().AllocateExternalCaptureDevice(first, external), 0);
  ASSERT_EQ(Capture().AllocateExternalCaptureDevice(second, external), 0);

  EXPECT_EQ(Capture().DisconnectCaptureDevice(channel), -1);
  EXPECT_EQ(LastError(), kViECaptureDeviceNotConnected);
  // Channel 9 was not created, while the receive-only channel exists. Both are refused with the
  // same code.
  EXPECT_EQ(Capture().ConnectCaptureDevice(first, 9), -1);
  EXPECT_EQ(LastError(), kViECaptureDeviceInvalidChannelId);
  EXPECT_EQ(Capture().ConnectCaptureDevice(first, receive_only), -1);
  EXPECT_EQ(LastError(), kViECaptureDeviceInvalidChannelId);
  ASSERT_EQ(Capture().ConnectCaptureDevice(first, channel), 0);
  // The second device is refused while the first holds the channel, and accepted below once the
  // first is disconnected.
  EXPECT_EQ(Capture().ConnectCaptureDevice(second, channel), -1);
  EXPECT_EQ(LastError(), kViECaptureDeviceAlreadyConnected);
  ASSERT_EQ(Capture().DisconnectCaptureDevice(channel), 0);
  ASSERT_EQ(Capture().ConnectCaptureDevice(second, channel), 0);
  // A device released while connected leaves the channel free for another.
  ASSERT_EQ(Capture().ReleaseCaptureDevice(second), 0);
  EXPECT_EQ(Capture().ConnectCaptureDevice(first, channel), 0);

  CaptureImplTestObserver observer;
  // An observer can be removed just once per registration, and a second one is refused while the
  // first is registered.
  EXPECT_EQ(Capture().DeregisterObserver(first), -1);
  EXPECT_EQ(LastError(), kViECaptureDeviceObserverNotRegistered);
  ASSERT_EQ(Capture().RegisterObserver(first, observer), 0);
  EXPECT_EQ(Capture().RegisterObserver(first, observer), -1);
  EXPECT_EQ(LastError(), kViECaptureObserverAlreadyRegistered);
  EXPECT_EQ(Capture().DeregisterObserver(first), 0);
}

}  // namespace
}  // namespace tessaromedia
