// The transmit mixer (mixing rate, DTMF-feedback mute, the file played as microphone, the level
// meter, warnings) and the output mixer (pan, local DTMF tone, conversion to the device).

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "common_audio/test/AudioAnalysis.h"
#include "common_audio/test/AudioTestSignals.h"
#include "module/audio_coding/main/source/AudioCodingModule.h"
#include "module/audio_processing/main/source/AudioProcessing.h"
#include "module/interface/AudioFrame.h"
#include "module/utility/source/ProcessThread.h"
#include "testing/media/RtpPeer.h"
#include "voice_engine/main/source/ChannelManager.h"
#include "voice_engine/main/source/OutputMixer.h"
#include "voice_engine/main/source/Statistics.h"
#include "voice_engine/main/source/TransmitMixer.h"
#include "voice_engine/main/source/VoEErrors.h"
#include "voice_engine/main/test/VoETestSupport.h"

namespace tessaromedia {
namespace {

using test::DrivenEngine;
using test::RecordingObserver;
using voe::OutputMixer;
using voe::TransmitMixer;

constexpr int kRawPcm8kHz = 8;

std::vector<int16_t> Constant(size_t samples, int16_t value) {
  return std::vector<int16_t>(samples, value);
}

// A count of 0 compares nothing and gives true, so the tests check or fix the frame length
// separately.
bool AllEqual(const int16_t* samples, int count, int16_t value) {
  for (int i = 0; i < count; ++i) {
    if (samples[i] != value) return false;
  }
  return true;
}

// A transmit mixer with its engine information and no channel.
class VoETransmitMixerTest : public ::testing::Test {
 protected:
  VoETransmitMixerTest()
      : processThread_(ProcessThread::CreateProcessThread()),
        statistics_(900),
        channels_(900),
        mixer_(900) {
    // The mixer is handed the thread, the statistics and the channel manager, which have to exist
    // before this call and outlive the mixer's use of them.
    mixer_.SetEngineInformation(*processThread_, statistics_, channels_);
  }
  // Most tests never create the folder; remove_all on a path that does not exist removes nothing
  // and reports no error.
  ~VoETransmitMixerTest() override { std::filesystem::remove_all(folder_); }

  // One capture block through PrepareDemux.
  void Capture(const std::vector<int16_t>& block, int channels, int rateHz) {
    // The block is interleaved, so its size is divided by the channel count: 320 values in stereo
    // are 160 samples per channel. A failed ASSERT leaves only this helper, and the test body goes
    // on after it.
    ASSERT_EQ(mixer_.PrepareDemux(block.data(), static_cast<uint32_t>(block.size() / channels),
                                  static_cast<uint8_t>(channels), static_cast<uint32_t>(rateHz),
                                  0, 0, 0),
              0);
  }

  // A raw 8 kHz PCM file of `samples`.
  std::string RawFile(const std::vector<int16_t>& samples) {
    std::filesystem::create_directories(folder_);
    // The name is fixed, so two calls in one test refer to the same file.
    const std::string path = (folder_ / "mic.pcm").string();
    tessaromedia::test::WriteSamples(path, samples);
    return path;
  }

  std::unique_ptr<ProcessThread> processThread_;
  voe::Statistics statistics_;
  voe::ChannelManager channels_;
  // Declared after the objects it was given, so it is destroyed before them; keep it below them.
  TransmitMixer mixer_;
  // The process id and the test name keep the folders of tests running in parallel apart, and one
  // test's cleanup cannot remove another's files.
  std::filesystem::path folder_ =
      std::filesystem::temp_directory_path() /
      ("voe_mixers_" + std::to_string(::getpid()) + "_" +
       ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(VoETransmitMixerTest, WithoutSendingChannelsTheMixingRateIs8kHz) {
  // 160 samples at 16 kHz are 10 ms; the same 10 ms at the 8 kHz mixing rate are the 80 samples
  // expected below.
  Capture(Constant(160, 1000), 1, 16000);
  EXPECT_EQ(mixer_.MixingFrequency(), 8000);
  EXPECT_EQ(mixer_.AudioFrameForTest().sample_rate_hz_, 8000);
  EXPECT_EQ(mixer_.AudioFrameForTest().samples_per_channel_, 80);
}

TEST_F(VoETransmitMixerTest, DtmfFeedbackMuteOf25MsSilencesThreeFrames) {
  // Each block is 80 samples at 8 kHz, 10 ms. Two blocks cover only 20 of the 25 ms, so the third
  // is silenced as a whole although just 5 ms of it remain, and the fourth passes.
  mixer_.UpdateMuteMicrophoneTime(25);
  for (int frame = 0; frame < 4; ++frame) {
    SCOPED_TRACE(frame);
    Capture(Constant(80, 3000), 1, 8000);
    EXPECT_EQ(AllEqual(mixer_.AudioFrameForTest().data_, 80, 0), frame < 3);
  }
  // A time of 0 mutes nothing: the very next block comes through with its value of 3000 unchanged.
  mixer_.UpdateMuteMicrophoneTime(0);
  Capture(Constant(80, 3000), 1, 8000);
  EXPECT_TRUE(AllEqual(mixer_.AudioFrameForTest().data_, 80, 3000));
}

// The device silences a muted microphone, but an echo canceller still subtracts its estimate of
// the far end from that silence (and a steady tone before the mute leaves it one): the muted frame
// that goes to the channels is silent from the first, and the microphone is back at the unmute.
TEST_F(VoETransmitMixerTest, SystemInputMuteSilencesWhatTheEchoControlMakesOfTheMicrophone) {
  struct Deleter {
    void operator()(AudioProcessing* apm) const { AudioProcessing::Destroy(apm); }
  };
  // Released through AudioProcessing::Destroy by the deleter above, at the end of the test body
  // and so before the fixture's mixer goes.
  std::unique_ptr<AudioProcessing, Deleter> apm(AudioProcessing::Create(0));
  constexpr int kRate = 8000;
  ASSERT_EQ(apm->set_sample_rate_hz(kRate), 0);
  ASSERT_EQ(apm->high_pass_filter()->Enable(true), 0);
  ASSERT_EQ(apm->echo_control_mobile()->Enable(true), 0);
  ASSERT_EQ(mixer_.SetAudioProcessingModule(apm.get()), 0);
  // 10 ms: 8000 / 100 = 80 samples.
  constexpr int kBlock = kRate / 100;
  // Five seconds are 40000 samples or 500 blocks. The test reads blocks 0 to 360, so the offsets
  // below stay inside both signals. The far and near tones differ in frequency so that they are
  // distinct signals.
  const std::vector<int16_t> far = test::Sine(660, kRate, 5 * kRate, 4000);
  const std::vector<int16_t> near = test::Sine(440, kRate, 5 * kRate, 4000);
  const std::vector<int16_t> muted(kBlock, 0);  // what the muting device captures
  // One 10 ms step of a call: the far end's block is shown to the audio processing first, then the
  // microphone's block of the same index is captured, so that the echo control knows what was
  // played before it sees the capture.
  auto block = [&](int index, bool mute) {
    AudioFrame played;
    played.UpdateFrame(-1, 0, far.data() + index * kBlock, kBlock, kRate, AudioFrame::kNormalSpeech,
                       AudioFrame::kVadUnknown, 1);
    EXPECT_EQ(apm->AnalyzeReverseStream(&played), 0);
    Capture(mute ? muted : std::vector<int16_t>(near.begin() + index * kBlock,
                                                near.begin() + (index + 1) * kBlock),
            1, kRate);
  };
  int index = 0;
  // Three seconds of both tones (300 blocks of 10 ms) let the echo control settle on a signal
  // before the mute starts.
  for (; index < 300; ++index) block(index, false);
  // The 60 blocks that follow, 600 ms, carry zeros from the microphone while the far end goes on
  // playing. Each is checked, including the first, so a mute that only took effect after a delay
  // would fail here.
  mixer_.SetSystemInputMute(true);
  for (; index < 360; ++index) {
    block(index, true);
    ASSERT_TRUE(AllEqual(mixer_.AudioFrameForTest().data_, kBlock, 0)) << "muted block " << index;
  }
  mixer_.SetSystemInputMute(false);
  // Index is 360 here, so this block takes the near tone from sample 28800 on; one block is enough
  // to show that the unmute acts at once.
  block(index, false);
  EXPECT_FALSE(AllEqual(mixer_.AudioFrameForTest().data_, kBlock, 0));
  // The mixer outlives apm, which is destroyed when this body ends, so the pointer is withdrawn
  // first.
  mixer_.SetAudioProcessingModule(nullptr);
}

// The file is mono at 8 kHz while the capture is stereo at 16 kHz. With mixing off the file's
// samples stand in for the microphone's, so the frame must take the file's single channel and none
// of the -5000 values may remain.
TEST_F(VoETransmitMixerTest, FileReplacingTheMicrophoneMakesTheFrameMono) {
  ASSERT_EQ(mixer_.StartPlayingFileAsMicrophone(RawFile(Constant(8000, 1234)).c_str(), false,
                                                kRawPcm8kHz, 1.0f, 0, 0, nullptr),
            0);
  mixer_.SetMixWithMicrophone(false);
  // 160 samples for each of two channels, 10 ms at 16 kHz, which become 80 at the 8 kHz mixing
  // rate.
  std::vector<int16_t> stereo(2 * 160, -5000);
  Capture(stereo, 2, 16000);
  const AudioFrame& frame = mixer_.AudioFrameForTest();
  EXPECT_EQ(frame.num_channels_, 1);
  EXPECT_EQ(frame.samples_per_channel_, 80);
  EXPECT_TRUE(AllEqual(frame.data_, 80, 1234));
  // A second start while playing is a warning, not a failure.
  EXPECT_EQ(mixer_.StartPlayingFileAsMicrophone(RawFile(Constant(80, 1)).c_str(), false,
                                                kRawPcm8kHz, 1.0f, 0, 0, nullptr),
            0);
  EXPECT_EQ(statistics_.LastError(), kVeAlreadyPlaying);
  EXPECT_EQ(mixer_.StopPlayingFileAsMicrophone(), 0);
  // Stopping again when nothing plays still returns 0; only the stored last error, checked next,
  // tells the two stops apart.
  EXPECT_EQ(mixer_.StopPlayingFileAsMicrophone(), 0);
  EXPECT_EQ(statistics_.LastError(), kVeInvalidOperation);
}

TEST_F(VoETransmitMixerTest, ShortFileDeliveryIsUsedForWhatItHolds) {
  // A 20 ms capture block: the file's 10 ms cover its first half only.
  ASSERT_EQ(mixer_.StartPlayingFileAsMicrophone(RawFile(Constant(8000, 1000)).c_str(), false,
                                                kRawPcm8kHz, 1.0f, 0, 0, nullptr),
            0);
  mixer_.SetMixWithMicrophone(true);
  Capture(Constant(160, 500), 1, 8000);
  const AudioFrame& mixed = mixer_.AudioFrameForTest();
  ASSERT_EQ(mixed.samples_per_channel_, 160);
  // Where the file has samples the two are added, 500 + 1000 = 1500; past the file's 80 samples
  // the microphone stays at its own 500.
  EXPECT_TRUE(AllEqual(mixed.data_, 80, 1500));
  EXPECT_TRUE(AllEqual(mixed.data_ + 80, 80, 500));

  mixer_.SetMixWithMicrophone(false);
  Capture(Constant(160, 500), 1, 8000);
  const AudioFrame& replaced = mixer_.AudioFrameForTest();
  ASSERT_EQ(replaced.samples_per_channel_, 160);
  // In replacing mode the second half has no file samples to take, and it must be zero: leaving
  // the 500 of the microphone there would leak it into a frame that is meant to hold the file
  // alone.
  EXPECT_TRUE(AllEqual(replaced.data_, 80, 1000));
  EXPECT_TRUE(AllEqual(replaced.data_ + 80, 80, 0));
}

TEST_F(VoETransmitMixerTest, InputLevelLeavesOutTheFilePlayedAsMicrophone) {
  ASSERT_EQ(mixer_.StartPlayingFileAsMicrophone(RawFile(Constant(8000, 20000)).c_str(), false,
                                                kRawPcm8kHz, 1.0f, 0, 0, nullptr),
            0);
  mixer_.SetMixWithMicrophone(true);
  // The mute takes the microphone's 10000 out but not the file. An output of 20000 shows this,
  // since an unmuted mix would add up to 30000, and a level of 0 shows that the meter did not
  // count the file.
  mixer_.SetMute(true);
  // 22 blocks of 10 ms, so the level is read after 220 ms of signal and not after a single block.
  for (int i = 0; i < 22; ++i) Capture(Constant(80, 10000), 1, 8000);
  EXPECT_EQ(mixer_.AudioLevel(), 0);
  EXPECT_TRUE(AllEqual(mixer_.AudioFrameForTest().data_, 80, 20000));
}

TEST_F(VoETransmitMixerTest, RecordingStopWithoutRecordingFailsAndKeepsTheLastError) {
  // An error is stored beforehand so that a failing stop which overwrote it would show up; the -1
  // has to come back with the old code still in place.
  statistics_.SetLastError(kVeNotSending);
  EXPECT_EQ(mixer_.StopRecordingMicrophone(), -1);
  EXPECT_EQ(statistics_.LastError(), kVeNotSending);
  std::filesystem::create_directories(folder_);
  const std::string path = (folder_ / "recorded.pcm").string();
  ASSERT_EQ(mixer_.StartRecordingMicrophone(path.c_str(), nullptr), 0);
  // Ten blocks of 160 samples at 16 kHz make up the 100 ms.
  for (int i = 0; i < 10; ++i) Capture(Constant(160, 700), 1, 16000);
  // The recording is stopped before its size is read, so that the file is complete; at 2 bytes a
  // sample the 1600 samples are 3200 bytes.
  ASSERT_EQ(mixer_.StopRecordingMicrophone(), 0);
  // Raw 16 kHz PCM of the 8 kHz frames: 100 ms is 1600 samples.
  EXPECT_EQ(std::filesystem::file_size(path), 2u * 1600);
}

TEST_F(VoETransmitMixerTest, SaturatedFramesGiveOneWarningPerPeriod) {
  std::unique_ptr<AudioProcessing> apm(AudioProcessing::Create(1));
  ASSERT_EQ(apm->set_sample_rate_hz(8000), 0);
  ASSERT_EQ(apm->set_num_channels(1, 1), 0);
  ASSERT_EQ(apm->gain_control()->set_mode(GainControl::kAdaptiveDigital), 0);
  ASSERT_EQ(apm->gain_control()->Enable(true), 0);
  mixer_.SetAudioProcessingModule(apm.get());
  RecordingObserver observer;
  ASSERT_EQ(mixer_.RegisterVoiceEngineObserver(observer), 0);
  std::vector<int16_t> clipped(80);
  // A full-scale square wave: ten samples at 32767, then ten at -32768. A period of 20 samples at
  // 8 kHz is 400 Hz, and every sample sits at a limit of int16_t.
  for (size_t i = 0; i < clipped.size(); ++i) clipped[i] = (i / 10) % 2 == 0 ? 32767 : -32768;
  // Two saturated blocks before the first period, then two periods: the blocks are merged into one
  // warning, and the second period has nothing left to report.
  Capture(clipped, 1, 8000);
  Capture(clipped, 1, 8000);
  mixer_.OnPeriodicProcess();
  mixer_.OnPeriodicProcess();
  ASSERT_EQ(observer.Calls().size(), 1u);
  // Channel -1 marks the warning as the engine's and not one channel's.
  EXPECT_EQ(observer.Calls()[0].channel, -1);
  EXPECT_EQ(observer.Calls()[0].code, kVeSaturationWarning);
  // Without an observer the pending warning is dropped at the next period.
  mixer_.DeRegisterVoiceEngineObserver();
  Capture(clipped, 1, 8000);
  mixer_.OnPeriodicProcess();
  ASSERT_EQ(mixer_.RegisterVoiceEngineObserver(observer), 0);
  mixer_.OnPeriodicProcess();
  // Still the one call from before: the block captured without an observer had its warning dropped
  // by the period that ran then, so registering again does not deliver it late.
  EXPECT_EQ(observer.Calls().size(), 1u);
  mixer_.SetAudioProcessingModule(nullptr);
}

TEST_F(VoETransmitMixerTest, TypingDetectionNeverWarnsWithoutKeyPresses) {
  // Starts at -1 so that the 0 expected below can only come from the mixer writing it.
  int seconds = -1;
  EXPECT_EQ(mixer_.SetTypingDetectionParameters(0, 0, 0, 0, 0), 0);
  EXPECT_EQ(mixer_.TimeSinceLastTyping(seconds), 0);
  EXPECT_EQ(seconds, 0);
}

TEST(VoETransmitMixer, MixingRateFollowsTheSendingChannelsHighestCodecRate) {
  CodecInst wideband;
  ASSERT_EQ(AudioCodingModule::Codec("SILK", wideband, 16000, 1), 0);
  ASSERT_TRUE(AudioCodingModule::IsCodecValid(wideband));
  bool listed = false;
  // Walks the whole codec table to confirm that the payload type found by name is one that the
  // table also lists by index.
  for (uint8_t i = 0; i < AudioCodingModule::NumberOfCodecs(); ++i) {
    CodecInst codec;
    AudioCodingModule::Codec(i, codec);
    listed |= codec.pltype == wideband.pltype;
  }
  ASSERT_TRUE(listed);
  // Declared before the engine, so its ports stay open until the engine has been destroyed.
  testbed::RtpPeer peer;
  DrivenEngine engine;
  ASSERT_EQ(engine.Init(), 0);
  const int narrow = engine.base->CreateChannel();
  const int wide = engine.base->CreateChannel();
  for (int id : {narrow, wide}) {
    ASSERT_EQ(engine.base->SetSendDestination(id, peer.port(testbed::RtpPeer::kRtp), "127.0.0.1"),
              0);
  }
  // Only this channel gets the 16 kHz codec; the other keeps its default, which the first tick
  // shows to need no more than 8 kHz.
  ASSERT_EQ(engine.channel(wide)->SetSendCodec(wideband), 0);
  ASSERT_EQ(engine.base->StartSend(narrow), 0);
  // The rate is taken from the sending channels while a block is captured, so a device tick is
  // needed after each StartSend before it can be read.
  engine.device.Tick();
  EXPECT_EQ(engine.shared().transmit_mixer()->MixingFrequency(), 8000);
  ASSERT_EQ(engine.base->StartSend(wide), 0);
  engine.device.Tick();
  // Both channels send now, and the higher of the two rates wins.
  EXPECT_EQ(engine.shared().transmit_mixer()->MixingFrequency(), 16000);
}

// An output mixer fed directly with mixed frames.
class VoEOutputMixer : public ::testing::Test {
 protected:
  VoEOutputMixer() : statistics_(901), mixer_(901) { mixer_.SetEngineInformation(statistics_); }

  // Puts one frame through the mixer as a playout step would: the frame is delivered first, then
  // the operations on the combined signal run. Tests fetch the result afterwards with
  // GetMixedAudio. Samples are interleaved, so the length per channel is the size divided by the
  // channels.
  void Mix(const std::vector<int16_t>& samples, int channels, int rateHz) {
    AudioFrame frame;
    frame.UpdateFrame(-1, 0, samples.data(), static_cast<int32_t>(samples.size()) / channels,
                      rateHz, AudioFrame::kNormalSpeech, AudioFrame::kVadActive, channels);
    mixer_.NewMixedAudio(7, frame, nullptr, 0);
    ASSERT_EQ(mixer_.DoOperationsOnCombinedSignal(), 0);
  }

  voe::Statistics statistics_;
  OutputMixer mixer_;
};

TEST_F(VoEOutputMixer, PanMakesTheOutputStereoAndScalesEachSide) {
  struct Case {
    float left;
    float right;
    int channels;
    int16_t expectedLeft;
    int16_t expectedRight;
  };
  // Full volume on both sides leaves the signal mono. Any other pan makes it stereo: 0.5 turns
  // 4000 into 2000 on the left, and 0 silences the left while the right keeps 4000.
  for (const Case& c : {Case{1.0f, 1.0f, 1, 4000, 4000}, Case{0.5f, 1.0f, 2, 2000, 4000},
                        Case{0.0f, 1.0f, 2, 0, 4000}}) {
    SCOPED_TRACE(c.left);
    ASSERT_EQ(mixer_.SetOutputVolumePan(c.left, c.right), 0);
    Mix(Constant(80, 4000), 1, 8000);
    AudioFrame out;
    // One channel is asked for in each case, yet a pan still has to give two.
    ASSERT_EQ(mixer_.GetMixedAudio(8000, 1, out), 0);
    ASSERT_EQ(out.num_channels_, c.channels);
    EXPECT_EQ(out.data_[0], c.expectedLeft);
    // The last channel of the first sample: index 0 again for mono, index 1 for stereo.
    EXPECT_EQ(out.data_[c.channels - 1], c.expectedRight);
  }
}

TEST_F(VoEOutputMixer, LocalToneReplacesTheMixOnTheLeftOnly) {
  // The tone is accepted before any mixing, so it is still pending when the next line asks for
  // another one and is refused.
  ASSERT_EQ(mixer_.PlayDtmfTone(5, 100, 0), 0);
  ASSERT_EQ(mixer_.StartPlayingDtmfTone(6, 0), -1);
  EXPECT_EQ(statistics_.LastError(), kVeStillPlayingPrevDtmf);
  // A stereo mix (a channel with a pan) carries the tone on its left side.
  Mix(Constant(320, 3000), 2, 16000);
  AudioFrame out;
  ASSERT_EQ(mixer_.GetMixedAudio(16000, 2, out), 0);
  ASSERT_EQ(out.num_channels_, 2);
  int leftPeak = 0;
  for (int i = 0; i < out.samples_per_channel_; ++i) {
    // Taken as int, because the magnitude of -32768 does not fit in int16_t.
    leftPeak = std::max(leftPeak, std::abs(int{out.data_[2 * i]}));
    // The right side held 3000 in the mix; zero here shows that the tone replaces the mix and is
    // not added to it.
    ASSERT_EQ(out.data_[2 * i + 1], 0);
  }
  EXPECT_GT(leftPeak, 5000);
  EXPECT_NE(leftPeak, 3000);
}

TEST_F(VoEOutputMixer, DeviceRateAndChannelsComeFromTheConversion) {
  Mix(Constant(80, 2500), 1, 8000);
  AudioFrame out;
  ASSERT_EQ(mixer_.GetMixedAudio(16000, 2, out), 0);
  EXPECT_EQ(out.sample_rate_hz_, 16000);
  EXPECT_EQ(out.samples_per_channel_, 160);
  EXPECT_EQ(out.num_channels_, 2);
  // A mono mix spread over two channels must be the same on both sides for each of the 160
  // samples.
  for (int i = 0; i < out.samples_per_channel_; ++i) ASSERT_EQ(out.data_[2 * i], out.data_[2 * i + 1]);
}

}  // namespace
}  // namespace tessaromedia
