/*
 * Exercises the audio device module through its public interface, first on the dummy layer and
 * then on the default layer over a virtual sound card. The dummy tests check return codes and
 * cumulative trace counts for creation, the gate that Init opens, process timing and reference
 * counting. The loopback fixture drives a manual clock one card cycle at a time, so captured
 * blocks go to the transport and come back as playout. The card is shared between tests, so the
 * fixture resets it before and after each one.
 */
#include "module/audio_device/main/source/AudioDeviceModuleImpl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "module/audio_device/main/source/AudioDeviceObserver.h"
#include "module/audio_device/main/source/AudioDeviceTestTransport.h"
#include "module/audio_device/main/source/AudioDeviceUtility.h"
#include "platform/foundation/testing/ScopedManualClock.h"
#include "platform/media/AudioSession.h"
#include "platform/media/VirtualAudioDevice.h"
#include "system_wrappers/test/RecordingTraceCallback.h"

namespace tessaromedia {
namespace {

using namespace std::chrono_literals;
using platform::media::VirtualAudioDevice;

// Holds one reference for a test.
struct ModuleReference {
  // Create hands out a module with count 0, so this AddRef makes the holder its first owner. Null
  // is accepted so that a test can assert on a failed Create.
  explicit ModuleReference(AudioDeviceModule* module) : module(module) {
    if (module != nullptr) module->AddRef();
  }
  ~ModuleReference() {
    if (module != nullptr) module->Release();
  }
  AudioDeviceModule* operator->() const { return module; }
  AudioDeviceModule* module;
};

// Keeps reports in arrival order without a lock: the tests call Process themselves, so the reports
// come in on the test thread.
class RecordingObserver : public AudioDeviceObserver {
 public:
  void OnErrorIsReported(ErrorCode error) override { errors.push_back(error); }
  void OnWarningIsReported(WarningCode warning) override { warnings.push_back(warning); }
  std::vector<ErrorCode> errors;
  std::vector<WarningCode> warnings;
};

TEST(AudioDeviceModuleImpl, LayersWithoutADeviceAreRefused) {
  RecordingTraceCallback trace;
  EarlyTraceCallbackScope scope(trace);
  const AudioDeviceModule::AudioLayer refused[] = {
      AudioDeviceModule::kWindowsWaveAudio, AudioDeviceModule::kWindowsCoreAudio,
      AudioDeviceModule::kLinuxAlsaAudio, static_cast<AudioDeviceModule::AudioLayer>(4)};
  for (AudioDeviceModule::AudioLayer layer : refused) {
    SCOPED_TRACE(layer);
    // Null is the only result the caller sees, so the trace counts below check what happened
    // inside Create.
    EXPECT_EQ(AudioDeviceModuleImpl::Create(1, layer), nullptr);
  }
  EXPECT_EQ(
      trace.CountEndingWith("unable to create the platform specific audio device implementation"),
      4);
  EXPECT_EQ(trace.CountEndingWith("output: INVALID"), 1);
  // One destructor line per refused layer shows that Create deletes the module it could not
  // complete.
  EXPECT_EQ(trace.CountEndingWith("~AudioDeviceModuleImpl destroyed"), 4);
}

TEST(AudioDeviceModuleImpl, ForwardsOnlyOnceInitialised) {
  RecordingTraceCallback trace;
  EarlyTraceCallbackScope scope(trace);
  // Declared after the trace scope, so it is destroyed first and the module's destructor still
  // runs with the callback in place.
  ModuleReference adm(AudioDeviceModuleImpl::Create(9, AudioDeviceModule::kDummyAudio));
  ASSERT_NE(adm.module, nullptr);
  AudioDeviceModule::AudioLayer layer = AudioDeviceModule::kPlatformDefaultAudio;
  EXPECT_EQ(adm->ActiveAudioLayer(layer), 0);
  EXPECT_EQ(layer, AudioDeviceModule::kDummyAudio);
  EXPECT_EQ(trace.CountEndingWith("output: NOT_SUPPORTED"), 1);

  // Before Init nothing reaches the device.
  EXPECT_EQ(adm->StartPlayout(), -1);
  EXPECT_FALSE(adm->Playing());
  // Terminate before Init counts as success, unlike the operations around it, which answer -1 or
  // false.
  EXPECT_EQ(adm->Terminate(), 0);
  EXPECT_EQ(adm->PlayoutDevices(), -1);
  // Starts as true so that a write by the refused call would show.
  bool available = true;
  EXPECT_EQ(adm->SpeakerIsAvailable(available), -1);
  EXPECT_TRUE(available);  // untouched

  ASSERT_EQ(adm->Init(), 0);
  // A second Init succeeds without repeating the work: both calls together leave a single OS info
  // line.
  ASSERT_EQ(adm->Init(), 0);
  EXPECT_EQ(trace.CountEndingWith("  OS info: Dummy"), 1);
  EXPECT_EQ(adm->PlayoutDevices(), 1);
  EXPECT_EQ(adm->SpeakerVolumeIsAvailable(available), 0);
  EXPECT_FALSE(available);
  EXPECT_EQ(trace.CountEndingWith("output: available=0"), 1);

  char guid[AudioDeviceModule::kAdmMaxGuidSize];
  // A null name is refused and sets the last error to 1, which the successful call below leaves
  // standing.
  EXPECT_EQ(adm->PlayoutDeviceName(0, nullptr, guid), -1);
  EXPECT_EQ(adm->LastError(), 1);
  char name[AudioDeviceModule::kAdmMaxDeviceNameSize];
  EXPECT_EQ(adm->PlayoutDeviceName(0, name, guid), 0);
  EXPECT_EQ(adm->LastError(), 1);  // never reset

  // Refused even though 16000 is the rate that playout reports at the end of this test.
  EXPECT_EQ(adm->SetRecordingSampleRate(16000), -1);
  EXPECT_EQ(trace.CountEndingWith("Set recording sample rate not supported on this platform"), 1);
  EXPECT_FALSE(adm->BuiltInAECIsEnabled());

  struct BufferCase {
    AudioDeviceModule::BufferType type;
    uint16_t sizeMS;
    int32_t result;
  };
  // For a fixed buffer both bounds, 10 and 250, are accepted and their outer neighbours refused.
  // The adaptive type takes 5, so the range does not apply to it. These cases must run before
  // InitPlayout, after which even a valid size is refused.
  const BufferCase buffers[] = {{AudioDeviceModule::kFixedBufferSize, 9, -1},
                                {AudioDeviceModule::kFixedBufferSize, 251, -1},
                                {AudioDeviceModule::kFixedBufferSize, 10, 0},
                                {AudioDeviceModule::kFixedBufferSize, 250, 0},
                                {AudioDeviceModule::kAdaptiveBufferSize, 5, 0}};
  for (const BufferCase& c : buffers) {
    SCOPED_TRACE(c.sizeMS);
    EXPECT_EQ(adm->SetPlayoutBuffer(c.type, c.sizeMS), c.result);
  }
  EXPECT_EQ(trace.CountEndingWith("size parameter is out of range"), 2);

  ASSERT_EQ(adm->InitRecording(), 0);
  // Both stereo refusals return the same -1, so the trace text is what tells their reasons apart.
  EXPECT_EQ(adm->SetStereoRecording(true), -1);
  EXPECT_EQ(trace.CountEndingWith("recording in stereo is not supported"), 1);
  ASSERT_EQ(adm->InitPlayout(), 0);
  EXPECT_EQ(adm->SetStereoPlayout(true), -1);
  EXPECT_EQ(trace.CountEndingWith("unable to set stereo mode while playing side is initialized"),
            1);
  // 100 lies within the fixed range, so this refusal comes from playout being initialised.
  EXPECT_EQ(adm->SetPlayoutBuffer(AudioDeviceModule::kFixedBufferSize, 100), -1);
  uint32_t rate = 0;
  EXPECT_EQ(adm->PlayoutSampleRate(rate), 0);
  EXPECT_EQ(rate, 16000u);
}

TEST(AudioDeviceModuleImpl, ProcessIsDueEverySecondAcrossTheClockWrap) {
  // The millisecond clock wraps 10 ms after the module is made.
  const auto start = platform::Clock::SystemTimePoint(std::chrono::milliseconds((1LL << 42) - 10));
  // Must be in place before Create, because the module takes its first process time from this
  // clock. The 32-bit millisecond time keeps the low bits of 2^42 - 10, which gives 2^32 - 10, or
  // 0xFFFFFFF6.
  platform::test::ScopedManualClock clock(start);
  EXPECT_EQ(AudioDeviceUtility::CurrentTimeMs(), 0xFFFFFFF6u);
  ModuleReference adm(AudioDeviceModuleImpl::Create(1, AudioDeviceModule::kDummyAudio));
  ASSERT_NE(adm.module, nullptr);
  EXPECT_EQ(adm->TimeUntilNextProcess(), 1000);
  clock.advance(20ms);
  // The time is now 10, past the wrap. Unsigned subtraction still gives 10 - 0xFFFFFFF6 = 20 ms
  // elapsed, leaving 980.
  EXPECT_EQ(adm->TimeUntilNextProcess(), 980);
  clock.advance(1500ms);
  // 1520 ms have elapsed, and 1000 - 1520 = -520: an overdue call shows as a negative time, not as
  // zero.
  EXPECT_EQ(adm->TimeUntilNextProcess(), -520);
  EXPECT_EQ(adm->Process(), 0);
  // Process restarts the interval from the current time, so the 520 ms of lateness are not carried
  // over.
  EXPECT_EQ(adm->TimeUntilNextProcess(), 1000);
}

// Counts references by hand to check the values that AddRef and Release return. After the Release
// that returns 0 the pointer is dead, and only the trace may be consulted.
TEST(AudioDeviceModuleImpl, TheLastReleaseDeletesModuleAndDevice) {
  RecordingTraceCallback trace;
  EarlyTraceCallbackScope scope(trace);
  AudioDeviceModule* adm = AudioDeviceModuleImpl::Create(1, AudioDeviceModule::kDummyAudio);
  ASSERT_NE(adm, nullptr);
  EXPECT_EQ(adm->AddRef(), 1);
  EXPECT_EQ(adm->AddRef(), 2);
  ASSERT_EQ(adm->Init(), 0);
  EXPECT_EQ(adm->Release(), 1);
  EXPECT_EQ(trace.CountEndingWith("~AudioDeviceModuleImpl destroyed"), 0);
  EXPECT_EQ(adm->Release(), 0);
  EXPECT_EQ(trace.CountEndingWith("~AudioDeviceModuleImpl destroyed"), 1);
  EXPECT_EQ(trace.CountEndingWith("~AudioDeviceDummy destroyed"), 1);
  EXPECT_EQ(trace.CountEndingWith("~AudioDeviceUtilityDummy destroyed"), 1);
}

// The phone device on the virtual sound card, a voice engine that plays back what it records,
// and the card's clock driven by the test.
class AudioDeviceLoopbackTest : public testing::Test {
 protected:
  static constexpr uint32_t kFrames = 256;  // 16 ms at 16 kHz
  // 10 ms at 16 kHz. A card cycle of 256 frames is not a whole number of blocks, so the device has
  // to carry remainders between cycles; the two line up every 5 cycles, at 1280 frames or 8
  // blocks.
  static constexpr uint32_t kBlock = 160;

  void SetUp() override {
    platform::media::resetAudioForTest();
    VirtualAudioDevice::shared().resetForTest();
    VirtualAudioDevice::shared().setFramesPerCallback(kFrames);
    VirtualAudioDevice::shared().setSine(1000, 12000);
    VirtualAudioDevice::shared().setLatencies(0.010f, 0.010f, 0.002);
    adm_ = std::make_unique<ModuleReference>(AudioDeviceModuleImpl::Create(1));
    ASSERT_NE(adm_->module, nullptr);
    transport_.SetLoopback(true);
    (*adm_)->RegisterAudioCallback(&transport_);
    ASSERT_EQ((*adm_)->Init(), 0);
    ASSERT_EQ((*adm_)->SetPlayoutDevice(0), 0);
    ASSERT_EQ((*adm_)->SetRecordingDevice(0), 0);
    ASSERT_EQ((*adm_)->InitPlayout(), 0);
    ASSERT_EQ((*adm_)->InitRecording(), 0);
    ASSERT_EQ((*adm_)->StartRecording(), 0);
    ASSERT_EQ((*adm_)->StartPlayout(), 0);
  }
  // Also runs when an assertion in SetUp has failed, hence the null checks. The observer is
  // unregistered because it was a local of the finished test body, and the transport only after
  // both directions have stopped.
  void TearDown() override {
    if (adm_ && adm_->module != nullptr) {
      (*adm_)->RegisterEventObserver(nullptr);
      (*adm_)->StopPlayout();
      (*adm_)->StopRecording();
      (*adm_)->Terminate();
      (*adm_)->RegisterAudioCallback(nullptr);
    }
    // Releases the module before the shared card under it is reset.
    adm_.reset();
    platform::media::resetAudioForTest();
    VirtualAudioDevice::shared().resetForTest();
  }

  // Runs `count` cycles of the card; the capture thread is let fall at most 10 blocks behind,
  // well within its 20-slot ring.
  void RunCycles(uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
      // A running total for the whole test, since the wait below is for the total and not for the
      // cycles of this call.
      ++cycles_;
      clock_.advance(16ms);
      ASSERT_TRUE(VirtualAudioDevice::shared().waitForCycles(cycles_, 10s));
      // Rounds down to finished blocks: 6 cycles give 1536 frames, so 9 blocks, with 96 frames
      // still waiting.
      const size_t complete = cycles_ * kFrames / kBlock;
      ASSERT_TRUE(transport_.WaitForRecorded(complete > 10 ? complete - 10 : 0));
    }
  }

  // Declared first, so the manual clock is installed before the other members exist and outlives
  // them.
  platform::test::ScopedManualClock clock_;
  TestAudioTransport transport_;
  std::unique_ptr<ModuleReference> adm_;
  uint64_t cycles_ = 0;
};

TEST_F(AudioDeviceLoopbackTest, ACapturedSineReachesTheSinkWithoutLossOrRepeat) {
  // 625 * 256 = 160000 frames, exactly 1000 blocks, so no partial block is left at the end.
  RunCycles(625);  // 10 s
  const size_t complete = cycles_ * kFrames / kBlock;
  // RunCycles tolerates a lag of 10 blocks, so the rest must be awaited before the sizes are
  // compared.
  ASSERT_TRUE(transport_.WaitForRecorded(complete));
  const auto recorded = transport_.recorded();
  ASSERT_EQ(recorded.size(), complete);
  for (size_t b = 0; b < recorded.size(); ++b) {
    ASSERT_EQ(recorded[b].samples.size(), kBlock);
    ASSERT_EQ(recorded[b].rate, 16000u);
    for (size_t j = 0; j < kBlock; ++j) {
      // The sample index runs on across blocks (block 2, sample 5 is 325), so a phase jump at a
      // block edge fails the exact comparison.
      const double n = static_cast<double>(b * kBlock + j);
      ASSERT_EQ(recorded[b].samples[j], std::lround(12000 * std::sin(2 * M_PI * 1000 * n / 16000)))
          << "block " << b << " sample " << j;
    }
  }
  // The card played whole fetched blocks: silence until a recorded block waited, then the
  // recorded blocks in order, none lost or repeated.
  const std::vector<int16_t> played = VirtualAudioDevice::shared().played();
  size_t next = 0;
  for (size_t at = 0; at + kBlock <= played.size(); at += kBlock) {
    const std::vector<int16_t> block(played.begin() + at, played.begin() + at + kBlock);
    // A recorded sine block cannot be mistaken for silence: its second sample is already 4592.
    if (block == std::vector<int16_t>(kBlock, 0)) continue;
    ASSERT_LT(next, recorded.size());
    ASSERT_EQ(block, recorded[next].samples) << "played block at " << at;
    ++next;
  }
  // The newest blocks may not have been played when the clock stops; with 1000 recorded, more than
  // 980 must have been.
  EXPECT_GT(next, recorded.size() - 20);

  uint16_t delay = 0;
  ASSERT_EQ((*adm_)->PlayoutDelay(delay), 0);
  EXPECT_EQ(delay, 27);
  ASSERT_EQ((*adm_)->RecordingDelay(delay), 0);
  // The number of waiting blocks depends on the capture thread's progress, so 27 plus a multiple
  // of 10 is accepted, such as 47 with two waiting.
  EXPECT_GE(delay, 27);
  EXPECT_EQ((delay - 27) % 10, 0);  // whole blocks waiting in the ring
}

TEST_F(AudioDeviceLoopbackTest, APlayoutFaultReachesTheObserverOnce) {
  RunCycles(5);
  RecordingObserver observer;
  // Without an observer a pending fault is cleared unreported.
  VirtualAudioDevice::shared().setRenderBufferShort(true);
  // RunCycles returns once the card has completed the cycle, so the fault covers just this one.
  RunCycles(1);
  VirtualAudioDevice::shared().setRenderBufferShort(false);
  EXPECT_EQ((*adm_)->Process(), 0);
  (*adm_)->RegisterEventObserver(&observer);
  EXPECT_EQ((*adm_)->Process(), 0);
  EXPECT_TRUE(observer.warnings.empty());

  VirtualAudioDevice::shared().setRenderBufferShort(true);
  RunCycles(1);
  VirtualAudioDevice::shared().setRenderBufferShort(false);
  RunCycles(3);
  EXPECT_EQ((*adm_)->Process(), 0);
  // The first call reports the warning and clears it, so this second one must add nothing.
  EXPECT_EQ((*adm_)->Process(), 0);
  ASSERT_EQ(observer.warnings.size(), 1u);
  EXPECT_EQ(observer.warnings[0], AudioDeviceObserver::kPlayoutWarning);
  EXPECT_TRUE(observer.errors.empty());
}

TEST_F(AudioDeviceLoopbackTest, AMutedMicrophoneDeliversZeroBlocks) {
  RunCycles(5);
  ASSERT_EQ((*adm_)->SetMicrophoneMute(true), 0);
  ASSERT_TRUE(transport_.WaitForRecorded(transport_.recordedCount()));
  // The 5 cycles before the mute filled blocks 0 to 7. The extra 1 skips block 8, the first one
  // captured around the change, so checking starts at block 9 and runs to 39.
  const size_t before = cycles_ * kFrames / kBlock + 1;
  RunCycles(20);
  const size_t complete = cycles_ * kFrames / kBlock;
  ASSERT_TRUE(transport_.WaitForRecorded(complete));
  const auto recorded = transport_.recorded();
  for (size_t b = before; b < complete; ++b) {
    EXPECT_EQ(recorded[b].samples, std::vector<int16_t>(kBlock, 0)) << "block " << b;
  }
}

}  // namespace
}  // namespace tessaromedia
