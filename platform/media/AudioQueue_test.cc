// The input queue over the virtual sound card: buffers filled in the order enqueued at the
// clock's pace, audio without a buffer lost, flush and the two stops, the level meter, refused
// formats, and a stop from inside the callback.

#include "platform/media/AudioQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "platform/foundation/testing/ScopedManualClock.h"
#include "platform/media/VirtualAudioDevice.h"

namespace {

using namespace std::chrono_literals;

// Collects what the input callback receives. Input runs on the queue's thread while the test waits
// on its own, so the lock covers both vectors; the tests read them without it once a stop has
// joined the queue's thread.
struct AudioQueueRecording {
  std::mutex lock;
  std::condition_variable delivered;
  std::vector<std::vector<int16_t>> buffers;
  std::vector<uint32_t> packets;
  bool stopInCallback = false;

  static void Input(void* user, AudioQueueRef queue, AudioQueueBufferRef buffer,
                    const AudioTimeStamp*, uint32_t packets, const AudioStreamPacketDescription*) {
    auto* self = static_cast<AudioQueueRecording*>(user);
    const auto* samples = static_cast<const int16_t*>(buffer->mAudioData);
    {
      std::lock_guard<std::mutex> hold(self->lock);
      // Copied, as the queue owns the memory and may record over it.
      self->buffers.emplace_back(samples, samples + buffer->mAudioDataByteSize / 2);
      self->packets.push_back(packets);
    }
    self->delivered.notify_all();
    if (self->stopInCallback) AudioQueueStop(queue, true);
  }

  // The 10 s limit is real time, independent of the manual clock, so a missing buffer fails the
  // test instead of hanging it.
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> hold(lock);
    return delivered.wait_for(hold, 10s, [&] { return buffers.size() >= count; });
  }
};

// Waits until the level meter shows a peak of `sample`.
bool AudioQueueWaitForPeak(AudioQueueRef queue, int sample) {
  // The 0.01 dB allows for rounding: a sample of 240 gives about -42.71.
  const float wanted = static_cast<float>(20 * std::log10(sample / 32768.0)) - 0.01f;
  const auto limit = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < limit) {
    AudioQueueLevelMeterState level{};
    uint32_t size = sizeof level;
    // The read fails while metering is off, so the caller must have switched it on.
    if (AudioQueueGetProperty(queue, kAudioQueueProperty_CurrentLevelMeterDB, &level, &size) == 0 &&
        level.mPeakPower >= wanted) {
      return true;
    }
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

// At this rate a 10 ms block is 80 frames, and 1600 bytes hold 0.1 s.
AudioStreamBasicDescription AudioQueuePcm8k() {
  return {8000.0,
          kAudioFormatLinearPCM,
          kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked,
          2,
          1,
          2,
          1,
          16,
          0};
}

// The device is shared between tests, so each begins by resetting it. The source counts up from 1,
// which lets a sample's value tell its position: 801 is the first one after 0.1 s.
class AudioQueueTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::media::VirtualAudioDevice::shared().resetForTest();
    std::vector<int16_t> ramp(8000);
    std::iota(ramp.begin(), ramp.end(), 1);
    platform::media::VirtualAudioDevice::shared().setSourceSamples(ramp);
  }

  // Returns a stopped queue with its buffers enqueued. The caller disposes of it, and the
  // recording must outlive it because the callback writes there.
  AudioQueueRef NewQueue(AudioQueueRecording& recording, int buffers, uint32_t bytes) {
    const AudioStreamBasicDescription format = AudioQueuePcm8k();
    AudioQueueRef queue = nullptr;
    EXPECT_EQ(AudioQueueNewInput(&format, &AudioQueueRecording::Input, &recording, nullptr, nullptr,
                                 0, &queue),
              0);
    for (int i = 0; i < buffers; ++i) {
      AudioQueueBufferRef buffer = nullptr;
      EXPECT_EQ(AudioQueueAllocateBuffer(queue, bytes, &buffer), 0);
      EXPECT_EQ(AudioQueueEnqueueBuffer(queue, buffer, 0, nullptr), 0);
    }
    return queue;
  }

  // As a member it is constructed before SetUp runs, so the queues of a test start on the manual
  // clock.
  platform::test::ScopedManualClock clock_;
};

// In samples, 0 to 800 and 800 to 1600 fill the two buffers, 1600 to 2800 are lost, and the third
// buffer takes 2800 to 3600. Hence the first values 1, 801 and 2801.
TEST_F(AudioQueueTest, FillsEnqueuedBuffersInOrderAtTheClocksPace) {
  AudioQueueRecording recording;
  AudioQueueRef queue = NewQueue(recording, 2, 1600);  // 0.1 s each
  ASSERT_EQ(AudioQueueStart(queue, nullptr), 0);
  clock_.advance(100ms);
  ASSERT_TRUE(recording.WaitFor(1));
  clock_.advance(200ms);  // the second buffer, then 0.1 s with no buffer enqueued
  ASSERT_TRUE(recording.WaitFor(2));
  clock_.advance(50ms);
  // The audio of 0.2 s to 0.35 s found no buffer; a buffer enqueued now records from 0.35 s.
  ASSERT_TRUE(platform::media::VirtualAudioDevice::shared().waitForCaptured(2800, 10s));
  // The 2800 samples must be captured before this enqueue, or the new buffer would take audio that
  // is meant to be lost.
  AudioQueueBufferRef again = nullptr;
  ASSERT_EQ(AudioQueueAllocateBuffer(queue, 1600, &again), 0);
  ASSERT_EQ(AudioQueueEnqueueBuffer(queue, again, 0, nullptr), 0);
  clock_.advance(150ms);
  ASSERT_TRUE(recording.WaitFor(3));
  ASSERT_EQ(AudioQueueStop(queue, true), 0);
  ASSERT_EQ(recording.buffers.size(), 3u);
  EXPECT_EQ(recording.packets, (std::vector<uint32_t>{800, 800, 800}));
  EXPECT_EQ(recording.buffers[0][0], 1);
  EXPECT_EQ(recording.buffers[1][0], 801);
  EXPECT_EQ(recording.buffers[2][0], 2801);
  // Unbroken counting shows that nothing is lost or repeated between the ten blocks of a buffer.
  for (const auto& buffer : recording.buffers) {
    for (size_t i = 1; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], buffer[i - 1] + 1);
  }
  // A foreign buffer is refused; an unsupported format too.
  EXPECT_EQ(AudioQueueEnqueueBuffer(queue, again + 1, 0, nullptr), kAudioQueueErr_InvalidBuffer);
  EXPECT_EQ(AudioQueueDispose(queue, true), 0);
  AudioStreamBasicDescription stereo = AudioQueuePcm8k();
  stereo.mChannelsPerFrame = 2;
  AudioQueueRef refused = nullptr;
  EXPECT_EQ(AudioQueueNewInput(&stereo, &AudioQueueRecording::Input, &recording, nullptr, nullptr,
                               0, &refused),
            static_cast<OSStatus>(FourCharCode("fmt?")));
  EXPECT_EQ(refused, nullptr);
}

// The buffer holds 4000 frames, so 30 ms leave it part-filled with 240. A flush is served after
// one more block, giving 240 + 80 = 320; a stop hands over the 240.
TEST_F(AudioQueueTest, FlushAndGentleStopHandOverPartBuffersAnImmediateStopDoesNot) {
  struct Case {
    const char* name;
    int ending;  // 0 flush, 1 stop, 2 immediate stop
    std::vector<size_t> sizes;
  } cases[] = {{"flush", 0, {320}}, {"stop", 1, {240}}, {"immediate stop", 2, {}}};
  for (const Case& c : cases) {
    platform::media::VirtualAudioDevice::shared().resetForTest();
    std::vector<int16_t> ramp(8000);
    std::iota(ramp.begin(), ramp.end(), 1);
    platform::media::VirtualAudioDevice::shared().setSourceSamples(ramp);
    AudioQueueRecording recording;
    AudioQueueRef queue = NewQueue(recording, 1, 8000);
    // Metering is on so that the wait below can see how far the recording has come.
    const uint32_t on = 1;
    ASSERT_EQ(AudioQueueSetProperty(queue, kAudioQueueProperty_EnableLevelMetering, &on, 4), 0);
    ASSERT_EQ(AudioQueueStart(queue, nullptr), 0);
    clock_.advance(30ms);
    // The ramp's peak tells that the three cycles were recorded.
    ASSERT_TRUE(AudioQueueWaitForPeak(queue, 240)) << c.name;
    if (c.ending == 0) {
      ASSERT_EQ(AudioQueueFlush(queue), 0);
      clock_.advance(10ms);
      ASSERT_TRUE(recording.WaitFor(1)) << c.name;
    }
    // After the flush this stop has nothing to hand over, as the only buffer is already delivered.
    ASSERT_EQ(AudioQueueStop(queue, c.ending == 2), 0);
    std::vector<size_t> sizes;
    for (const auto& buffer : recording.buffers) sizes.push_back(buffer.size());
    EXPECT_EQ(sizes, c.sizes) << c.name;
    ASSERT_EQ(AudioQueueDispose(queue, true), 0);
  }
}

// The peak is half of full scale, -6.02 dB, and the average is that divided by the square root of
// 2, -9.03 dB. Each buffer lasts 50 ms, so without the stop in the callback 200 ms would fill
// both.
TEST_F(AudioQueueTest, MetersTheLatestAudioAndStopsFromItsOwnCallback) {
  platform::media::VirtualAudioDevice::shared().setSine(400, 16384);
  AudioQueueRecording recording;
  recording.stopInCallback = true;
  AudioQueueRef queue = NewQueue(recording, 2, 800);
  AudioQueueLevelMeterState level{};
  uint32_t size = sizeof level;
  EXPECT_EQ(AudioQueueGetProperty(queue, kAudioQueueProperty_CurrentLevelMeterDB, &level, &size),
            kAudioQueueErr_InvalidRunState);  // metering off
  const uint32_t on = 1;
  ASSERT_EQ(AudioQueueSetProperty(queue, kAudioQueueProperty_EnableLevelMetering, &on, 4), 0);
  ASSERT_EQ(AudioQueueStart(queue, nullptr), 0);
  clock_.advance(200ms);
  ASSERT_TRUE(recording.WaitFor(1));
  ASSERT_EQ(AudioQueueGetProperty(queue, kAudioQueueProperty_CurrentLevelMeterDB, &level, &size),
            0);
  EXPECT_NEAR(level.mPeakPower, -6.02, 0.1);
  EXPECT_NEAR(level.mAveragePower, -9.03, 0.2);
  // The stop in the callback ended the recording after the first buffer.
  clock_.advance(200ms);
  // This second stop joins the queue's thread, which the one in the callback could not do.
  EXPECT_EQ(AudioQueueStop(queue, true), 0);
  EXPECT_EQ(recording.buffers.size(), 1u);
  EXPECT_EQ(AudioQueueDispose(queue, true), 0);
}

}  // namespace
