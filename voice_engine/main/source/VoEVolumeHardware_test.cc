// The volume and hardware interfaces on a driven device that, like the platform's, keeps its
// microphone mute as a flag that a restart of its recording clears: the 0-255 mapping, mutes,
// levels, scaling and pan, device selection carried over a running capture, layers, loads,
// the loudspeaker and the jitter-buffer figures.

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "voice_engine/main/source/TransmitMixer.h"
#include "voice_engine/main/source/VoEErrors.h"
#include "voice_engine/main/source/VoEHardware.h"
#include "voice_engine/main/source/VoEJitterEqStats.h"
#include "voice_engine/main/source/VoEVolumeControl.h"
#include "voice_engine/main/test/VoETestSupport.h"

namespace tessaromedia {
namespace {

// Keeps speaker, mute, loudspeaker and channel settings in public fields, so a test can prepare a
// device state directly and see what the engine asked for. The speaker mute isn't overridden here.
class VolumeTestDevice : public testbed::DrivenAudioDevice {
 public:
  // Passing 2 makes stereo playout available, which the pan of a channel needs.
  explicit VolumeTestDevice(int playoutChannels = 1)
      : testbed::DrivenAudioDevice(16000, 1, playoutChannels) {}
  // The count lets a test show that a refused volume never reached the device.
  int32_t SetSpeakerVolume(uint32_t volume) override {
    ++speakerSets;
    speakerVolume = volume;
    return 0;
  }
  int32_t SpeakerVolume(uint32_t& volume) const override {
    volume = speakerVolume;
    return 0;
  }
  int32_t MaxSpeakerVolume(uint32_t& maxVolume) const override {
    maxVolume = maxSpeaker;
    return 0;
  }
  // Counts the call, then leaves the level to the base class, where SetMicLevel also puts it.
  int32_t SetMicrophoneVolume(uint32_t volume) override {
    ++micSets;
    return testbed::DrivenAudioDevice::SetMicrophoneVolume(volume);
  }
  int32_t SetMicrophoneMute(bool enable) override {
    micMuted = enable;
    return 0;
  }
  int32_t MicrophoneMute(bool& enabled) const override {
    enabled = micMuted;
    return 0;
  }
  // Like the platform's device: a recording start clears the microphone mute.
  int32_t StartRecording() override {
    // From here on the flag reads true only if the engine sets the mute again, which is what the
    // restart test relies on.
    micMuted = false;
    return testbed::DrivenAudioDevice::StartRecording();
  }
  // Does nothing on an idle device, so a test that wants a restart needs a sending channel first.
  int32_t ResetAudioDevice() override {
    const bool recording = Recording();
    if (!recording) return 0;
    StopRecording();
    InitRecording();
    // Goes through the override above, so a reset clears the microphone mute as well.
    return StartRecording();
  }
  int32_t SetRecordingChannel(ChannelType channel) override {
    recordingChannel = channel;
    return 0;
  }
  int32_t SetLoudspeakerStatus(bool enable) override {
    loudspeaker = enable;
    return 0;
  }
  int32_t GetLoudspeakerStatus(bool& enabled) const override {
    enabled = loudspeaker;
    return 0;
  }

  // 65535 is 255 * 257, so with this maximum each volume step is exactly 257 device units. The
  // mapping test changes it between cases.
  uint32_t maxSpeaker = 65535;
  uint32_t speakerVolume = 0;
  int speakerSets = 0;
  // Atomic, as is the mute flag, so an engine thread may write while the test reads.
  std::atomic<int> micSets{0};
  std::atomic<bool> micMuted{false};
  ChannelType recordingChannel = kChannelLeft;
  bool loudspeaker = false;
};

// An engine on a VolumeTestDevice with the two interfaces.
struct VolumeTestEngine {
  // Members are initialized in declaration order, so the engine exists before the interfaces are
  // fetched from it. Each fetch takes a reference that the destructor gives back.
  explicit VolumeTestEngine(int playoutChannels = 1)
      : device(playoutChannels),
        engine(VoiceEngine::Create()),
        base(VoEBase::GetInterface(engine)),
        volume(VoEVolumeControl::GetInterface(engine)),
        hardware(VoEHardware::GetInterface(engine)) {}
  // Stops the engine first, then returns the three references and deletes it. The device is a
  // member and is destroyed after this body, so it outlives the engine that uses it.
  ~VolumeTestEngine() {
    base->Terminate();
    hardware->Release();
    volume->Release();
    base->Release();
    VoiceEngine::Delete(engine);
  }
  // The engine object derives from the shared data, which gives tests access to the last error and
  // the transmit mixer.
  voe::SharedData& shared() { return *static_cast<VoiceEngineImpl*>(engine); }
  // A channel sending to its own receive port, so that the device records.
  int SendingChannel() {
    const int id = base->CreateChannel();
    const std::vector<uint16_t> ports = test::FreePorts(2, true);
    // EXPECT is used because a fatal ASSERT returns without a value, which doesn't compile in a
    // function that returns int.
    EXPECT_EQ(base->SetLocalReceiver(id, ports[0], -1, "127.0.0.1"), 0);
    EXPECT_EQ(base->SetSendDestination(id, ports[0], "127.0.0.1"), 0);
    EXPECT_EQ(base->StartSend(id), 0);
    return id;
  }

  // Declared first, so it is constructed first and destroyed last.
  VolumeTestDevice device;
  VoiceEngine* engine;
  VoEBase* base;
  VoEVolumeControl* volume;
  VoEHardware* hardware;
};

// Init is deliberately not called; the calls have to fail on that alone, even with valid
// arguments.
TEST(VoEVolume, EveryOperationNeedsInit) {
  VolumeTestEngine e;
  unsigned int level = 0;
  bool flag = false;
  float a = 0, b = 0;
  const std::vector<std::function<int()>> calls = {
      [&] { return e.volume->SetSpeakerVolume(1); },
      [&] { return e.volume->GetSpeakerVolume(level); },
      [&] { return e.volume->SetSystemOutputMute(true); },
      [&] { return e.volume->SetMicVolume(1); },
      [&] { return e.volume->SetInputMute(-1, true); },
      [&] { return e.volume->GetInputMute(0, flag); },
      [&] { return e.volume->SetSystemInputMute(true); },
      [&] { return e.volume->GetSpeechInputLevel(level); },
      [&] { return e.volume->GetSpeechOutputLevelFullRange(-1, level); },
      [&] { return e.volume->SetChannelOutputVolumeScaling(0, 1.0f); },
      [&] { return e.volume->SetOutputVolumePan(-1, 0.5f, 0.5f); },
      [&] { return e.volume->GetOutputVolumePan(0, a, b); },
      [&] { return e.hardware->SetRecordingDevice(0); },
      [&] { return e.hardware->ResetAudioDevice(); },
      [&] { return e.hardware->AudioDeviceControl(1, 2, 3); },
      [&] { return e.hardware->SetLoudspeakerStatus(true); },
  };
  for (size_t i = 0; i < calls.size(); ++i) {
    // Clears the code left by the previous call, so each entry has to store the error itself.
    e.shared().SetLastError(0);
    // The index printed on failure is the entry's position in the list above.
    EXPECT_EQ(calls[i](), -1) << i;
    EXPECT_EQ(e.base->LastError(), kVeNotInitialized) << i;
  }
  // Returns a bool and so can't join the list: without Init it answers false.
  EXPECT_FALSE(e.hardware->BuiltInAECIsEnabled());
}

// Checks the scaling in both directions, its rounding and its edges, first on the speaker and then
// on the microphone.
TEST(VoEVolume, VolumesMapOntoTheDeviceRange) {
  VolumeTestEngine e;
  ASSERT_EQ(e.base->Init(&e.device), 0);
  // Device values expected after a set. 128 of 65535 is 128 * 257 = 32896. On a range of 100 the
  // rounding shows: volume 1 gives 227 / 255 = 0 and volume 2 gives 327 / 255 = 1.
  const struct {
    uint32_t max;
    unsigned int volume;
    uint32_t device;
  } sets[] = {{65535, 128, 32896}, {65535, 255, 65535}, {65535, 0, 0}, {100, 1, 0}, {100, 2, 1}};
  for (const auto& c : sets) {
    e.device.maxSpeaker = c.max;
    ASSERT_EQ(e.volume->SetSpeakerVolume(c.volume), 0);
    EXPECT_EQ(e.device.speakerVolume, c.device) << c.max << "/" << c.volume;
  }
  // Volumes expected from a given device state. A maximum of 0 reads as 0, and 1 of 100 reads as
  // 305 / 100 = 3. The speaker isn't capped: 200 of 100 reads as 51050 / 100 = 510.
  const struct {
    uint32_t max, device;
    unsigned int volume;
  } reads[] = {{65535, 32896, 128}, {0, 500, 0}, {100, 200, 510}, {100, 1, 3}};
  for (const auto& c : reads) {
    e.device.maxSpeaker = c.max;
    e.device.speakerVolume = c.device;
    // A value that no case expects, so a getter that didn't write its output would be noticed.
    unsigned int volume = 9999;
    ASSERT_EQ(e.volume->GetSpeakerVolume(volume), 0);
    EXPECT_EQ(volume, c.volume) << c.max << "/" << c.device;
  }
  // The count has to stay the same below: 256 is refused before the device is touched.
  const int sets0 = e.device.speakerSets;
  EXPECT_EQ(e.volume->SetSpeakerVolume(256), -1);
  EXPECT_EQ(e.base->LastError(), kVeInvalidArgument);
  EXPECT_EQ(e.device.speakerSets, sets0);

  // The microphone: 255 leaves a device at its maximum alone; a device above it reads 255.
  e.device.SetMicLevel(1000, 1000);
  const int micSets0 = e.device.micSets;
  ASSERT_EQ(e.volume->SetMicVolume(255), 0);
  EXPECT_EQ(e.device.micSets, micSets0);
  // Stored as (128000 + 127) / 255 = 502 of 1000, and read back as (128010 + 500) / 1000 = 128, so
  // the rounding in both directions cancels out.
  ASSERT_EQ(e.volume->SetMicVolume(128), 0);
  unsigned int mic = 0;
  ASSERT_EQ(e.volume->GetMicVolume(mic), 0);
  EXPECT_EQ(mic, 128u);
  // Level 1200 over a maximum of 1000; uncapped it would read as 306.
  e.device.SetMicLevel(1200, 1000);
  ASSERT_EQ(e.volume->GetMicVolume(mic), 0);
  EXPECT_EQ(mic, 255u);
  EXPECT_EQ(e.volume->SetMicVolume(256), -1);
  EXPECT_EQ(e.base->LastError(), kVeInvalidArgument);
  // The speaker mute is refused by the device.
  EXPECT_EQ(e.volume->SetSystemOutputMute(true), -1);
  // The setter reports the same code as the other system mute calls, for the speaker and the
  // microphone alike.
  EXPECT_EQ(e.base->LastError(), kVeGetMicVolumeError);
}

// The device forgets its mute at every recording start, so reading true after a restart means the
// engine applied it again.
TEST(VoEVolume, SystemInputMuteSurvivesEveryRecordingRestart) {
  VolumeTestEngine e;
  ASSERT_EQ(e.base->Init(&e.device), 0);
  // Sending keeps the device recording; without it a reset would restart nothing.
  const int channel = e.SendingChannel();
  ASSERT_EQ(e.volume->SetSystemInputMute(true), 0);
  bool muted = false;
  // Different ways to make recording start again; the last one stops and starts sending on the
  // channel.
  const std::vector<std::pair<const char*, std::function<int()>>> restarts = {
      {"reset", [&] { return e.hardware->ResetAudioDevice(); }},
      {"device change", [&] { return e.hardware->SetRecordingDevice(0); }},
      {"re-registration", [&] { return e.base->RegisterAudioDevice(); }},
      {"send restart",
       [&] { return e.base->StopSend(channel) == 0 ? e.base->StartSend(channel) : -1; }},
  };
  for (const auto& [name, restart] : restarts) {
    const int starts = e.device.StartRecordingCalls();
    ASSERT_EQ(restart(), 0) << name;
    // Guards against an empty pass: if recording hadn't restarted, the flag would never have been
    // cleared and the next check would hold anyway.
    EXPECT_GT(e.device.StartRecordingCalls(), starts) << name << " did not restart recording";
    ASSERT_EQ(e.volume->GetSystemInputMute(muted), 0);
    EXPECT_TRUE(muted) << name;
  }
  // The other direction: once the mute is lifted, a restart must not bring the old one back.
  ASSERT_EQ(e.volume->SetSystemInputMute(false), 0);
  ASSERT_EQ(e.hardware->ResetAudioDevice(), 0);
  ASSERT_EQ(e.volume->GetSystemInputMute(muted), 0);
  EXPECT_FALSE(muted);
}

TEST(VoEVolume, MutesScalingAndPan) {
  VolumeTestEngine mono;
  ASSERT_EQ(mono.base->Init(&mono.device), 0);
  const int channel = mono.base->CreateChannel();
  // Starts as true, so the first false below has to come from the getter.
  bool muted = true;
  ASSERT_EQ(mono.volume->SetInputMute(-1, true), 0);
  EXPECT_TRUE(mono.shared().transmit_mixer()->Mute());
  // The near-end mute just set doesn't show in the channel's own flag.
  ASSERT_EQ(mono.volume->GetInputMute(channel, muted), 0);
  EXPECT_FALSE(muted);
  ASSERT_EQ(mono.volume->GetInputMute(-1, muted), 0);
  EXPECT_TRUE(muted);
  ASSERT_EQ(mono.volume->SetInputMute(channel, true), 0);
  ASSERT_EQ(mono.volume->GetInputMute(channel, muted), 0);
  EXPECT_TRUE(muted);
  // No channel 9 was created, so the lookup fails.
  EXPECT_EQ(mono.volume->SetInputMute(9, true), -1);
  EXPECT_EQ(mono.base->LastError(), kVeChannelNotValid);

  // An error of 0 marks a call that should succeed. Channel -1 isn't accepted for scaling, values
  // just outside 0.0-10.0 are refused, and both limits are allowed.
  const struct {
    int channel;
    float scaling;
    int error;
  } scalings[] = {{-1, 1.0f, kVeChannelNotValid}, {channel, 10.5f, kVeInvalidArgument},
                  {channel, -0.1f, kVeInvalidArgument}, {channel, 0.0f, 0}, {channel, 10.0f, 0}};
  for (const auto& c : scalings) {
    // A successful call is expected to leave this 0 in place, so an earlier row's error mustn't
    // remain.
    mono.shared().SetLastError(0);
    EXPECT_EQ(mono.volume->SetChannelOutputVolumeScaling(c.channel, c.scaling),
              c.error == 0 ? 0 : -1);
    EXPECT_EQ(mono.base->LastError(), c.error) << c.scaling;
  }
  float scaling = 0;
  ASSERT_EQ(mono.volume->GetChannelOutputVolumeScaling(channel, scaling), 0);
  // The last row of the table was the last accepted setting.
  EXPECT_EQ(scaling, 10.0f);

  float left = 0, right = 0;
  // The left value is out of range as well, yet the missing stereo is reported, which pins the
  // order of the two checks.
  EXPECT_EQ(mono.volume->SetOutputVolumePan(channel, -1.0f, 0.5f), -1);
  EXPECT_EQ(mono.base->LastError(), kVeFuncNoStereo);
  EXPECT_EQ(mono.volume->GetOutputVolumePan(channel, left, right), -1);
  EXPECT_EQ(mono.base->LastError(), kVeFuncNoStereo);
  // The pan of the mix works on this mono device. Both values are exact in binary, so they can be
  // compared for equality.
  ASSERT_EQ(mono.volume->SetOutputVolumePan(-1, 0.25f, 0.75f), 0);
  ASSERT_EQ(mono.volume->GetOutputVolumePan(-1, left, right), 0);
  EXPECT_EQ(left, 0.25f);
  EXPECT_EQ(right, 0.75f);

  VolumeTestEngine stereo(2);
  ASSERT_EQ(stereo.base->Init(&stereo.device), 0);
  const int stereoChannel = stereo.base->CreateChannel();
  // One pair breaks the range on the left and the other on the right, so each side's check is
  // exercised.
  for (const auto& [l, r] : {std::pair{1.5f, 0.5f}, std::pair{0.5f, -0.1f}}) {
    EXPECT_EQ(stereo.volume->SetOutputVolumePan(stereoChannel, l, r), -1);
    EXPECT_EQ(stereo.base->LastError(), kVeInvalidArgument);
  }
  ASSERT_EQ(stereo.volume->SetOutputVolumePan(stereoChannel, 0.0f, 1.0f), 0);
  ASSERT_EQ(stereo.volume->GetOutputVolumePan(stereoChannel, left, right), 0);
  EXPECT_EQ(left, 0.0f);
  EXPECT_EQ(right, 1.0f);
  // Nothing has been played on this channel, so the call has to replace 99 with 0.
  unsigned int level = 99;
  ASSERT_EQ(stereo.volume->GetSpeechOutputLevel(stereoChannel, level), 0);
  EXPECT_EQ(level, 0u);
}

TEST(VoEHardware, LayersDevicesLoadsAndLoudspeaker) {
  VolumeTestEngine e;
  int layer = -1;
  // Layer 7 is accepted but reads back as 0, while 3 reads back unchanged. Both calls come before
  // Init, as the layer is fixed afterwards.
  ASSERT_EQ(e.hardware->SetAudioDeviceLayer(7), 0);
  ASSERT_EQ(e.hardware->GetAudioDeviceLayer(layer), 0);
  EXPECT_EQ(layer, 0);
  ASSERT_EQ(e.hardware->SetAudioDeviceLayer(3), 0);
  ASSERT_EQ(e.hardware->GetAudioDeviceLayer(layer), 0);
  EXPECT_EQ(layer, 3);
  ASSERT_EQ(e.base->Init(&e.device), 0);
  EXPECT_EQ(e.hardware->SetAudioDeviceLayer(1), -1);
  EXPECT_EQ(e.base->LastError(), kVeAlreadyInitialized);
  // Reset to -1 to show that the getter leaves its output alone in the next call, which returns 0
  // although it records an error.
  layer = -1;
  ASSERT_EQ(e.hardware->GetAudioDeviceLayer(layer), 0);  // the device's layer 5 is unknown
  EXPECT_EQ(layer, -1);
  EXPECT_EQ(e.base->LastError(), kVeUndefinedScError);

  int devices = 0;
  ASSERT_EQ(e.hardware->GetNumOfRecordingDevices(devices), 0);
  EXPECT_EQ(devices, 1);
  // Filled beforehand, so the empty name expected below shows that the buffer was written.
  char name[128] = "x";
  // The name buffer is required, while the last argument may be null, as the next successful call
  // shows.
  EXPECT_EQ(e.hardware->GetRecordingDeviceName(0, nullptr, nullptr), -1);
  EXPECT_EQ(e.base->LastError(), kVeInvalidArgument);
  ASSERT_EQ(e.hardware->GetRecordingDeviceName(0, name, nullptr), 0);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(e.hardware->GetPlayoutDeviceName(3, name, nullptr), -1);
  EXPECT_EQ(e.base->LastError(), kVeCannotRetrieveDeviceName);

  int load = -1;
  EXPECT_EQ(e.hardware->GetCPULoad(load), -1);
  EXPECT_EQ(e.base->LastError(), kVeCpuInfoError);
  ASSERT_EQ(e.hardware->GetSystemCPULoad(load), 0);
  EXPECT_GE(load, 0);
  EXPECT_LE(load, 100);
  EXPECT_EQ(e.hardware->AudioDeviceControl(1, 2, 3), -1);
  EXPECT_EQ(e.base->LastError(), kVeFuncNotSupported);
  // Cleared so that the check after the call shows a refusal that stores no error code.
  e.shared().SetLastError(0);
  EXPECT_EQ(e.hardware->EnableBuiltInAEC(true), -1);
  EXPECT_EQ(e.base->LastError(), 0);
  EXPECT_FALSE(e.hardware->BuiltInAECIsEnabled());

  bool loud = false;
  ASSERT_EQ(e.hardware->SetLoudspeakerStatus(true), 0);
  ASSERT_EQ(e.hardware->GetLoudspeakerStatus(loud), 0);
  EXPECT_TRUE(loud);

  // A device change while capturing restarts the capture; a refused device leaves it stopped.
  e.SendingChannel();
  // Taken after sending has begun, because that start counts as well.
  const int starts = e.device.StartRecordingCalls();
  // The second argument selects the recording channel: 5 arrives at the device as both channels,
  // and 1 further down as the right one.
  ASSERT_EQ(e.hardware->SetRecordingDevice(0, 5), 0);
  EXPECT_EQ(e.device.recordingChannel, kChannelBoth);
  // Exactly one more start: the change may not restart the capture twice.
  EXPECT_EQ(e.device.StartRecordingCalls(), starts + 1);
  EXPECT_TRUE(e.device.Recording());
  ASSERT_EQ(e.hardware->SetRecordingDevice(0, 1), 0);
  EXPECT_EQ(e.device.recordingChannel, kChannelRight);
  EXPECT_EQ(e.hardware->SetRecordingDevice(-1), -1);
  EXPECT_EQ(e.base->LastError(), kVeAudioDeviceModuleError);
  // The capture was stopped for the change and isn't resumed when the device is refused.
  EXPECT_FALSE(e.device.Recording());
  EXPECT_EQ(e.hardware->SetPlayoutDevice(2), -1);
  EXPECT_EQ(e.base->LastError(), kVeSoundcardError);
}

// The statistics part is reached by casting the engine object. Initialization is checked ahead of
// the channel: id 0 fails as not initialized before Init, and the uncreated id 9 as an invalid
// channel after it.
TEST(VoEHardware, JitterBufferFiguresOfAChannel) {
  test::DrivenEngine e;
  VoEJitterEqStats* stats = static_cast<VoiceEngineImpl*>(e.engine);
  NetworkStatistics figures;
  EXPECT_EQ(stats->GetNetworkStatistics(0, figures), -1);
  EXPECT_EQ(e.base->LastError(), kVeNotInitialized);
  ASSERT_EQ(e.Init(), 0);
  const int channel = e.base->CreateChannel();
  EXPECT_EQ(stats->GetNetworkStatistics(9, figures), -1);
  EXPECT_EQ(e.base->LastError(), kVeChannelNotValid);
  // A planted value that a successful call has to overwrite with -1.
  figures.meanWaitingTimeMs = 5;
  // The call may also fail for a channel that has received nothing; the waiting times are checked
  // only when it succeeds.
  if (stats->GetNetworkStatistics(channel, figures) == 0) {
    EXPECT_EQ(figures.meanWaitingTimeMs, -1);
    EXPECT_EQ(figures.maxWaitingTimeMs, -1);
  }
}

}  // namespace
}  // namespace tessaromedia
