#include "module/audio_device/main/source/AudioDeviceIPhone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "module/audio_device/main/source/AudioDeviceBuffer.h"
#include "module/audio_device/main/source/AudioDeviceTestTransport.h"
#include "platform/foundation/Settings.h"
#include "platform/foundation/testing/ScopedManualClock.h"
#include "platform/media/AudioSession.h"
#include "platform/media/VirtualAudioDevice.h"
#include "platform/uikit/UIDevice.h"
#include "system_wrappers/test/RecordingTraceCallback.h"

namespace tessaromedia {
namespace {

using namespace std::chrono_literals;
using platform::media::VirtualAudioDevice;

// Hands out consecutive sample values for playout, so that a gap or repeat shows.
class CountingTransport : public AudioTransport {
 public:
  int32_t RecordedDataIsAvailable(const void*, uint32_t, uint8_t, uint8_t, uint32_t, uint32_t,
                                  int32_t, uint32_t, uint32_t&) override {
    return 0;
  }
  int32_t NeedMorePlayData(uint32_t nSamples, uint8_t, uint8_t, uint32_t, void* audioSamples,
                           uint32_t& nSamplesOut) override {
    auto* out = static_cast<int16_t*>(audioSamples);
    for (uint32_t i = 0; i < nSamples; ++i) out[i] = next++;
    ++requests;
    nSamplesOut = nSamples;
    return 0;
  }
  int16_t next = 1;
  int requests = 0;
};

// The device on the virtual sound card, whose cycles run only when the test's clock advances;
// the test calls the render callback itself where it needs exact frame counts.
class AudioDeviceIPhoneTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::media::resetAudioForTest();
    VirtualAudioDevice::shared().resetForTest();
    VirtualAudioDevice::shared().setFramesPerCallback(256);
    UIDevice::currentDevice()->model = "iPhone";
    buffer_.RegisterAudioCallback(&transport_);
    device_.AttachAudioBuffer(&buffer_);
  }
  void TearDown() override {
    device_.Terminate();
    UIDevice::currentDevice()->model = "iPhone";
    platform::Settings::clear("media.audio_device");
    platform::media::resetAudioForTest();
    VirtualAudioDevice::shared().resetForTest();
  }

  void StartPlayout() {
    ASSERT_EQ(device_.Init(), 0);
    ASSERT_EQ(device_.SetPlayoutDevice(0), 0);
    ASSERT_EQ(device_.InitPlayout(), 0);
    ASSERT_EQ(device_.StartPlayout(), 0);
  }

  // One render callback of `frames` into a buffer of `frames` samples.
  std::vector<int16_t> Render(uint32_t frames, uint32_t bufferFrames = 0) {
    std::vector<int16_t> out(bufferFrames == 0 ? frames : bufferFrames, -1);
    AudioBufferList list{1, {{1, static_cast<uint32_t>(out.size() * 2), out.data()}}};
    AudioDeviceIPhone::PlayCallback(&device_, nullptr, nullptr, 0, frames, &list);
    return out;
  }

  platform::test::ScopedManualClock clock_;
  RecordingTraceCallback trace_;
  EarlyTraceCallbackScope traceScope_{trace_};
  CountingTransport transport_;
  AudioDeviceBuffer buffer_;
  AudioDeviceIPhone device_{3};
};

TEST_F(AudioDeviceIPhoneTest, DirectionsShareOneUnitAndSession) {
  EXPECT_EQ(buffer_.RecordingSampleRate(), 440u);  // placeholder until set-up
  ASSERT_EQ(device_.Init(), 0);
  EXPECT_EQ(device_.SetPlayoutDevice(1), -1);
  EXPECT_EQ(trace_.CountEndingWith("  SetPlayoutDevice invalid index"), 1);
  EXPECT_EQ(device_.InitPlayout(), -1);
  EXPECT_EQ(trace_.CountEndingWith("  Playout device is not specified"), 1);
  EXPECT_FALSE(platform::media::sessionActive());

  ASSERT_EQ(device_.SetPlayoutDevice(0), 0);
  ASSERT_EQ(device_.InitPlayout(), 0);
  EXPECT_TRUE(platform::media::sessionActive());
  EXPECT_EQ(buffer_.RecordingSampleRate(), 16000u);
  EXPECT_EQ(buffer_.PlayoutSampleRate(), 16000u);
  EXPECT_EQ(device_.SetPlayoutDevice(0), -1);
  EXPECT_EQ(trace_.CountEndingWith("  Playout already initialized"), 1);
  ASSERT_EQ(device_.SetRecordingDevice(0), 0);
  ASSERT_EQ(device_.InitRecording(), 0);
  EXPECT_EQ(trace_.CountEndingWith("  Playout already initialized - InitPlayOrRecord() not called"),
            1);
  EXPECT_EQ(trace_.CountEndingWith("InitPlayOrRecord"), 1);

  ASSERT_EQ(device_.SetMicrophoneMute(true), 0);
  ASSERT_EQ(device_.StartPlayout(), 0);
  ASSERT_EQ(device_.StartRecording(), 0);
  bool muted = true;
  device_.MicrophoneMute(muted);
  EXPECT_FALSE(muted);  // starting to record unmutes

  // Stopping one direction keeps the unit for the other.
  ASSERT_EQ(device_.StopRecording(), 0);
  EXPECT_FALSE(device_.RecordingIsInitialized());
  EXPECT_FALSE(device_.MicrophoneIsInitialized());
  EXPECT_TRUE(device_.Playing());
  EXPECT_TRUE(platform::media::sessionActive());
  ASSERT_EQ(device_.StopPlayout(), 0);
  EXPECT_FALSE(device_.SpeakerIsInitialized());
  EXPECT_FALSE(platform::media::sessionActive());
}

TEST_F(AudioDeviceIPhoneTest, ResetWhilePlayingRestartsPlayout) {
  StartPlayout();
  EXPECT_EQ(device_.ResetAudioDevice(), 0);
  EXPECT_TRUE(device_.Playing());
  EXPECT_FALSE(device_.RecordingIsInitialized());
  EXPECT_EQ(trace_.CountEndingWith("  Restarting playout and recording (1, 1, 0, 0)"), 1);
}

TEST_F(AudioDeviceIPhoneTest, AUnitThatCannotBeMadeFailsAtStart) {
  platform::Settings::set("media.audio_device", "alsa:no_such_card_here");
  ASSERT_EQ(device_.Init(), 0);
  ASSERT_EQ(device_.SetPlayoutDevice(0), 0);
  EXPECT_EQ(device_.InitPlayout(), 0);  // the failure shows at start
  EXPECT_EQ(trace_.CountEndingWith("  InitPlayOrRecord() failed"), 1);
  const std::vector<RecordingTraceCallback::Line> lines = trace_.Lines();
  bool reasonTraced = false;
  for (const auto& line : lines) {
    reasonTraced |= line.text.find("no_such_card_here") != std::string::npos;
  }
  EXPECT_TRUE(reasonTraced);
  EXPECT_EQ(device_.StartPlayout(), -1);
  EXPECT_EQ(trace_.CountEndingWith("  Error starting Audio Unit (result=" +
                                   std::to_string(kAudioUnitErr_Uninitialized) + ")"),
            1);
  EXPECT_FALSE(device_.Playing());
}

TEST_F(AudioDeviceIPhoneTest, LoudspeakerRouteAndTheIPhoneCategoryStep) {
  struct Case {
    const char* model;
    bool enable;
    int specialSteps;
  };
  const Case cases[] = {{"iPhone", false, 1}, {"iPhone", true, 0}, {"iPad", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.model) + (c.enable ? " on" : " off"));
    UIDevice::currentDevice()->model = c.model;
    const int before = trace_.CountEndingWith("Here go special step");
    EXPECT_EQ(device_.SetLoudspeakerStatus(c.enable), 0);
    EXPECT_EQ(trace_.CountEndingWith("Here go special step") - before, c.specialSteps);
    bool enabled = !c.enable;
    EXPECT_EQ(device_.GetLoudspeakerStatus(enabled), 0);
    EXPECT_EQ(enabled, c.enable);
  }
  platform::media::failAudioCall("AudioSessionSetProperty",
                                 kAudioSessionProperty_OverrideCategoryDefaultToSpeaker,
                                 kAudioSessionUnspecifiedError);
  EXPECT_EQ(device_.SetLoudspeakerStatus(true), -1);
}

TEST_F(AudioDeviceIPhoneTest, RenderKeepsTheRemainderOfWholeBlocks) {
  StartPlayout();
  // 256 frames: two blocks fetched and 64 samples kept; then 64 played, two fetched, 128 kept.
  std::vector<int16_t> played;
  const int expectedRequests[] = {2, 4};
  for (int call = 0; call < 2; ++call) {
    const std::vector<int16_t> out = Render(256);
    played.insert(played.end(), out.begin(), out.end());
    EXPECT_EQ(transport_.requests, expectedRequests[call]) << "callback " << call;
  }
  for (size_t i = 0; i < played.size(); ++i) ASSERT_EQ(played[i], static_cast<int16_t>(i + 1));
  EXPECT_FALSE(device_.PlayoutWarning());

  // 100 frames while 128 wait: 100 play, the rest is dropped, nothing is fetched.
  const int requests = transport_.requests;
  const std::vector<int16_t> out = Render(100);
  EXPECT_EQ(out[0], static_cast<int16_t>(played.size() + 1));
  EXPECT_EQ(out[99], static_cast<int16_t>(played.size() + 100));
  EXPECT_EQ(transport_.requests, requests);
  EXPECT_EQ(trace_.CountEndingWith("nCopy (100) != _playoutBufferUsed (128)"), 1);
  EXPECT_TRUE(device_.PlayoutWarning());

  // A buffer shorter than its frame count is traced and raises the warning again.
  Render(160, 159);
  EXPECT_EQ(trace_.CountEndingWith("dataSize (159) != inNumberFrames (160)"), 1);
  EXPECT_EQ(trace_.CountEndingWith("  Pending play warning exists"), 1);
}

TEST_F(AudioDeviceIPhoneTest, NotPlayingRendersSilenceWithoutAskingForData) {
  ASSERT_EQ(device_.Init(), 0);
  ASSERT_EQ(device_.SetPlayoutDevice(0), 0);
  ASSERT_EQ(device_.InitPlayout(), 0);
  const std::vector<int16_t> out = Render(256);
  EXPECT_EQ(out, std::vector<int16_t>(256, 0));
  EXPECT_EQ(transport_.requests, 0);
}

TEST_F(AudioDeviceIPhoneTest, RecordCallbackIgnoresADeviceWithoutRate) {
  // Before the set-up the device rate is 0: the callback returns at once, without rendering.
  EXPECT_EQ(AudioDeviceIPhone::RecordCallback(&device_, nullptr, nullptr, 1, 256, nullptr), 0);
  EXPECT_FALSE(device_.RecordingWarning());
}

TEST_F(AudioDeviceIPhoneTest, PlayoutDelayFromTheHardwareLatencies) {
  struct Case {
    const char* what;
    float output;
    float ioBuffer;
    double unit;
    uint16_t delayMS;
  };
  const Case cases[] = {
      {"10 ms output, 16 ms buffer, 2 ms unit", 0.010f, 0.016f, 0.002, 27},
      {"all below half a millisecond", 0.0001f, 0.0002f, 0.0001, 0},
      {"nothing", 0.0f, 0.0f, 0.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VirtualAudioDevice::shared().setLatencies(0.0f, c.output, c.unit);
    StartPlayout();
    platform::media::setSessionIoBufferDuration(c.ioBuffer);
    Render(160);  // the first fetch after a start measures
    uint16_t delay = 999;
    EXPECT_EQ(device_.PlayoutDelay(delay), 0);
    EXPECT_EQ(delay, c.delayMS);
    ASSERT_EQ(device_.StopPlayout(), 0);
  }
}

TEST_F(AudioDeviceIPhoneTest, AFullRingDropsSamplesAndRaisesTheRecordingWarning) {
  TestAudioTransport recorder;
  buffer_.RegisterAudioCallback(&recorder);
  recorder.HoldRecorded(true);  // the capture thread stalls in its first delivery
  ASSERT_EQ(device_.Init(), 0);
  ASSERT_EQ(device_.SetRecordingDevice(0), 0);
  ASSERT_EQ(device_.InitRecording(), 0);
  ASSERT_EQ(device_.StartRecording(), 0);
  // 20 slots of 160 hold 3200 samples: the 13th callback of 256 overflows, the 14th again.
  for (uint64_t cycle = 1; cycle <= 14; ++cycle) {
    clock_.advance(16ms);
    ASSERT_TRUE(VirtualAudioDevice::shared().waitForCycles(cycle, 10s));
  }
  EXPECT_EQ(trace_.CountEndingWith("  Could not insert into recording buffer"), 2);
  EXPECT_EQ(trace_.CountEndingWith("  Pending rec warning exists"), 1);
  EXPECT_TRUE(device_.RecordingWarning());
  recorder.HoldRecorded(false);
  // The 20 full slots are delivered in capture order: the virtual card's 440 Hz sine.
  ASSERT_TRUE(recorder.WaitForRecorded(20));
  const auto blocks = recorder.recorded();
  for (size_t i = 0; i < 20; ++i) {
    for (size_t j = 0; j < 160; ++j) {
      const double n = static_cast<double>(160 * i + j);
      ASSERT_EQ(blocks[i].samples[j], std::lround(8000.0 * std::sin(2 * M_PI * 440.0 * n / 16000)))
          << "block " << i << " sample " << j;
    }
  }
}

// The unit's I/O thread fetches playout while the capture thread delivers a recorded block: the
// delivery (processing, encoding and sending it) may take long on a busy machine or at a call's
// first packet, and the sound card's pace does not wait for it.
TEST_F(AudioDeviceIPhoneTest, PlayoutGoesOnWhileARecordedBlockIsDelivered) {
  TestAudioTransport transport;
  buffer_.RegisterAudioCallback(&transport);
  transport.HoldRecorded(true);
  ASSERT_EQ(device_.Init(), 0);
  ASSERT_EQ(device_.SetPlayoutDevice(0), 0);
  ASSERT_EQ(device_.SetRecordingDevice(0), 0);
  ASSERT_EQ(device_.InitPlayout(), 0);
  ASSERT_EQ(device_.InitRecording(), 0);
  ASSERT_EQ(device_.StartPlayout(), 0);
  ASSERT_EQ(device_.StartRecording(), 0);
  // 256 frames a cycle fill the first 160-sample block in the first cycle.
  clock_.advance(16ms);
  ASSERT_TRUE(VirtualAudioDevice::shared().waitForCycles(1, 10s));
  ASSERT_TRUE(transport.WaitForDeliveryEntered());
  const size_t before = transport.playRequests();
  uint64_t cycle = 2;
  for (; cycle <= 6; ++cycle) {
    clock_.advance(16ms);
    if (!VirtualAudioDevice::shared().waitForCycles(cycle, 10s)) break;
  }
  EXPECT_EQ(cycle, 7u) << "cycle " << cycle << " waited for the delivery of a recorded block";
  EXPECT_GE(transport.playRequests(), before + 5);
  // Released in every case: the device's threads end only once the delivery returns.
  transport.HoldRecorded(false);
  ASSERT_TRUE(transport.WaitForRecorded(2));
}

}  // namespace
}  // namespace tessaromedia
