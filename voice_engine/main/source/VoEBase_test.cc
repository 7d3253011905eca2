// The base interface on a driven device: start-up and shutdown, channels, addresses, the rules
// that let the shared device follow the channels, gains, microphone levels and device reports.

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "module/audio_processing/main/source/AudioProcessing.h"
#include "testing/media/RtpPeer.h"
#include "voice_engine/main/source/OutputMixer.h"
#include "voice_engine/main/source/TransmitMixer.h"
#include "voice_engine/main/source/VoERTP_RTCP.h"
#include "voice_engine/main/source/VoEErrors.h"
#include "voice_engine/main/source/VoEMicLevel.h"
#include "voice_engine/main/test/VoETestSupport.h"

namespace tessaromedia {
namespace {

using test::DrivenEngine;
using test::RecordingObserver;

// Builds an interleaved sine in which `samples` counts frames, so 16000 samples with 2 channels
// give 32000 values. The same value goes to each channel of a frame. Example: 500 Hz at 16000 Hz
// repeats every 32 frames and first peaks at frame 8. The amplitude must stay within the int16_t
// range, because the cast does not clamp.
std::vector<int16_t> Sine(double hz, int rateHz, int samples, double amplitude, int channels = 1) {
  std::vector<int16_t> out(static_cast<size_t>(samples) * channels);
  for (int i = 0; i < samples; ++i) {
    const int16_t value =
        static_cast<int16_t>(std::lround(amplitude * std::sin(2 * 3.14159265358979 * hz * i / rateHz)));
    for (int c = 0; c < channels; ++c) out[static_cast<size_t>(i) * channels + c] = value;
  }
  return out;
}

// A channel listening on the loopback with a destination there (the peer's RTP port).
int SendingReadyChannel(DrivenEngine& engine, const testbed::RtpPeer& peer) {
  // Filled in by ReceivingChannel, but not needed here: these tests only send.
  int localPort = 0;
  const int channel = engine.ReceivingChannel(localPort);
  // EXPECT rather than ASSERT, because googletest's fatal assertions cannot be used in a function
  // that returns a value.
  EXPECT_GE(channel, 0);
  EXPECT_EQ(engine.base->SetSendDestination(channel, peer.port(testbed::RtpPeer::kRtp), "127.0.0.1"),
            0);
  return channel;
}

// A second Init counts as success. The ids run from 0, and the third CreateChannel fails because
// the engine holds two channels. After Terminate the same call fails for another reason, no longer
// being initialised, so the two error codes are checked separately.
TEST(VoEBase, InitTwiceSucceedsAndTerminateDeletesEveryChannel) {
  DrivenEngine engine;
  ASSERT_EQ(engine.Init(), 0);
  EXPECT_EQ(engine.Init(), 0);
  EXPECT_EQ(engine.base->CreateChannel(), 0);
  EXPECT_EQ(engine.base->CreateChannel(), 1);
  EXPECT_EQ(engine.base->CreateChannel(), -1);
  EXPECT_EQ(engine.base->LastError(), kVeChannelNotCreated);
  EXPECT_EQ(engine.base->Terminate(), 0);
  EXPECT_EQ(engine.shared().channel_manager().NumOfChannels(), 0);
  EXPECT_FALSE(engine.device.HasAudioCallback());
  EXPECT_EQ(engine.base->CreateChannel(), -1);
  EXPECT_EQ(engine.base->LastError(), kVeNotInitialized);
}

// The device is told to refuse its own initialisation. Null device and module pointers and a
// missing callback show that the partial start was undone, and the second Init on the same engine
// shows that nothing left over gets in its way.
TEST(VoEBase, FailedInitUndoesWhatItStartedSoALaterInitSucceeds) {
  DrivenEngine engine;
  engine.device.SetInitFails(true);
  EXPECT_EQ(engine.Init(), -1);
  EXPECT_EQ(engine.base->LastError(), kVeAudioDeviceModuleError);
  EXPECT_EQ(engine.shared().audio_device(), nullptr);
  EXPECT_EQ(engine.shared().audio_processing(), nullptr);
  EXPECT_FALSE(engine.device.HasAudioCallback());
  engine.device.SetInitFails(false);
  EXPECT_EQ(engine.Init(), 0);
  EXPECT_EQ(engine.base->CreateChannel(), 0);
}

// The refusal has to come before the device is touched, which is why the count of StartRecording
// calls is checked as well as the recording state.
TEST(VoEBase, StartSendWithoutDestinationIsRefused) {
  DrivenEngine engine;
  ASSERT_EQ(engine.Init(), 0);
  const int channel = engine.base->CreateChannel();
  EXPECT_EQ(engine.base->StartSend(channel), -1);
  EXPECT_EQ(engine.base->LastError(), kVeDestinationNotInited);
  EXPECT_EQ(engine.device.StartRecordingCalls(), 0);
  EXPECT_FALSE(engine.device.Recording());
}

TEST(VoEBase, DeviceRecordsWhileAnyChannelSendsAndPlaysWhileAnyPlays) {
  testbed::RtpPeer peer;
  ASSERT_TRUE(peer.ok());
  DrivenEngine engine;
  ASSERT_EQ(engine.Init(), 0);
  const int first = SendingReadyChannel(engine, peer);
  const int second = SendingReadyChannel(engine, peer);
  ASSERT_EQ(engine.base->StartSend(first), 0);
  ASSERT_EQ(engine.base->StartSend(second), 0);
  // Starting a channel that already sends succeeds and does nothing more: three StartSend calls in
  // total must still give a single StartRecording on the device.
  EXPECT_EQ(engine.base->StartSend(second), 0);
  EXPECT_EQ(engine.device.StartRecordingCalls(), 1);
  ASSERT_EQ(engine.base->StartPlayout(first), 0);
  ASSERT_EQ(engine.base->StartPlayout(second), 0);
  EXPECT_TRUE(engine.device.Playing());

  // Stopping the first channel must leave the device running for the second; only the last stop
  // may end recording. The same is then checked for playout.
  EXPECT_EQ(engine.base->StopSend(first), 0);
  EXPECT_TRUE(engine.device.Recording());
  EXPECT_EQ(engine.base->StopSend(second), 0);
  EXPECT_FALSE(engine.device.Recording());
  EXPECT_EQ(engine.base->StopPlayout(first), 0);
  EXPECT_TRUE(engine.device.Playing());
  EXPECT_EQ(engine.base->StopPlayout(second), 0);
  EXPECT_FALSE(engine.device.Playing());
}

// The channel is deleted while still sending and playing. Recording ends with it, but playout goes
// on until Terminate. The tick after the deletion drives the device with no channel left.
TEST(VoEBase, DeletingTheLastChannelStopsRecordingButNotPlayout) {
  testbed::RtpPeer peer;
  DrivenEngine engine;
  ASSERT_EQ(engine.Init(), 0);
  const int channel = SendingReadyChannel(engine, peer);
  ASSERT_EQ(engine.base->StartSend(channel), 0);
  ASSERT_EQ(engine.base->StartPlayout(channel), 0);
  for (int i = 0; i < 5; ++i) engine.device.Tick();
  EXPECT_EQ(engine.base->DeleteChannel(channel), 0);
  EXPECT_FALSE(engine.device.Recording());
  EXPECT_TRUE(engine.device.Playing());
  engine.device.Tick();
  EXPECT_EQ(engine.base->Terminate(), 0);
  EXPECT_FALSE(engine.device.Playing());
}

// Channel 5 does not exist, so the stored code reveals which check ran first. SetLocalReceiver
// reports port 70000 as invalid and thus tests ports before the lookup, while SetSendDestination
// with the same port reports the missing channel. An RTCP port of -2 is invalid because only -1
// has a special meaning.
TEST(VoEBase, PortsAreCheckedAroundTheChannelLookup) {
  DrivenEngine engine;
  ASSERT_EQ(engine.Init(), 0);
  // Each call is wrapped in a function so that it runs inside the loop, under its own trace text,
  // and its error code is read before the next call can replace it.
  struct Case {
    const char* what;
    std::function<int()> call;
    int code;
  };
  const Case cases[] = {
      {"receiver RTP port checked before the lookup",
       [&] { return engine.base->SetLocalReceiver(5, 70000, -1); }, kVeInvalidPortNumber},
      {"receiver RTCP port", [&] { return engine.base->SetLocalReceiver(5, 1000, -2); },
       kVeInvalidPortNumber},
      {"destination looks the channel up first",
       [&] { return engine.base->SetSendDestination(5, 70000, "127.0.0.1"); },
       kVeChannelNotValid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), -1);
    EXPECT_EQ(engine.base->LastError(), c.code);
  }
  const int channel = engine.base->CreateChannel();
  // With a real channel the lookup passes and the port checks decide. 65536 is one above the
  // highest port number, 65535.
  EXPECT_EQ(engine.base->SetSendDestination(channel, 1000, "127.0.0.1", 70000), -1);
  EXPECT_EQ(engine.base->LastError(), kVeInvalidPortNumber);
  EXPECT_EQ(engine.base->SetSendDestination(channel, 1000, "127.0.0.1", -1, 65536), -1);
  EXPECT_EQ(engine.base->LastError(), kVeInvalidPortNumber);

  // RTCP port -1 means RTP port + 1.
  const std::vector<uint16_t> ports = test::FreePorts(2, /*consecutive=*/true);
  // Two consecutive free ports are needed because the RTCP socket takes the port after the RTP
  // one.
  ASSERT_EQ(engine.base->SetLocalReceiver(channel, ports[0], -1), 0);
  int port = 0;
  int rtcpPort = 0;
  char ip[64] = {};
  ASSERT_EQ(engine.base->GetLocalReceiver(channel, port, rtcpPort, ip), 0);
  EXPECT_EQ(port, ports[0]);
  EXPECT_EQ(rtcpPort, port + 1);
  // The same default on the sending side: RTP port 40000 gives RTCP port 40001.
  ASSERT_EQ(engine.base->SetSendDestination(channel, 40000, "127.0.0.1", -1, -1), 0);
  int sourcePort = 0;
  ASSERT_EQ(engine.base->GetSendDestination(channel, port, ip, sourcePort, rtcpPort), 0);
  EXPECT_EQ(port, 40000);
  EXPECT_EQ(rtcpPort, 40001);
  EXPECT_STREQ(ip, "127.0.0.1");
}

// Uses a bare engine that is never initialised. The version comparison covers 18 characters: 11
// for the name, a space, 5 for the number and the line break. The interface reference is given
// back before the engine is deleted.
TEST(VoEBase, VersionAndChannelCountNeedNoInit) {
  VoiceEngine* engine = VoiceEngine::Create();
  VoEBase* base = VoEBase::GetInterface(engine);
  EXPECT_EQ(base->MaxNumOfChannels(), 2);
  char version[1024];
  ASSERT_EQ(base->GetVersion(version), 0);
  EXPECT_EQ(std::strncmp(version, "VoiceEngine 4.1.0\n", 18), 0);
  EXPECT_EQ(base->GetVersion(nullptr), -1);
  EXPECT_EQ(base->LastError(), kVeInvalidArgument);
  base->Release();
  VoiceEngine::Delete(engine);
}

TEST(VoEBase, ObserverRegistrationRefusesTwiceAndForgetsEverywhere) {
  DrivenEngine engine;
  ASSERT_EQ(engine.Init(), 0);
  RecordingObserver observer;
  // Removing an observer when none is registered returns 0 but still stores kVeInvalidOperation,
  // whereas registering a second time returns -1 with the same code.
  EXPECT_EQ(engine.base->DeRegisterVoiceEngineObserver(), 0);
  EXPECT_EQ(engine.base->LastError(), kVeInvalidOperation);
  ASSERT_EQ(engine.base->RegisterVoiceEngineObserver(observer), 0);
  EXPECT_EQ(engine.base->RegisterVoiceEngineObserver(observer), -1);
  EXPECT_EQ(engine.base->LastError(), kVeInvalidOperation);
  ASSERT_EQ(engine.base->DeRegisterVoiceEngineObserver(), 0);
  // The transmit mixer forgot it as well: it takes a new one.
  RecordingObserver other;
  EXPECT_EQ(engine.shared().transmit_mixer()->RegisterVoiceEngineObserver(other), 0);
}

TEST(VoEBase, DeviceErrorsAndWarningsReachTheObserver) {
  DrivenEngine engine;
  ASSERT_EQ(engine.Init(), 0);
  // Queued while no observer is registered. It may or may not have been handled by the time the
  // observer is added, so the checks below look at the last two calls and not at a fixed count.
  engine.device.QueueError(AudioDeviceObserver::kPlayoutError);
  RecordingObserver observer;
  ASSERT_EQ(engine.base->RegisterVoiceEngineObserver(observer), 0);
  engine.device.QueueError(AudioDeviceObserver::kPlayoutError);
  engine.device.QueueWarning(AudioDeviceObserver::kRecordingWarning);
  // The warning is queued last, so once it has arrived the error queued before it must have
  // arrived too.
  ASSERT_TRUE(observer.WaitFor(kVeRuntimeRecWarning));
  const std::vector<RecordingObserver::Call> calls = observer.Calls();
  ASSERT_GE(calls.size(), 2u);
  // Channel -1 marks a report that concerns the device and no particular channel.
  EXPECT_EQ(calls[calls.size() - 2].channel, -1);
  EXPECT_EQ(calls[calls.size() - 2].code, kVeRuntimePlayError);
  EXPECT_EQ(calls.back().code, kVeRuntimeRecWarning);
}

TEST(VoEBase, TerminateFromAnEngineThreadIsRefused) {
  DrivenEngine engine;
  ASSERT_EQ(engine.Init(), 0);
  RecordingObserver observer;
  // Starts at 1, a value that is neither success nor failure, so a callback that never ran cannot
  // pass for a refusal.
  std::atomic<int> result{1};
  observer.onCall = [&](int, int) { result = engine.base->Terminate(); };
  ASSERT_EQ(engine.base->RegisterVoiceEngineObserver(observer), 0);
  engine.device.QueueError(AudioDeviceObserver::kRecordingError);
  ASSERT_TRUE(observer.WaitFor(kVeRuntimeRecError));
  EXPECT_EQ(result, -1);
  EXPECT_EQ(engine.base->LastError(), kVeInvalidOperation);
  // The engine must still be usable after the refused Terminate: creating a channel works and
  // gives id 0.
  EXPECT_EQ(engine.base->CreateChannel(), 0);
}

TEST(VoEBase, CaptureGainScalesTheWholeStereoBlock) {
  testbed::RtpPeer peer;
  DrivenEngine engine(16000, /*recordChannels=*/2);
  ASSERT_EQ(engine.Init(), 0);
  const int channel = SendingReadyChannel(engine, peer);
  // Loud right channel, silent left: the second half of each block carries the signal too.
  std::vector<int16_t> source = Sine(500, 16000, 16000, 20000, 2);
  // Even indexes are the left channel of the interleaved block, so only the right one keeps the
  // tone. Scaling only the first half of a block would leave audible samples and fail the check
  // below.
  for (size_t i = 0; i < source.size(); i += 2) source[i] = 0;
  engine.device.SetSource(source, /*loop=*/true);
  ASSERT_EQ(engine.base->StartSend(channel), 0);
  // First shows that the source is loud enough to register, since the silence check further down
  // would otherwise prove nothing.
  for (int i = 0; i < 22; ++i) engine.device.Tick();
  EXPECT_GE(engine.shared().transmit_mixer()->AudioLevel(), 4);

  // Factor 0: silence from every channel of every block (the peak meter decays to nearly 0).
  ASSERT_EQ(engine.base->setEnlargeAudioFlagOutgoing(true, 0.0), 0);
  for (int i = 0; i < 66; ++i) engine.device.Tick();
  EXPECT_EQ(engine.shared().transmit_mixer()->AudioLevel(), 0);
  EXPECT_LT(engine.shared().transmit_mixer()->AudioLevelFullRange(), 10);
}

TEST(VoEBase, PlayoutGainScalesEverySampleOfAStereoBlock) {
  DrivenEngine engine(16000, 1, /*playoutChannels=*/2);
  ASSERT_EQ(engine.Init(), 0);
  const int channel = engine.base->CreateChannel();
  ASSERT_EQ(engine.base->StartPlayout(channel), 0);
  voe::OutputMixer& mixer = *engine.shared().output_mixer();
  ASSERT_EQ(mixer.StartPlayingDtmfTone(1, 0), 0);
  for (int i = 0; i < 5; ++i) engine.device.Tick();
  const std::vector<int16_t> unscaled = engine.device.Played();
  ASSERT_EQ(engine.base->setEnlargeAudioFlagIncoming(true, 0.5), 0);
  for (int i = 0; i < 5; ++i) engine.device.Tick();
  const std::vector<int16_t> played = engine.device.Played();
  auto peak = [](const int16_t* begin, const int16_t* end) {
    int value = 0;
    for (const int16_t* p = begin; p != end; ++p) value = std::max(value, std::abs(int{*p}));
    return value;
  };
  // Played() keeps growing, so the second reading holds the five unscaled blocks followed by five
  // scaled ones, and `half` is where the scaled part begins.
  const size_t half = unscaled.size();
  ASSERT_EQ(played.size(), 2 * half);
  // Measures only the second half of the unscaled part, leaving out the start of the tone. With a
  // factor of 0.5, a peak of 2000 must become 1000 within 100, since the tolerance is a twentieth
  // of the unscaled peak.
  const int before = peak(unscaled.data() + half / 2, unscaled.data() + half);
  const int after = peak(played.data() + half, played.data() + played.size());
  ASSERT_GT(before, 1000);
  EXPECT_NEAR(after, before / 2, before / 20);
  // Both channels of every frame are the same duplicated mono sample, both scaled.
  for (size_t i = half; i + 1 < played.size(); i += 2) ASSERT_EQ(played[i], played[i + 1]);
}

// The controller's scale runs to 255. Level 50 of 100 becomes 50 * 255 / 100 = 127.5, rounded to
// 128, and back the other way 200 * 100 / 255 = 78.4 gives 78. A device maximum of 0 must give 0
// in both directions, where a plain division would fail.
TEST(VoEMicLevel, ConvertsBetweenTheDeviceScaleAndTheControllersScale) {
  struct Case {
    uint32_t maxVolume;
    uint32_t deviceLevel;
    uint32_t voeLevel;
  };
  for (const Case& c : {Case{255, 128, 128}, Case{100, 50, 128}, Case{0, 50, 0}}) {
    SCOPED_TRACE(c.maxVolume);
    EXPECT_EQ(voe::DeviceToVoEMicLevel(c.deviceLevel, c.maxVolume), c.voeLevel);
  }
  EXPECT_EQ(voe::VoEToDeviceMicLevel(200, 100), 78u);
  EXPECT_EQ(voe::VoEToDeviceMicLevel(128, 255), 128u);
  EXPECT_EQ(voe::VoEToDeviceMicLevel(200, 0), 0u);
}

TEST(VoEBase, UnchangedAnalogLevelLeavesTheDeviceLevelAlone) {
  testbed::RtpPeer peer;
  DrivenEngine engine;
  ASSERT_EQ(engine.Init(), 0);
  // The analog mode is set directly on the module, since it is the mode in which gain control may
  // ask for another microphone level.
  ASSERT_EQ(engine.shared().audio_processing()->gain_control()->set_mode(GainControl::kAdaptiveAnalog),
            0);
  engine.device.SetMicLevel(128, 255);
  const int channel = SendingReadyChannel(engine, peer);
  ASSERT_EQ(engine.base->StartSend(channel), 0);
  engine.device.Tick();
  // The device reports 128 on a scale of 255, so the mixer sees the same number. A new level of 0
  // handed back to the device means that no change is requested.
  EXPECT_EQ(engine.shared().transmit_mixer()->CaptureLevel(), 128u);
  EXPECT_EQ(engine.device.LastNewMicLevel(), 0u);
}

TEST(VoEBase, NoiseSuppressionNeedsADevice) {
  std::vector<int16_t> in = Sine(300, 16000, 160, 5000);
  std::vector<int16_t> out(160, 0);
  {
    // This engine has not been initialised and so has no device. The inner scope destroys it
    // before the second one is made.
    DrivenEngine engine;
    EXPECT_EQ(engine.base->NoiseSuppression(in.data(), out.data(), 160, 2, 1, 16000, 0, 0, 0,
                                            16000),
              -1);
  }
  testbed::RtpPeer peer;
  DrivenEngine engine;
  ASSERT_EQ(engine.Init(), 0);
  const int channel = SendingReadyChannel(engine, peer);
  ASSERT_EQ(engine.base->StartSend(channel), 0);
  // 160 samples of 2 bytes at 16000 Hz are 10 ms of mono audio. `out` starts as zeros, so any
  // other content shows that the processed block was written back.
  EXPECT_EQ(engine.base->NoiseSuppression(in.data(), out.data(), 160, 2, 1, 16000, 0, 0, 0,
                                          16000),
            0);
  EXPECT_NE(out, std::vector<int16_t>(160, 0));
  // Nothing was sent: no capture block went to the channel.
  test::SentRtp rtp;
  // Datagrams of other kinds may have arrived; the test only demands that none of them parses as
  // sent RTP.
  for (const testbed::PeerDatagram& datagram : peer.Received()) {
    EXPECT_FALSE(test::ParseSentRtp(datagram.bytes, rtp));
  }
}

// The mixer is still reachable after Terminate although the processing module is gone. Mixing with
// no channels and then processing the result must succeed without that module.
TEST(VoEBase, AfterTerminateTheOutputMixerNoLongerReachesTheProcessingModule) {
  DrivenEngine engine;
  ASSERT_EQ(engine.Init(), 0);
  ASSERT_EQ(engine.base->Terminate(), 0);
  voe::OutputMixer& mixer = *engine.shared().output_mixer();
  mixer.MixActiveChannels();
  EXPECT_EQ(mixer.DoOperationsOnCombinedSignal(), 0);
}

TEST(VoEBase, AChannelIsFoundByOtherThreadsOnlyOnceItIsSetUp) {
  DrivenEngine engine;
  ASSERT_EQ(engine.Init(), 0);
  VoERTP_RTCP* rtp = VoERTP_RTCP::GetInterface(engine.engine);
  // Tells the reader thread to stop. It is atomic because one thread sets it while the other polls
  // it.
  std::atomic<bool> done{false};
  // Statistics of channel 0 read while it is made and deleted again and again: a channel found
  // before it had its engine's parts would report through a null statistics pointer.
  std::thread reader([&] {
    CallStatistics stats{};
    while (!done.load()) rtp->GetRTPStatistics(0, stats);
  });
  // Channel id 0 becomes free on each deletion and is handed out again, so the reader keeps
  // hitting the same id in all stages of its life. The reader ignores its results because the
  // channel is often absent; the test is about surviving the race.
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(engine.base->CreateChannel(), 0);
    ASSERT_EQ(engine.base->DeleteChannel(0), 0);
  }
  // The flag must be set before the join, or the reader would loop for ever. The interface is
  // released only after the join because the reader is using it until then.
  done = true;
  reader.join();
  rtp->Release();
}

}  // namespace
}  // namespace tessaromedia
