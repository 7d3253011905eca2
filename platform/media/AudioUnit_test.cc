/*
 * Tests the audio session and voice-processing unit calls from set-up to disposal, on a virtual
 * device and through ALSA. The fixture resets the audio state and opens a session; NewUnit then
 * builds a unit whose two callbacks share one Echo, the input callback pulling recorded samples
 * and the render callback playing the latest block. Under a ScopedManualClock a test makes cycles
 * fall due by advancing the clock, then waits until the device has run them. The Echo must outlive
 * the running unit, which holds its address.
 */
#include "platform/media/AudioUnit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/foundation/Settings.h"
#include "platform/foundation/testing/ScopedManualClock.h"
#include "platform/media/VirtualAudioDevice.h"

namespace {

using namespace std::chrono_literals;
using platform::media::VirtualAudioDevice;

// Records what the input callback renders and plays it back delayed by one cycle.
struct Echo {
  AudioUnit unit = nullptr;
  std::vector<int16_t> rendered;
  std::vector<int16_t> last;
  std::atomic<int> renderFailures{0};
  std::mutex lock;
  std::condition_variable grew;
  size_t renderedCount = 0;  // Guarded by lock.

  // Gives up after 10 seconds of real time and returns false, so a device that delivers nothing
  // fails the test instead of hanging it. Blocks arrive whole and can step past the count asked
  // for, hence the >= in the predicate.
  bool WaitForRendered(size_t count) {
    std::unique_lock<std::mutex> hold(lock);
    return grew.wait_for(hold, std::chrono::seconds(10), [&] { return renderedCount >= count; });
  }

  static OSStatus Input(void* self, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* stamp,
                        uint32_t bus, uint32_t frames, AudioBufferList*) {
    auto* echo = static_cast<Echo*>(self);
    std::vector<int16_t> block(frames);
    // One buffer with one channel of 16-bit samples, so two bytes a frame: 256 frames make 512
    // bytes.
    AudioBufferList list{1, {{1, frames * 2, block.data()}}};
    if (AudioUnitRender(echo->unit, flags, stamp, bus, frames, &list) != 0) {
      // A failed render drops its block: last keeps the one before it and no waiter is woken.
      ++echo->renderFailures;
      return 0;
    }
    echo->rendered.insert(echo->rendered.end(), block.begin(), block.end());
    echo->last = block;
    // The lock covers the count alone, which the test thread waits on; the samples are stored
    // before the count that announces them.
    std::lock_guard<std::mutex> hold(echo->lock);
    echo->renderedCount = echo->rendered.size();
    echo->grew.notify_all();
    return 0;
  }
  static OSStatus Render(void* self, AudioUnitRenderActionFlags*, const AudioTimeStamp*, uint32_t,
                         uint32_t frames, AudioBufferList* data) {
    auto* echo = static_cast<Echo*>(self);
    auto* out = static_cast<int16_t*>(data->mBuffers[0].mData);
    // Bounded by both sizes: while last is still empty nothing is written to the output.
    for (uint32_t i = 0; i < frames && i < echo->last.size(); ++i) out[i] = echo->last[i];
    return 0;
  }
};

class AudioUnitTest : public testing::Test {
 protected:
  void SetUp() override {
    // The reset comes first because it also ends the session: activating one before it is
    // initialized again fails with kAudioSessionNotInitialized.
    platform::media::resetAudioForTest();
    VirtualAudioDevice::shared().resetForTest();
    ASSERT_EQ(AudioSessionInitialize(nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(AudioSessionSetActive(true), 0);
  }
  void TearDown() override {
    // The setting is not tied to the fixture, so a device chosen by one test would otherwise carry
    // over to the next.
    platform::Settings::clear("media.audio_device");
    platform::media::resetAudioForTest();
  }

  // Returns null when the unit cannot be made, which the unknown-device test relies on; the other
  // steps report through EXPECT and carry on. Bus 1 is the input side and bus 0 the output side.
  // The unit comes back initialized but not started.
  AudioUnit NewUnit(Echo& echo) {
    AudioComponentDescription description{kAudioUnitType_Output,
                                          kAudioUnitSubType_VoiceProcessingIO,
                                          kAudioUnitManufacturer_Apple, 0, 0};
    AudioComponent component = AudioComponentFindNext(nullptr, &description);
    EXPECT_NE(component, nullptr);
    AudioUnit unit = nullptr;
    if (AudioComponentInstanceNew(component, &unit) != 0) return nullptr;
    // Set before the unit can start, since the input callback renders through this pointer.
    echo.unit = unit;
    const uint32_t one = 1;
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioOutputUnitProperty_EnableIO, kAudioUnitScope_Input,
                                   1, &one, sizeof(one)),
              0);
    AURenderCallbackStruct input{&Echo::Input, &echo};
    AURenderCallbackStruct render{&Echo::Render, &echo};
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioOutputUnitProperty_SetInputCallback,
                                   kAudioUnitScope_Global, 1, &input, sizeof(input)),
              0);
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback,
                                   kAudioUnitScope_Global, 0, &render, sizeof(render)),
              0);
    EXPECT_EQ(AudioUnitInitialize(unit), 0);
    return unit;
  }
};

TEST_F(AudioUnitTest, VirtualDeviceRunsCyclesAtTheClocksPace) {
  platform::test::ScopedManualClock clock;
  VirtualAudioDevice::shared().setFramesPerCallback(256);
  VirtualAudioDevice::shared().setSine(1000, 10000);
  Echo echo;
  AudioUnit unit = NewUnit(echo);
  ASSERT_NE(unit, nullptr);
  ASSERT_EQ(AudioOutputUnitStart(unit), 0);
  EXPECT_EQ(VirtualAudioDevice::shared().cycles(), 0u);
  // One advance per cycle, each waited for, so every cycle runs before the next one falls due.
  for (uint64_t cycle = 1; cycle <= 5; ++cycle) {
    clock.advance(16ms);  // 256 frames at 16 kHz
    ASSERT_TRUE(VirtualAudioDevice::shared().waitForCycles(cycle, 10s));
  }
  ASSERT_EQ(AudioOutputUnitStop(unit), 0);
  EXPECT_EQ(VirtualAudioDevice::shared().cycles(), 5u);
  ASSERT_EQ(echo.rendered.size(), 5u * 256u);
  for (size_t n = 0; n < echo.rendered.size(); ++n) {
    // At 16 kHz a 1 kHz sine has a period of 16 samples: n = 4 gives the peak 10000, n = 1 gives
    // 3827.
    ASSERT_EQ(echo.rendered[n], std::lround(10000 * std::sin(2 * M_PI * 1000.0 * n / 16000)));
  }
  const std::vector<int16_t> played = VirtualAudioDevice::shared().played();
  ASSERT_EQ(played.size(), 5u * 256u);
  // Sample 1041 lies in the fifth cycle. A block of 256 holds 16 whole periods, so all recorded
  // blocks are alike and the comparison holds even if playback runs a cycle behind.
  EXPECT_EQ(played[256 * 4 + 17], echo.rendered[256 * 4 + 17]);
  float ioBuffer = 0;
  uint32_t size = sizeof(ioBuffer);
  ASSERT_EQ(AudioSessionGetProperty(kAudioSessionProperty_CurrentHardwareIOBufferDuration, &size,
                                    &ioBuffer),
            0);
  EXPECT_FLOAT_EQ(ioBuffer, 0.016f);
  EXPECT_EQ(AudioComponentInstanceDispose(unit), 0);
}

TEST_F(AudioUnitTest, VirtualDeviceKeepsHowLateItsCyclesRan) {
  platform::test::ScopedManualClock clock;
  VirtualAudioDevice::shared().setFramesPerCallback(256);
  Echo echo;
  AudioUnit unit = NewUnit(echo);
  ASSERT_NE(unit, nullptr);
  ASSERT_EQ(AudioOutputUnitStart(unit), 0);
  clock.advance(16ms);
  ASSERT_TRUE(VirtualAudioDevice::shared().waitForCycles(1, 10s));
  EXPECT_EQ(VirtualAudioDevice::shared().longestLateCycle(), 0us);
  // Held back until 40 ms past the second cycle's time: it and the two cycles due meanwhile run
  // at once, the second the latest.
  clock.advance(56ms);
  // Cycles fall due every 16 ms and the clock now reads 72 ms after the start: the cycles due at
  // 32, 48 and 64 ms are 40, 24 and 8 ms late.
  ASSERT_TRUE(VirtualAudioDevice::shared().waitForCycles(4, 10s));
  EXPECT_EQ(VirtualAudioDevice::shared().longestLateCycle(), 40ms);
  // At 88 ms the fifth cycle, due at 80, is only 8 ms late, so the maximum stays at 40.
  clock.advance(16ms);
  ASSERT_TRUE(VirtualAudioDevice::shared().waitForCycles(5, 10s));
  EXPECT_EQ(VirtualAudioDevice::shared().longestLateCycle(), 40ms);
  ASSERT_EQ(AudioOutputUnitStop(unit), 0);
  EXPECT_EQ(AudioComponentInstanceDispose(unit), 0);
  VirtualAudioDevice::shared().resetForTest();
  EXPECT_EQ(VirtualAudioDevice::shared().longestLateCycle(), 0us);
}

TEST_F(AudioUnitTest, CallsFailAsATestAsks) {
  platform::media::failAudioCall("AudioSessionSetProperty", kAudioSessionProperty_Mode,
                                 kAudioSessionUnspecifiedError);
  const uint32_t voiceChat = kAudioSessionMode_VoiceChat;
  EXPECT_EQ(AudioSessionSetProperty(kAudioSessionProperty_Mode, 4, &voiceChat),
            kAudioSessionUnspecifiedError);
  const double rate = 16000.0;
  // The requested failure is bound to the one property: the same call still succeeds for another.
  EXPECT_EQ(AudioSessionSetProperty(kAudioSessionProperty_PreferredHardwareSampleRate, 8, &rate),
            0);
  // A size of 4 does not fit the 8-byte double and is refused.
  EXPECT_EQ(AudioSessionSetProperty(kAudioSessionProperty_PreferredHardwareSampleRate, 4, &rate),
            kAudioSessionBadPropertySizeError);
  platform::media::resetAudioForTest();
  EXPECT_EQ(AudioSessionSetActive(true), kAudioSessionNotInitialized);
  uint32_t category = 0;
  uint32_t size = 4;
  EXPECT_EQ(AudioSessionInitialize(nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(AudioSessionGetProperty(kAudioSessionProperty_AudioCategory, &size, &category), 0);
  EXPECT_EQ(category, kAudioSessionCategory_PlayAndRecord);
}

TEST_F(AudioUnitTest, AlsaNullDeviceCarriesCyclesAndAnUnknownDeviceSaysWhy) {
  platform::Settings::set("media.audio_device", "alsa:null");
  Echo echo;
  AudioUnit unit = NewUnit(echo);
  ASSERT_NE(unit, nullptr) << platform::media::lastAudioError();
  ASSERT_EQ(AudioOutputUnitStart(unit), 0) << platform::media::lastAudioError();
  // No manual clock here, so the wait runs in real time until 3 * 368 = 1104 samples have come in.
  EXPECT_TRUE(echo.WaitForRendered(3 * 368u));
  ASSERT_EQ(AudioOutputUnitStop(unit), 0);
  EXPECT_EQ(AudioComponentInstanceDispose(unit), 0);

  platform::Settings::set("media.audio_device", "alsa:no_such_card");
  Echo none;
  EXPECT_EQ(NewUnit(none), nullptr);
  EXPECT_NE(platform::media::lastAudioError().find("ALSA device \"no_such_card\" cannot be opened"),
            std::string::npos)
      << platform::media::lastAudioError();
}

}  // namespace
