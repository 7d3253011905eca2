/*
 * Runs the dummy device with its real threads against a real AudioDeviceBuffer, and checks the
 * audio that reaches a test transport, the constant answers and the cleanup after a failed start.
 * The tests wait for numbers of blocks or requests instead of sleeping for a set time.
 * ScriptedEvent wraps a real event, so one side's timer can be made to fail while the rest of the
 * device behaves normally. Objects the threads reach must stay alive until the device has stopped
 * them.
 */
#include "module/audio_device/main/source/AudioDeviceDummy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "module/audio_device/main/source/AudioDeviceBuffer.h"
#include "module/audio_device/main/source/AudioDeviceTestTransport.h"
#include "system_wrappers/interface/EventWrapper.h"
#include "system_wrappers/test/RecordingTraceCallback.h"

namespace tessaromedia {
namespace {

// An event whose timer can be refused; it counts the waits in progress.
class ScriptedEvent : public EventWrapper {
 public:
  explicit ScriptedEvent(bool timerWorks) : timerWorks_(timerWorks) {}
  bool Set() override { return event_->Set(); }
  bool Reset() override { return event_->Reset(); }
  EventWaitResult Wait(uint32_t maxTime) override {
    // Above zero exactly while some thread is inside the wait below. It is atomic because the test
    // thread reads it while device threads change it.
    ++waiting_;
    const EventWaitResult result = event_->Wait(maxTime);
    --waiting_;
    return result;
  }
  bool StartTimer(bool periodic, uint32_t time) override {
    // With timerWorks_ false the real timer is never started, and the device sees the same false a
    // failing timer would give.
    return timerWorks_ && event_->StartTimer(periodic, time);
  }
  bool StopTimer() override {
    // Counts every call, even when no timer was started.
    ++stops_;
    return event_->StopTimer();
  }
  std::atomic<int> waiting_{0};
  std::atomic<int> stops_{0};

 private:
  const bool timerWorks_;
  std::unique_ptr<EventWrapper> event_{EventWrapper::Create()};
};

TEST(AudioDeviceDummy, RecordsTheFixed2kHzBlockAndFetchesPlayout) {
  AudioDeviceBuffer buffer;
  TestAudioTransport transport;
  buffer.RegisterAudioCallback(&transport);
  // Declared after the buffer and the transport and so destroyed before them: the threads still
  // running at the end of the test are stopped while both exist.
  AudioDeviceDummy device(7);
  device.AttachAudioBuffer(&buffer);
  EXPECT_EQ(buffer.RecordingSampleRate(), 16000u);
  // Both starts are refused because neither direction has been initialised.
  EXPECT_EQ(device.StartPlayout(), -1);
  EXPECT_EQ(device.StartRecording(), -1);
  ASSERT_EQ(device.Init(), 0);
  ASSERT_EQ(device.InitPlayout(), 0);
  ASSERT_EQ(device.StartPlayout(), 0);
  ASSERT_EQ(device.InitRecording(), 0);
  ASSERT_EQ(device.StartRecording(), 0);
  ASSERT_TRUE(transport.WaitForRecorded(3));
  ASSERT_TRUE(transport.WaitForPlayRequests(3));
  for (const TestAudioTransport::Recorded& block : transport.recorded()) {
    ASSERT_EQ(block.samples.size(), 160u);
    EXPECT_EQ(block.rate, 16000u);
    EXPECT_EQ(block.channels, 1);
    const int16_t pattern[8] = {0, -5000, -16000, -5000, 0, 5000, 16000, 5000};
    // Checks all 160 samples of each block, so the wave has to begin at the same phase every time.
    for (size_t i = 0; i < block.samples.size(); ++i) ASSERT_EQ(block.samples[i], pattern[i % 8]);
  }
  EXPECT_EQ(device.StopRecording(), 0);
  EXPECT_FALSE(device.Recording());
  EXPECT_FALSE(device.RecordingIsInitialized());
  // Stopping clears the recording flags but not the microphone's.
  EXPECT_TRUE(device.MicrophoneIsInitialized());
  EXPECT_EQ(device.Terminate(), 0);
  // Init after Terminate starts new threads.
  ASSERT_EQ(device.Init(), 0);
  // Read after Terminate, when the first recording thread has been stopped, so the two further
  // blocks must come from the new one.
  const size_t before = transport.recordedCount();
  ASSERT_EQ(device.InitRecording(), 0);
  ASSERT_EQ(device.StartRecording(), 0);
  EXPECT_TRUE(transport.WaitForRecorded(before + 2));
}

TEST(AudioDeviceDummy, AnswersFixedValues) {
  AudioDeviceDummy device(1);
  EXPECT_EQ(device.Terminate(), 0);  // never initialised: nothing to stop
  AudioDeviceModule::AudioLayer layer = AudioDeviceModule::kPlatformDefaultAudio;
  EXPECT_EQ(device.ActiveAudioLayer(layer), 0);
  EXPECT_EQ(layer, AudioDeviceModule::kDummyAudio);
  EXPECT_EQ(device.SetPlayoutDevice(1), -1);
  EXPECT_EQ(device.SetPlayoutDevice(0), 0);
  // Initialising playout makes the choice of device 0, accepted a line earlier, fail on the next
  // call.
  ASSERT_EQ(device.InitPlayout(), 0);
  EXPECT_EQ(device.SetPlayoutDevice(0), -1);
  EXPECT_EQ(device.SetStereoRecording(true), -1);
  EXPECT_EQ(device.SetStereoRecording(false), 0);
  AudioDeviceModule::BufferType type = AudioDeviceModule::kFixedBufferSize;
  // Starts at a value the device never reports, so the 0 below shows that the argument was really
  // written. The delays use 99 the same way.
  uint16_t sizeMS = 99;
  EXPECT_EQ(device.PlayoutBuffer(type, sizeMS), 0);
  EXPECT_EQ(type, AudioDeviceModule::kAdaptiveBufferSize);
  EXPECT_EQ(sizeMS, 0);
  uint16_t delay = 99;
  EXPECT_EQ(device.PlayoutDelay(delay), 0);
  EXPECT_EQ(delay, 0);
  delay = 99;
  EXPECT_EQ(device.RecordingDelay(delay), 0);
  EXPECT_EQ(delay, 0);
  uint32_t volume = 0;
  EXPECT_EQ(device.MicrophoneVolume(volume), -1);
  EXPECT_EQ(device.SetMicrophoneMute(true), -1);
  EXPECT_FALSE(device.BuiltInAECIsEnabled());
}

// The recording side starts completely, then the playout timer is refused. Init must undo both:
// the playout thread that was already running and the whole recording side.
TEST(AudioDeviceDummy, AFailedInitStopsWhatItStarted) {
  RecordingTraceCallback trace;
  EarlyTraceCallbackScope scope(trace);
  auto recEvent = std::make_unique<ScriptedEvent>(/*timerWorks=*/true);
  auto playEvent = std::make_unique<ScriptedEvent>(/*timerWorks=*/false);
  // Taken before the pointer is moved away. The device owns the event from then on, and the
  // reference stays valid as long as the device lives.
  ScriptedEvent& rec = *recEvent;
  AudioDeviceDummy device(1, std::move(recEvent), std::move(playEvent));
  AudioDeviceBuffer buffer;
  device.AttachAudioBuffer(&buffer);
  EXPECT_EQ(device.Init(), -1);
  EXPECT_FALSE(device.Initialized());
  EXPECT_EQ(trace.CountEndingWith("  failed to start the play timer event"), 1);
  // The recording thread was joined and its timer stopped.
  EXPECT_EQ(rec.waiting_, 0);
  // At least one stop is asked for, not exactly one, since the recording loop may also stop the
  // timer when a wait fails.
  EXPECT_GE(rec.stops_, 1);
}

}  // namespace
}  // namespace tessaromedia
