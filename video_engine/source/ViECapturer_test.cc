/*
 * Runs ViECapturer inside a real engine and checks what comes out at both ends. Pictures enter
 * through an external device or a scripted camera that can also encode, and leave through a frame
 * callback that records them and a transport that counts RTP pictures. Deliveries happen apart
 * from the thread that pushes, so the tests wait for a recorded count or state before they
 * compare. The helper structs build the engine, device and channel in member order and take them
 * down in reverse. Callbacks are local to each test, so they are deregistered before they go out
 * of scope.
 */
#include "video_engine/source/ViECapturer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "module/interface/CaptureCapability.h"
#include "module/interface/RawImage.h"
#include "module/interface/Transport.h"
#include "module/interface/VideoFrame.h"
#include "module/interface/RefCountImpl.h"
#include "module/video_capture/main/source/VideoCaptureImpl.h"
#include "module/video_coding/main/test/SyntheticPictureSource.h"
#include "system_wrappers/interface/Clock.h"
#include "testing/media/EncodingCamera.h"
#include "video_engine/source/ViECapture.h"
#include "video_engine/source/ViECodec.h"
#include "video_engine/source/ViEErrors.h"
#include "video_engine/source/ViEFrameCallback.h"
#include "video_engine/source/ViEInputManager.h"
#include "video_engine/source/ViENetwork.h"
#include "video_engine/test/ViETestSupport.h"

namespace tessaromedia {
namespace {

// One I420 picture at this size takes 176 * 144 * 3 / 2 = 38016 bytes.
constexpr uint16_t kCapturerTestWidth = 176;
constexpr uint16_t kCapturerTestHeight = 144;

// Keeps the luma of the first pixel, the width and the frame number of every frame; the first
// delivery can be held until the test lets it go.
class CapturerTestConsumer : public ViEFrameCallback {
 public:
  // Announces its entry before it waits, so a test can tell that a delivery is under way. The wait
  // gives up lock_, which lets Hold, Let and the getters run while the delivery is blocked.
  void DeliverFrame(int, VideoFrame& frame, int, const uint32_t*) override {
    std::unique_lock<std::mutex> hold(lock_);
    entered_ = true;
    changed_.notify_all();
    // With nothing held the condition is already true and the delivery passes straight through.
    changed_.wait(hold, [&] { return !held_; });
    // Recorded after the wait, so the size of lumas_ counts finished deliveries and not those
    // still being held.
    lumas_.push_back(frame.Buffer()[0]);
    widths_.push_back(frame.Width());
    // The number is read back out of the pixels, so it survives encoding and decoding. It means
    // something only for pictures made by SyntheticPictureSource.
    numbers_.push_back(testbed::SyntheticPictureSource::FrameNumberOf(frame.Buffer(), frame.Width(),
                                                                      frame.Height()));
    changed_.notify_all();
  }
  void DelayChanged(int, int) override {}
  // Answers with the public fields below, which stay 0 in these tests.
  int GetPreferedFrameSettings(int& width, int& height, int& frame_rate) override {
    width = preferred_width;
    height = preferred_height;
    frame_rate = preferred_rate;
    return 0;
  }
  void ProviderDestroyed(int) override {}

  // Has to come before the push it should catch, since a delivery already past its wait is not
  // stopped.
  void Hold() {
    std::lock_guard<std::mutex> hold(lock_);
    held_ = true;
  }
  // Notifies as well as clearing the flag, because the blocked delivery checks held_ again only
  // when woken.
  void Let() {
    std::lock_guard<std::mutex> hold(lock_);
    held_ = false;
    changed_.notify_all();
  }
  // entered_ is not reset, so this tells of the first delivery only. It gives up after five
  // seconds and returns false, which fails the test instead of hanging it.
  bool WaitEntered() {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(5), [&] { return entered_; });
  }
  // The count is a total since the consumer was made, not since the last call: after two
  // deliveries, the next one is awaited with WaitFor(3).
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(5), [&] { return lumas_.size() >= count; });
  }
  // Returns a copy made under the lock, since a delivery may append while the test compares.
  std::vector<uint8_t> Lumas() {
    std::lock_guard<std::mutex> hold(lock_);
    return lumas_;
  }
  std::vector<uint32_t> Widths() {
    std::lock_guard<std::mutex> hold(lock_);
    return widths_;
  }
  std::vector<int> Numbers() {
    std::lock_guard<std::mutex> hold(lock_);
    return numbers_;
  }

  int preferred_width = 0, preferred_height = 0, preferred_rate = 0;

 private:
  std::mutex lock_;
  // Serves both directions: deliveries signal entry and completion on it, and Let signals release.
  // Hence notify_all and a predicate in each wait.
  std::condition_variable changed_;
  bool held_ = false;
  bool entered_ = false;
  std::vector<uint8_t> lumas_;
  std::vector<uint32_t> widths_;
  std::vector<int> numbers_;
};

// Keeps every report with the id it came with.
class CapturerTestObserver : public ViECaptureObserver {
 public:
  // Drops the id, as the brightness test has a single device and compares levels alone.
  void BrightnessAlarm(int, int brightness) override {
    std::lock_guard<std::mutex> hold(lock_);
    levels_.push_back(brightness);
  }
  void CapturedFrameRate(int id, unsigned char frame_rate) override {
    std::lock_guard<std::mutex> hold(lock_);
    // The rate is widened to int, so that rates and alarms share one pair type.
    rates_.emplace_back(id, frame_rate);
  }
  void NoPictureAlarm(int id, int alarm) override {
    std::lock_guard<std::mutex> hold(lock_);
    alarms_.emplace_back(id, alarm);
  }
  // Like the other getters, hands out a copy taken under lock_, because reports may arrive on
  // another thread during the comparison.
  std::vector<int> Levels() {
    std::lock_guard<std::mutex> hold(lock_);
    return levels_;
  }
  std::vector<std::pair<int, int>> Rates() {
    std::lock_guard<std::mutex> hold(lock_);
    return rates_;
  }
  std::vector<std::pair<int, int>> Alarms() {
    std::lock_guard<std::mutex> hold(lock_);
    return alarms_;
  }

 private:
  std::mutex lock_;
  std::vector<int> levels_;
  std::vector<std::pair<int, int>> rates_;
  std::vector<std::pair<int, int>> alarms_;
};

// An engine with one device fed from outside.
struct CapturerTestDevice {
  // ASSERT macros return from the function and cannot be used in a constructor, so a failed
  // allocation is noted with EXPECT and the test body still runs.
  CapturerTestDevice() : capture(engine.vie()) {
    EXPECT_EQ(capture->AllocateExternalCaptureDevice(capture_id, external), 0);
  }
  // The scoped lookup ends with this call but the reference lives on. It holds good as long as the
  // device stays allocated, so tests that use it must not release the device first.
  ViECapturer& capturer() {
    ViEInputManagerScoped is(*engine.shared().input_manager());
    return *is.Capturer(capture_id);
  }
  // A flat picture whose luma is `luma`.
  int Push(uint8_t luma) {
    // The first 176 * 144 = 25344 bytes are luma and the remaining 12672 are chroma, left at 128,
    // which is neutral grey.
    std::vector<uint8_t> picture(kCapturerTestWidth * kCapturerTestHeight * 3 / 2, 128);
    memset(picture.data(), luma, kCapturerTestWidth * kCapturerTestHeight);
    // Capture times must advance from picture to picture; 33 ms apart is about 30 pictures a
    // second, and the first push carries 1033.
    next_time_ms += 33;
    return external->IncomingFrame(picture.data(), static_cast<int32_t>(picture.size()),
                                   kCapturerTestWidth, kCapturerTestHeight, kVideoI420,
                                   next_time_ms);
  }

  // Declared ahead of capture, which is obtained from it, so that it is built first and destroyed
  // last.
  vietest::Engine engine;
  vietest::Held<ViECapture> capture;
  int capture_id = -1;
  ViEExternalCapture* external = nullptr;
  uint64_t next_time_ms = 1000;
};

// Pushes 10, then 20 and 30 while 10 is still in the callback, then 40. A raw picture that has not
// been picked up is replaced by a later one, so 20 is lost and 10, 30, 40 are delivered.
TEST(ViECapturer, TheNewestPictureWinsWhileADeliveryIsBusy) {
  CapturerTestDevice device;
  CapturerTestConsumer consumer;
  ASSERT_EQ(device.capture->RegisterFrameCallback(device.capture_id, &consumer), 0);
  consumer.Hold();
  ASSERT_EQ(device.Push(10), 0);
  // Without this wait 10 might still be pending when 20 arrives and would be replaced itself.
  ASSERT_TRUE(consumer.WaitEntered());
  // Both arrive while the first is still being delivered: only the second goes on.
  ASSERT_EQ(device.Push(20), 0);
  // Takes the place of 20, and the push still returns 0: replacing a raw picture is no error for
  // the sender.
  ASSERT_EQ(device.Push(30), 0);
  consumer.Let();
  // Waiting for 30 to finish before pushing 40 keeps 40 from replacing it in turn.
  ASSERT_TRUE(consumer.WaitFor(2));
  ASSERT_EQ(device.Push(40), 0);
  ASSERT_TRUE(consumer.WaitFor(3));
  EXPECT_EQ(consumer.Lumas(), (std::vector<uint8_t>{10, 30, 40}));
  // The consumer is declared after the device and dies first, so the capturer must let go of it
  // here.
  EXPECT_EQ(device.capture->DeregisterFrameCallback(device.capture_id, &consumer), 0);
}

// The three switches share one processing module that exists while at least one is on. Turning on
// deflickering, alarm and denoising, then turning off deflickering and denoising, leaves the alarm
// as its last user; the module goes when that is off too.
TEST(ViECapturer, ProcessingSwitchesShareOneModule) {
  CapturerTestDevice device;
  ViECapturer& capturer = device.capturer();
  // Switching denoising to the state it already has is accepted, while the other two switches
  // refuse a repeat with -1.
  EXPECT_EQ(capturer.EnableDenoising(false), 0);
  EXPECT_EQ(capturer.EnableDeflickering(false), -1);
  EXPECT_EQ(capturer.EnableBrightnessAlarm(false), -1);
  EXPECT_FALSE(capturer.ProcessingModuleForTest());

  ASSERT_EQ(capturer.EnableDeflickering(true), 0);
  EXPECT_EQ(capturer.EnableDeflickering(true), -1);
  ASSERT_EQ(capturer.EnableBrightnessAlarm(true), 0);
  ASSERT_EQ(capturer.EnableDenoising(true), 0);
  // The repeat succeeds but must not count as another user, or the single switch-off below would
  // leave the module behind.
  EXPECT_EQ(capturer.EnableDenoising(true), 0);
  EXPECT_TRUE(capturer.ProcessingModuleForTest());
  ASSERT_EQ(capturer.EnableDeflickering(false), 0);
  ASSERT_EQ(capturer.EnableDenoising(false), 0);
  // Two of three users are gone and the brightness alarm still needs the module.
  EXPECT_TRUE(capturer.ProcessingModuleForTest());
  // A refused switch changes no count.
  EXPECT_EQ(capturer.EnableDeflickering(false), -1);
  ASSERT_EQ(capturer.EnableBrightnessAlarm(false), 0);
  EXPECT_FALSE(capturer.ProcessingModuleForTest());

  // Pictures still flow through the switches.
  CapturerTestConsumer consumer;
  // Brings the module back after it was dropped, so the picture below passes through a newly made
  // one.
  ASSERT_EQ(capturer.EnableDenoising(true), 0);
  ASSERT_EQ(device.capture->RegisterFrameCallback(device.capture_id, &consumer), 0);
  ASSERT_EQ(device.Push(90), 0);
  EXPECT_TRUE(consumer.WaitFor(1));
  EXPECT_EQ(device.capture->DeregisterFrameCallback(device.capture_id, &consumer), 0);
}

// A level is reported when it changes and not for each picture: dark pictures give one 2, and the
// return to mid grey gives one 0. The first five normal pictures report nothing.
TEST(ViECapturer, ABrightnessChangeIsReportedOnce) {
  CapturerTestDevice device;
  CapturerTestObserver observer;
  CapturerTestConsumer consumer;
  ASSERT_EQ(device.capture->EnableBrightnessAlarm(device.capture_id, true), 0);
  ASSERT_EQ(device.capture->RegisterObserver(device.capture_id, observer), 0);
  ASSERT_EQ(device.capture->RegisterFrameCallback(device.capture_id, &consumer), 0);
  // Running total over all calls of run, because WaitFor counts from the start of the consumer.
  size_t delivered = 0;
  // Waits for each picture before pushing the next, since a pushed picture could otherwise be
  // replaced and the detector would see fewer than intended. A failed ASSERT leaves the lambda
  // only, not the test.
  auto run = [&](uint8_t luma, int frames) {
    for (int i = 0; i < frames; ++i) {
      ASSERT_EQ(device.Push(luma), 0);
      ASSERT_TRUE(consumer.WaitFor(++delivered));
    }
  };
  run(128, 5);
  run(8, 20);
  // Comparing the entire list, not just its last entry, also catches a repeated report.
  EXPECT_TRUE(vietest::WaitUntil([&] { return observer.Levels() == std::vector<int>{2}; }));
  // More dark pictures must add nothing; a second 2 would show up in the comparison after the next
  // run.
  run(8, 5);
  run(128, 20);
  EXPECT_TRUE(vietest::WaitUntil([&] { return observer.Levels() == std::vector<int>{2, 0}; }));
  EXPECT_EQ(device.capture->DeregisterFrameCallback(device.capture_id, &consumer), 0);
}

// Inverting is its own reverse, so the result tells how often the filter ran: 40 becomes 255 - 40
// = 215 after one pass and would be 40 again after two.
TEST(ViECapturer, AnEffectFilterSeesEveryPictureOnce) {
  CapturerTestDevice device;
  ViECapturer& capturer = device.capturer();
  class Inverting : public EffectFilter {
   public:
    int FilterFrame(int, unsigned char* buffer, unsigned int, unsigned int,
                    unsigned int) override {
      // Changes just the first luma byte, the one the consumer records.
      buffer[0] = static_cast<unsigned char>(255 - buffer[0]);
      return 0;
    }
  } filter;
  // Null means removal, which is refused while no filter is set.
  EXPECT_EQ(capturer.RegisterEffectFilter(nullptr), -1);
  ASSERT_EQ(capturer.RegisterEffectFilter(&filter), 0);
  // The slot holds one filter, and even registering the same one again is refused until it is
  // removed.
  EXPECT_EQ(capturer.RegisterEffectFilter(&filter), -1);
  CapturerTestConsumer consumer;
  ASSERT_EQ(device.capture->RegisterFrameCallback(device.capture_id, &consumer), 0);
  ASSERT_EQ(device.Push(40), 0);
  ASSERT_TRUE(consumer.WaitFor(1));
  EXPECT_EQ(consumer.Lumas(), (std::vector<uint8_t>{215}));
  // The filter is a local that dies before the device, so it has to be taken out here.
  ASSERT_EQ(capturer.RegisterEffectFilter(nullptr), 0);
  EXPECT_EQ(device.capture->DeregisterFrameCallback(device.capture_id, &consumer), 0);
}

// Counts the RTP packets of one payload type and the pictures they end (marker bit).
class CapturerTestTransport : public Transport {
 public:
  explicit CapturerTestTransport(uint8_t payload_type) : payload_type_(payload_type) {}
  // In an RTP header the second byte carries the marker in its top bit and the payload type in the
  // lower seven. For type 100, a byte of 0xE4 is a marked packet and 0x64 an unmarked one.
  int32_t SendPacket(int32_t, const void* data, int32_t length) override {
    const auto* bytes = static_cast<const uint8_t*>(data);
    // An RTP header has at least 12 bytes; anything shorter is not looked into.
    if (length >= 12 && (bytes[1] & 0x7F) == payload_type_) {
      std::lock_guard<std::mutex> hold(lock_);
      ++packets_;
      // For video the marker is set on the last packet of a picture, so a picture split over
      // several packets counts once.
      if ((bytes[1] & 0x80) != 0) ++pictures_;
    }
    // Reports the full length as sent, also for packets of other payload types, so the sender sees
    // no transport failure.
    return length;
  }
  int32_t SendRTCPPacket(int32_t, const void*, int32_t length) override { return length; }
  int Pictures() {
    std::lock_guard<std::mutex> hold(lock_);
    return pictures_;
  }

 private:
  const uint8_t payload_type_;
  std::mutex lock_;
  int packets_ = 0;
  int pictures_ = 0;
};

// One reference to a camera that encodes by itself, held past the engine that uses it.
struct CameraReference {
  // The extra reference keeps the camera and its Record readable after the engine has released the
  // device, which one test relies on.
  CameraReference() : camera(testbed::EncodingCamera::Create(ViEModuleId(9, 4097))) {
    camera->AddRef();
  }
  ~CameraReference() { camera->Release(); }
  testbed::EncodingCamera* operator->() const { return camera; }
  testbed::EncodingCamera* camera;
};

// A sending channel with a VP8 send codec and an encoding camera allocated as a device.
struct CameraEncoderChannel {
  // The codec comes before the transport, which needs its payload type, and the transport before
  // StartSend, which is refused when the channel has neither a transport nor sockets. The camera
  // is allocated but not connected; each test does that itself.
  CameraEncoderChannel() : capture(engine.vie()), codecs(engine.vie()), network(engine.vie()) {
    EXPECT_EQ(engine.base().CreateChannel(channel), 0);
    codec = Codec(kVideoCodecVP8, kCapturerTestWidth, kCapturerTestHeight);
    EXPECT_EQ(codecs->SetSendCodec(channel, codec), 0);
    transport = std::make_unique<CapturerTestTransport>(codec.plType);
    EXPECT_EQ(network->RegisterSendTransport(channel, *transport), 0);
    EXPECT_EQ(engine.base().StartSend(channel), 0);
    EXPECT_EQ(capture->AllocateCaptureDevice(*camera.camera, capture_id), 0);
  }
  // Runs before the members are destroyed, so sending has stopped and the channel has dropped the
  // transport by the time the transport is freed.
  ~CameraEncoderChannel() {
    engine.base().StopSend(channel);
    network->DeregisterSendTransport(channel);
  }
  // Takes the engine's own list entry for the type, so payload type and codec settings are valid
  // ones, and overrides just size, frame rate and start bitrate.
  VideoCodec Codec(VideoCodecType type, uint16_t width, uint16_t height) {
    VideoCodec listed{};
    for (unsigned char i = 0; i < codecs->NumberOfCodecs(); ++i) {
      if (codecs->GetCodec(i, listed) == 0 && listed.codecType == type) break;
    }
    listed.width = width;
    listed.height = height;
    listed.maxFramerate = 30;
    listed.startBitrate = 300;
    return listed;
  }
  // Draws the picture with its index in it, which is how a consumer can later name the pictures it
  // got. The size has to match what the camera is set to encode.
  int Film(uint32_t index, uint16_t width = kCapturerTestWidth,
           uint16_t height = kCapturerTestHeight) {
    const testbed::SyntheticPictureSource pictures(width, height);
    next_time_ms += 33;
    return camera->Film(pictures.Picture(index).data(), width, height, next_time_ms);
  }
  int LastError() { return engine.base().LastError(); }

  // First member and so destroyed last, after the engine that uses the camera.
  CameraReference camera;
  vietest::Engine engine;
  vietest::Held<ViECapture> capture;
  vietest::Held<ViECodec> codecs;
  vietest::Held<ViENetwork> network;
  int channel = -1;
  VideoCodec codec{};
  std::unique_ptr<CapturerTestTransport> transport;
  int capture_id = -1;
  int64_t next_time_ms = 0;
};

// Follows one camera through connect, start, disconnect, reconnect and release, and checks at each
// stage who encodes: the camera while connected, and the channel itself once another device feeds
// it.
TEST(ViECapturer, ACameraThatEncodesFeedsTheChannelAndItsPreview) {
  CameraEncoderChannel fixture;
  ViECapture& capture = *fixture.capture;
  CapturerTestConsumer preview;
  ASSERT_EQ(capture.RegisterFrameCallback(fixture.capture_id, &preview), 0);
  ASSERT_EQ(capture.ConnectCaptureDevice(fixture.capture_id, fixture.channel), 0);
  // Connecting alone configures the camera's encoder, once, with the channel's send codec.
  testbed::EncodingCamera::EncoderRecord record = fixture.camera->Record();
  EXPECT_EQ(record.configurations, 1u);
  EXPECT_EQ(record.codec.codecType, kVideoCodecVP8);
  EXPECT_EQ(record.codec.width, kCapturerTestWidth);

  // The channel counts as fed by this device.
  int other = -1;
  ViEExternalCapture* external = nullptr;
  // A second device serves as a probe: connecting it fails for as long as the channel has a
  // source.
  ASSERT_EQ(capture.AllocateExternalCaptureDevice(other, external), 0);
  EXPECT_EQ(capture.ConnectCaptureDevice(other, fixture.channel), -1);
  EXPECT_EQ(fixture.LastError(), kViECaptureDeviceAlreadyConnected);

  // The camera films at the size it encodes, whatever the capability asks.
  CaptureCapability capability;
  capability.width = 640;
  capability.height = 480;
  capability.maxFPS = 15;
  ASSERT_EQ(capture.StartCapture(fixture.capture_id, capability), 0);
  VideoCaptureCapability settings;
  // The answers come from the send codec, 176x144 at 30, and not from the 640x480 at 15 asked for
  // above.
  ASSERT_EQ(fixture.camera->CaptureSettings(settings), 0);
  EXPECT_EQ(settings.width, kCapturerTestWidth);
  EXPECT_EQ(settings.height, kCapturerTestHeight);
  EXPECT_EQ(settings.maxFPS, 30);
  EXPECT_EQ(settings.codecType, kVideoCodecVP8);

  // Each encoded picture leaves as VP8 RTP and, decoded here, reaches the preview.
  for (uint32_t index = 0; index < 5; ++index) {
    ASSERT_EQ(fixture.Film(index), 0);
    // One picture at a time: index 0 waits for a total of 1, index 4 for 5.
    ASSERT_TRUE(preview.WaitFor(index + 1));
  }
  EXPECT_EQ(preview.Numbers(), (std::vector<int>{0, 1, 2, 3, 4}));
  // Polled, because RTP packets need not have left by the time the preview has its picture.
  EXPECT_TRUE(vietest::WaitUntil([&] { return fixture.transport->Pictures() == 5; }))
      << fixture.transport->Pictures();
  EXPECT_EQ(fixture.camera->Record().encodedPictures, 5u);

  // Disconnected, the camera films raw pictures again and the channel takes none.
  ASSERT_EQ(capture.DisconnectCaptureDevice(fixture.channel), 0);
  // kVideoCodecUnknown is how the camera records that it films raw pictures.
  EXPECT_EQ(fixture.camera->Record().codec.codecType, kVideoCodecUnknown);
  // There is nothing left to disconnect, and the error code tells this apart from other failures.
  EXPECT_EQ(capture.DisconnectCaptureDevice(fixture.channel), -1);
  EXPECT_EQ(fixture.LastError(), kViECaptureDeviceNotConnected);
  ASSERT_EQ(fixture.Film(5), 0);
  ASSERT_TRUE(preview.WaitFor(6));
  EXPECT_EQ(preview.Numbers().back(), 5);
  // The preview got picture 5 but the encoder's count stayed at 5, so it was delivered raw.
  EXPECT_EQ(fixture.camera->Record().encodedPictures, 5u);

  // Connected again it encodes again; a device released while it encodes gives the channel its
  // own encoder back.
  ASSERT_EQ(capture.ConnectCaptureDevice(fixture.capture_id, fixture.channel), 0);
  EXPECT_EQ(fixture.camera->Record().codec.codecType, kVideoCodecVP8);
  ASSERT_EQ(fixture.Film(6), 0);
  ASSERT_TRUE(preview.WaitFor(7));
  // The preview goes first, so the capturer being destroyed by the release no longer holds it.
  ASSERT_EQ(capture.DeregisterFrameCallback(fixture.capture_id, &preview), 0);
  // Releases the device while still connected: this must end the connection as well as the
  // camera's encoding.
  ASSERT_EQ(capture.ReleaseCaptureDevice(fixture.capture_id), 0);
  EXPECT_EQ(fixture.camera->Record().codec.codecType, kVideoCodecUnknown);
  // The probe that was refused above is accepted now, so the release left the channel without a
  // source.
  EXPECT_EQ(capture.ConnectCaptureDevice(other, fixture.channel), 0);
  EXPECT_EQ(fixture.codecs->SetSendCodec(fixture.channel, fixture.codec), 0);
  std::vector<uint8_t> picture =
      testbed::SyntheticPictureSource(kCapturerTestWidth, kCapturerTestHeight).Picture(7);
  // Taken before the push, so any increase afterwards comes from the channel encoding the external
  // picture.
  const int sent = fixture.transport->Pictures();
  ASSERT_EQ(external->IncomingFrame(picture.data(), static_cast<int32_t>(picture.size()),
                                    kCapturerTestWidth, kCapturerTestHeight, kVideoI420),
            0);
  EXPECT_TRUE(vietest::WaitUntil([&] { return fixture.transport->Pictures() > sent; }));
}

// Changes the send codec under a connected camera twice. VP8 at 352x288 is passed on to the
// camera; H.264 is not something it makes, so it turns to raw pictures and the channel's encoder
// takes over without losing the connection.
TEST(ViECapturer, ANewSendCodecReconfiguresTheCameraOrGivesTheChannelRawFrames) {
  CameraEncoderChannel fixture;
  ViECapture& capture = *fixture.capture;
  CapturerTestConsumer preview;
  ASSERT_EQ(capture.RegisterFrameCallback(fixture.capture_id, &preview), 0);
  ASSERT_EQ(capture.ConnectCaptureDevice(fixture.capture_id, fixture.channel), 0);
  int other = -1;
  ViEExternalCapture* external = nullptr;
  ASSERT_EQ(capture.AllocateExternalCaptureDevice(other, external), 0);

  // A new size, as a call sets once the camera runs: the camera encodes at it.
  const VideoCodec larger = fixture.Codec(kVideoCodecVP8, 352, 288);
  // Setting the codec on the channel reaches the camera without connecting again.
  ASSERT_EQ(fixture.codecs->SetSendCodec(fixture.channel, larger), 0);
  testbed::EncodingCamera::EncoderRecord record = fixture.camera->Record();
  EXPECT_EQ(record.codec.codecType, kVideoCodecVP8);
  EXPECT_EQ(record.codec.width, 352);
  // The codec change must not have dropped the connection, so the probe is still refused.
  EXPECT_EQ(capture.ConnectCaptureDevice(other, fixture.channel), -1);
  ASSERT_EQ(fixture.Film(0, 352, 288), 0);
  ASSERT_TRUE(preview.WaitFor(1));
  EXPECT_EQ(preview.Widths(), (std::vector<uint32_t>{352}));
  EXPECT_EQ(preview.Numbers(), (std::vector<int>{0}));
  EXPECT_TRUE(vietest::WaitUntil([&] { return fixture.transport->Pictures() == 1; }));

  // A codec the camera cannot make: the camera films raw and the channel encodes them itself.
  const VideoCodec h264 = fixture.Codec(kVideoCodecH264, 352, 288);
  ASSERT_EQ(fixture.codecs->SetSendCodec(fixture.channel, h264), 0);
  EXPECT_EQ(fixture.camera->Record().codec.codecType, kVideoCodecUnknown);
  unsigned int key_frames = 0, delta_frames = 0;
  ASSERT_EQ(fixture.codecs->GetSendCodecStastistics(fixture.channel, key_frames, delta_frames), 0);
  // The channel's count so far; only growth beyond it shows that the channel encodes by itself.
  const unsigned int encoded_before = key_frames + delta_frames;
  for (uint32_t index = 1; index <= 3; ++index) {
    ASSERT_EQ(fixture.Film(index, 352, 288), 0);
    // Picture 0 was already delivered, so picture 1 is awaited with a total of 2.
    ASSERT_TRUE(preview.WaitFor(index + 1));
  }
  // (The channel's frame-rate decimation may drop pictures filmed faster than its rate.)
  EXPECT_TRUE(vietest::WaitUntil([&] {
    // Reads both counters afresh on each poll; key and delta pictures are added up since either
    // kind proves the point.
    fixture.codecs->GetSendCodecStastistics(fixture.channel, key_frames, delta_frames);
    return key_frames + delta_frames > encoded_before;
  })) << key_frames
      << " + " << delta_frames;
  EXPECT_EQ(preview.Numbers(), (std::vector<int>{0, 1, 2, 3}));
  // Still the one VP8 picture from before the switch: the three later ones were not encoded by the
  // camera.
  EXPECT_EQ(fixture.camera->Record().encodedPictures, 1u);
  // Still connected to the device, as an ordinary consumer.
  EXPECT_EQ(capture.ConnectCaptureDevice(other, fixture.channel), -1);
  EXPECT_EQ(capture.DisconnectCaptureDevice(fixture.channel), 0);
  EXPECT_EQ(capture.DeregisterFrameCallback(fixture.capture_id, &preview), 0);
}

// Calls the capturer's encoder methods directly, first without a connected channel and then with
// one. The camera encodes on its own schedule, so Encode cannot make a picture; it can ask for a
// key picture or accept a skip, and it refuses the other kinds.
TEST(ViECapturer, TheCameraEncoderAnswersForTheFramesItCanMake) {
  CameraEncoderChannel fixture;
  // Looks the capturer up for every call instead of keeping a reference.
  auto capturer = [&]() -> ViECapturer& {
    ViEInputManagerScoped is(*fixture.engine.shared().input_manager());
    return *is.Capturer(fixture.capture_id);
  };
  const RawImage image;
  // Until the camera encodes for a channel, all four calls answer -7, even a key frame request.
  EXPECT_EQ(capturer().Encode(image, nullptr, kKeyFrame), -7);
  EXPECT_EQ(capturer().SetRates(300, 30), -7);
  EXPECT_EQ(capturer().SetChannelParameters(0, 10), -7);
  EXPECT_EQ(capturer().RegisterEncodeCompleteCallback(nullptr), -7);

  ASSERT_EQ(fixture.capture->ConnectCaptureDevice(fixture.capture_id, fixture.channel), 0);
  // The last column is a running total. The first key frame makes it 1, the skip and the three
  // refused kinds leave it there, and the second key frame makes it 2.
  const struct {
    EncodedFrameType kind;
    int32_t result;
    uint32_t key_pictures_asked;
  } kCases[] = {{kKeyFrame, 0, 1},     {kSkipFrame, 0, 1},    {kDeltaFrame, -4, 1},
                {kGoldenFrame, -4, 1}, {kAltRefFrame, -4, 1}, {kKeyFrame, 0, 2}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(capturer().Encode(image, nullptr, c.kind), c.result);
    EXPECT_EQ(fixture.camera->Record().keyPicturesAsked, c.key_pictures_asked);
  }
  EXPECT_EQ(capturer().SetRates(280, 15), 0);
  // The bitrate reaches the camera unchanged, in kilobits.
  EXPECT_EQ(fixture.camera->Record().bitRateKbit, 280u);
}

// The camera makes picture 0 a key picture and picture 1 not. After SendKeyFrame on the channel,
// picture 2 becomes the second key picture.
TEST(ViECapturer, AKeyFrameRequestReachesTheCamera) {
  CameraEncoderChannel fixture;
  ASSERT_EQ(fixture.capture->ConnectCaptureDevice(fixture.capture_id, fixture.channel), 0);
  ASSERT_EQ(fixture.Film(0), 0);
  ASSERT_EQ(fixture.Film(1), 0);
  EXPECT_EQ(fixture.camera->Record().keyPictures, 1u);
  // Compared against a baseline, so requests made while connecting do not matter.
  const uint32_t asked = fixture.camera->Record().keyPicturesAsked;
  ASSERT_EQ(fixture.codecs->SendKeyFrame(fixture.channel), 0);
  EXPECT_EQ(fixture.camera->Record().keyPicturesAsked, asked + 1);
  ASSERT_EQ(fixture.Film(2), 0);
  EXPECT_EQ(fixture.camera->Record().keyPictures, 2u);
}

// Unlike raw pictures, encoded ones may not replace each other. Picture 0 is held in the callback,
// 1 is pending, and 2 has to wait in the camera's call until 1 is taken, so 0, 1 and 2 all arrive.
TEST(ViECapturer, AnEncodedPictureWaitsUntilTheOneBeforeIsTaken) {
  // Made before the fixture, so it is collecting before any capturer exists and outlives it.
  vietest::TraceLines trace;
  CameraEncoderChannel fixture;
  CapturerTestConsumer preview;
  ASSERT_EQ(fixture.capture->RegisterFrameCallback(fixture.capture_id, &preview), 0);
  ASSERT_EQ(fixture.capture->ConnectCaptureDevice(fixture.capture_id, fixture.channel), 0);
  preview.Hold();
  ASSERT_EQ(fixture.Film(0), 0);
  ASSERT_TRUE(preview.WaitEntered());
  // Picture 1 waits for delivery; picture 2 comes before it is taken and must not replace it,
  // since the pictures after it refer to it.
  ASSERT_EQ(fixture.Film(1), 0);
  // This call blocks until Let, so it needs its own thread; on the test's thread nobody would be
  // left to release the delivery.
  std::thread camera([&] { EXPECT_EQ(fixture.Film(2), 0); });
  // The trace line proves that picture 2 is already waiting. Letting go earlier could free the
  // slot before it came, and the test would pass without trying the wait.
  EXPECT_TRUE(trace.WaitForEnding("Last encoded frame not yet delivered."));
  preview.Let();
  // Joined before the fixture is used further, since Film changes its next_time_ms without a lock.
  camera.join();
  ASSERT_TRUE(preview.WaitFor(3));
  EXPECT_EQ(preview.Numbers(), (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(vietest::WaitUntil([&] { return fixture.transport->Pictures() == 3; }));
  EXPECT_EQ(fixture.capture->DeregisterFrameCallback(fixture.capture_id, &preview), 0);
}

// The two reports name the device by different ids, and an observer has to expect both.
TEST(ViECapturer, TheObserverHearsTheRateByCaptureIdAndTheAlarmByModuleId) {
  CapturerTestDevice device;
  CapturerTestObserver observer;
  ASSERT_EQ(device.capture->RegisterObserver(device.capture_id, observer), 0);
  const int module_id = ViEModuleId(device.engine.shared().instance_id(), device.capture_id);
  // Were the two ids equal, the checks below could not tell them apart.
  ASSERT_NE(module_id, device.capture_id);
  // No pictures: the module raises its alarm; the first picture clears it.
  ASSERT_TRUE(vietest::WaitUntil([&] { return !observer.Alarms().empty(); }));
  ASSERT_EQ(device.Push(128), 0);
  ASSERT_TRUE(vietest::WaitUntil([&] { return observer.Alarms().size() == 2; }));
  ASSERT_TRUE(vietest::WaitUntil([&] { return !observer.Rates().empty(); }));
  // After this the lists are settled, and the observer can go out of scope ahead of the device.
  ASSERT_EQ(device.capture->DeregisterObserver(device.capture_id), 0);
  const std::vector<std::pair<int, int>> alarms = observer.Alarms();
  // An alarm value of 0 means pictures are missing and 1 means they are back.
  EXPECT_EQ(alarms[0], std::make_pair(module_id, 0));
  EXPECT_EQ(alarms[1], std::make_pair(module_id, 1));
  for (const auto& [id, rate] : observer.Rates()) EXPECT_EQ(id, device.capture_id);
}

// A capture module that reports the frame rate, as its process thread may at any time, while
// the capturer switches its reports off; it notes whether the report got through. Its process
// thread reports nothing else.
class ReportingCaptureModule : public videocapturemodule::VideoCaptureImpl {
 public:
  explicit ReportingCaptureModule(int32_t id)
      : VideoCaptureImpl(id, *Clock::GetRealTimeClock()) {}
  // One minute, longer than the test takes, and Process does nothing anyway: the report made below
  // is the only one.
  int32_t TimeUntilNextProcess() override { return 60000; }
  int32_t Process() override { return 0; }
  int32_t RegisterCaptureCallback(VideoCaptureFeedBack& feedback) override {
    // Keeps its own pointer to the capturer's callback to report through, then registers with the
    // base class as usual.
    feedback_ = &feedback;
    return VideoCaptureImpl::RegisterCaptureCallback(feedback);
  }
  // Only switching off makes a report. It comes from a second thread while the caller is still
  // inside this call, so a lock held by the caller and needed by the report shows up as a timeout.
  int32_t EnableFrameRateCallback(bool enable) override {
    if (!enable && feedback_ != nullptr) {
      // The module's process thread holds the module's callback lock while it reports, and
      // this operation takes that lock: a capturer must not keep the report waiting here.
      std::future<void> report =
          std::async(std::launch::async, [this] { feedback_->OnCaptureFrameRate(id_, 25); });
      // False after five seconds without completion; the test then fails instead of deadlocking.
      report_got_through = report.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
      // The future of std::async blocks in its destructor until the task ends. Kept in a member,
      // it does not hold up this call when the report is stuck.
      reported = std::move(report);
    }
    return VideoCaptureImpl::EnableFrameRateCallback(enable);
  }
  // No real capturing: the calls succeed without doing anything, so the capturer can use the
  // module as a device.
  int32_t StartCapture(const VideoCaptureCapability&) override { return 0; }
  int32_t StopCapture() override { return 0; }
  bool CaptureStarted() override { return false; }
  int32_t CaptureSettings(VideoCaptureCapability&) override { return 0; }
  int32_t SetLocalVideoWindow(void*) override { return 0; }

  bool report_got_through = false;
  std::future<void> reported;

 private:
  VideoCaptureFeedBack* feedback_ = nullptr;
};

TEST(ViECapturer, ARateReportDuringTheObserversRemovalIsNotKeptWaiting) {
  auto* module = new RefCountImpl<ReportingCaptureModule>(ViEModuleId(3, 4097));
  // The test's own reference, so the module's results can be read whatever the engine does with
  // its references, and the module outlives the inner scope.
  module->AddRef();
  {
    vietest::Engine engine;
    vietest::Held<ViECapture> capture(engine.vie());
    int capture_id = -1;
    ASSERT_EQ(capture->AllocateCaptureDevice(*module, capture_id), 0);
    CapturerTestObserver observer;
    ASSERT_EQ(capture->RegisterObserver(capture_id, observer), 0);
    // Removing the observer switches the frame rate reports off within this call, so the result
    // can be read right after it.
    ASSERT_EQ(capture->DeregisterObserver(capture_id), 0);
    EXPECT_TRUE(module->report_got_through);
    // The report may still be using the capturer, so it must end before the observer, the device
    // and the engine go.
    module->reported.wait();
  }
  module->Release();
}

}  // namespace
}  // namespace tessaromedia
