/*
 * Tests ACMJitterEQ from outside, first with short cases that hand it single payloads and then
 * with simulated network runs of up to a minute. The helpers build a glue that is ready to
 * receive, RTP headers for it and decoders that note what reaches them. Data goes in through RecIn
 * and comes out through RecOut in 10 ms blocks, and the checks compare the frames, the decoders'
 * notes and the traced errors with what was sent. Packet buffers have to be allocated after Init
 * and a codec registered before a payload can be decoded; two-channel cases also need a slave with
 * its own codec.
 */
#include "module/audio_coding/main/source/ACMJitterEQ.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "common_audio/test/AudioTestSignals.h"
#include "module/audio_codecs/g711/G711Interface.h"
#include "module/audio_coding/jittereq/source/JitterEqCodecDef.h"
#include "common_audio/test/AudioMeasures.h"
#include "module/audio_coding/jittereq/test/JitterEqTestDecoders.h"
#include "module/audio_coding/jittereq/test/NetworkModel.h"
#include "module/audio_coding/jittereq/test/RtpAudioSender.h"
#include "module/audio_coding/jittereq/test/VirtualTimeReceiver.h"
#include "module/audio_coding/main/source/ACMCodecDB.h"
#include "module/audio_coding/main/source/ACMGenericCodec.h"
#include "module/audio_coding/main/source/CodecParams.h"
#include "module/audio_coding/main/source/NetworkStatisticsReport.h"
#include "module/interface/ParsedRtpHeader.h"
#include "system_wrappers/interface/Clock.h"
#include "system_wrappers/test/RecordingTraceCallback.h"

namespace tessaromedia {
namespace {

// Codec kinds for the test decoder definitions. The tests pair them with 8000, 16000 and 32000 Hz
// in this order.
constexpr int kPcm16b = 8;
constexpr int kPcm16bWideband = 9;
constexpr int kPcm16bSuperWideband = 10;

// Time stands still until a test writes `ms`, so arrival stamps can be predicted exactly. The
// microsecond time is derived from the same field and cannot drift from it.
class TestClock : public Clock {
 public:
  int64_t MillisecondTimestamp() override { return ms; }
  int64_t MicrosecondTimestamp() override { return ms * 1000; }
  void NtpTime(uint32_t& seconds, uint32_t& fractions) override { seconds = fractions = 0; }
  int64_t NtpTimeInMilliseconds() override { return 0; }
  int64_t ms = 0;
};

// The glue as the module sets up its receiver: Init, then a packet buffer for every codec kind.
std::unique_ptr<ACMJitterEQ> ReadyGlue(Clock* clock = nullptr) {
  auto glue = std::make_unique<ACMJitterEQ>(clock);
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and so cannot stand
  // in a function that returns the glue. After a failure here the test goes on with a glue that is
  // not ready.
  EXPECT_EQ(glue->Init(), 0);
  EXPECT_EQ(glue->AllocatePacketBuffer(ACMCodecDB::JitterEqCodecKinds(), ACMCodecDB::kNumCodecs),
            0);
  return glue;
}

// The sender's SSRC is the same in every header built here, so that the payloads of a test belong
// to one stream. Deliver and the two-channel network test overwrite it with the packet's own.
ParsedRtpHeader Header(uint8_t payloadType, uint16_t sequenceNumber, uint32_t timestamp,
                       uint8_t channels = 1) {
  ParsedRtpHeader header;
  header.payloadType = payloadType;
  header.sequenceNumber = sequenceNumber;
  header.timestamp = timestamp;
  header.ssrc = 0xC0FFEE;
  // RecIn goes by this count when it splits: with 2, a payload of 320 bytes is taken as two halves
  // of 160.
  header.type.Audio.channel = channels;
  return header;
}

// A decoder that keeps every payload it is given and answers one sample per byte.
struct RecordingDecoder {
  std::vector<std::vector<uint8_t>> payloads;
  std::vector<uint32_t> arrivalTimes;
};

// The decoded value tells which payload was played: bytes of 1 become samples of 100, bytes of 2
// samples of 200. A payload with more bytes than there is room for samples is refused before it is
// recorded, so `payloads` holds just the decoded ones.
int16_t RecordingDecode(void* state, const uint8_t* payload, int16_t bytes, int16_t* decoded,
                        int16_t room, int16_t* speechType) {
  *speechType = 1;
  if (bytes > room) return -1;
  static_cast<RecordingDecoder*>(state)->payloads.emplace_back(payload, payload + bytes);
  for (int i = 0; i < bytes; ++i) decoded[i] = static_cast<int16_t>(payload[i] * 100);
  return bytes;
}

// Notes the arrival time in the units in which the glue hands it on, which are samples and not
// milliseconds.
int16_t RecordingBandwidthUpdate(void* state, const uint8_t*, int32_t, uint16_t, uint32_t,
                                 uint32_t arrivalTime) {
  static_cast<RecordingDecoder*>(state)->arrivalTimes.push_back(arrivalTime);
  return 0;
}

// `decoder` becomes the state pointer of both callbacks, so it has to stay in place for as long as
// payloads are received or decoded through this definition.
JitterEqCodecDef RecordingDef(int kind, int payloadType, RecordingDecoder& decoder) {
  JitterEqCodecDef def = testbed::TestCodecDef(kind, payloadType, 8000, RecordingDecode, &decoder);
  def.bandwidthUpdate = RecordingBandwidthUpdate;
  return def;
}

TEST(ACMJitterEQ, RefusesWorkBeforeInit) {
  RecordingTraceCallback traces;
  EarlyTraceCallbackScope scope(traces);
  ACMJitterEQ glue;
  AudioFrame frame;
  // Everything up to the last check runs on a glue without Init, so no JitterEq instance is set
  // up. Each refusal is checked by its trace as well as its result, because -1 alone does not tell
  // one cause from another.
  EXPECT_EQ(glue.RecOut(frame), -1);
  EXPECT_EQ(traces.CountEndingWith("RecOut: JitterEq is not initialized."), 1);
  const uint8_t payload[160] = {};
  EXPECT_EQ(glue.RecIn(payload, 160, Header(0, 1, 0)), -1);
  EXPECT_EQ(traces.CountEndingWith("RecIn: JitterEq is not initialized."), 1);
  // The mode in use is accepted without asking JitterEq; another one needs it.
  EXPECT_EQ(glue.SetPlayoutMode(0), 0);
  EXPECT_EQ(glue.SetPlayoutMode(7), -1);
  EXPECT_EQ(traces.CountEndingWith("SetPlayoutMode: JitterEq is not initialized."), 1);
  // Both kinds fail the range check, which the trace shows: the message is about the index and not
  // about a missing instance.
  for (int kind : {0, 43}) {
    EXPECT_EQ(glue.RemoveCodec(kind, false), -1);
  }
  EXPECT_EQ(traces.CountEndingWith(
                "RemoveCodec: JitterEq error: could not Remove Codec, codec index out of range"),
            2);
  EXPECT_EQ(glue.AddCodec(nullptr, true), -1);
  EXPECT_EQ(traces.CountEndingWith("ACMJitterEQ::AddCodec: error, codecDef is NULL"), 1);
  // The rate is not reported before Init, although the glue already holds a default of 8 samples
  // per millisecond for its own use.
  EXPECT_EQ(glue.CurrentSampFreqHz(), -1);
}

TEST(ACMJitterEQ, TwoChannelPayloadGivesEachInstanceItsHalf) {
  RecordingTraceCallback traces;
  EarlyTraceCallbackScope scope(traces);
  auto glue = ReadyGlue();
  RecordingDecoder left;
  RecordingDecoder right;
  const JitterEqCodecDef leftDef = RecordingDef(kJitterEqPCMUStereo, 110, left);
  ASSERT_EQ(glue->AddCodec(&leftDef, true), 0);
  std::vector<uint8_t> payload(320, 1);
  // Different bytes in the two halves make a swapped or wrongly split payload visible in the
  // decoders and in the frame.
  std::fill(payload.begin() + 160, payload.end(), 2);
  // Without a slave the master takes its half; the second half has nowhere to go.
  EXPECT_EQ(glue->RecIn(payload.data(), 320, Header(110, 1, 0, 2)), -1);
  EXPECT_EQ(traces.CountEndingWith("RecIn: JitterEq is not initialized."), 1);

  ASSERT_EQ(glue->AddSlave(ACMCodecDB::JitterEqCodecKinds(), ACMCodecDB::kNumCodecs), 0);
  EXPECT_EQ(glue->NumSlaves(), 1);
  const JitterEqCodecDef rightDef = RecordingDef(kJitterEqPCMUStereo, 110, right);
  // The same kind and payload type as on the master but with another decoder state, so that each
  // instance's half can be checked separately.
  ASSERT_EQ(glue->AddCodec(&rightDef, false), 0);
  // RecOut interleaves two channels while this is set; adding the slave and its codec is a
  // separate step.
  glue->SetReceivedStereo(true);
  ASSERT_EQ(glue->RecIn(payload.data(), 320, Header(110, 2, 160, 2)), 0);
  AudioFrame frame;
  ASSERT_EQ(glue->RecOut(frame), 0);
  EXPECT_EQ(frame.num_channels_, 2);
  // RecOut asks for 10 ms, which one payload of 160 samples at 8000 Hz covers, so one decode per
  // instance is expected.
  ASSERT_EQ(left.payloads.size(), 1u);
  ASSERT_EQ(right.payloads.size(), 1u);
  EXPECT_EQ(left.payloads[0], std::vector<uint8_t>(160, 1));
  EXPECT_EQ(right.payloads[0], std::vector<uint8_t>(160, 2));
  // After the few samples of silence that the jitter buffer keeps for cross-fades.
  EXPECT_EQ(frame.data_[2 * 10], 100);
  EXPECT_EQ(frame.data_[2 * 10 + 1], 200);

  glue->RemoveSlaves();
  EXPECT_EQ(glue->NumSlaves(), 0);
}

TEST(ACMJitterEQ, ChannelsOfDifferentLengthsAreFilledUpAndReported) {
  RecordingTraceCallback traces;
  EarlyTraceCallbackScope scope(traces);
  auto glue = ReadyGlue();
  ASSERT_EQ(glue->AddSlave(ACMCodecDB::JitterEqCodecKinds(), ACMCodecDB::kNumCodecs), 0);
  // One payload type with two sample rates makes the instances give blocks of different length: 10
  // ms are 160 samples at 16000 Hz on the master and 80 at 8000 Hz on the slave.
  const JitterEqCodecDef wide =
      testbed::TestCodecDef(kPcm16bWideband, 100, 16000, testbed::LinearPcmDecode);
  const JitterEqCodecDef narrow =
      testbed::TestCodecDef(kPcm16b, 100, 8000, testbed::LinearPcmDecode);
  ASSERT_EQ(glue->AddCodec(&wide, true), 0);
  ASSERT_EQ(glue->AddCodec(&narrow, false), 0);
  glue->SetReceivedStereo(true);
  // Each channel's half is 640 bytes, or 320 samples of 16 bits. That is 20 ms for the master,
  // which matches the timestamp step of 320.
  std::vector<uint8_t> payload(1280);
  for (size_t i = 0; i < payload.size(); i += 2) payload[i + 1] = 7;  // samples of 7
  AudioFrame frame;
  for (int k = 0; k < 4; ++k) {
    ASSERT_EQ(glue->RecIn(payload.data(), 1280, Header(100, static_cast<uint16_t>(k), 320 * k, 2)),
              0);
    ASSERT_EQ(glue->RecOut(frame), 0);
  }
  EXPECT_EQ(frame.samples_per_channel_, 160);
  EXPECT_EQ(frame.sample_rate_hz_, 16000);
  // Samples 10 and 120 of the second channel lie on either side of the slave's 80 samples. The
  // first still carries the decoded 7, the second comes from the part filled with zeros up to the
  // master's 160.
  EXPECT_EQ(frame.data_[2 * 10 + 1], 7);
  EXPECT_EQ(frame.data_[2 * 120 + 1], 0);
  EXPECT_GE(traces.CountEndingWith("RecOut: mismatch between the lenght of the decoded audio by "
                                   "Master (160 samples) and Slave (80 samples)."),
            1);
}

TEST(ACMJitterEQ, ArrivalTimesCountAtTheLastOutputRate) {
  TestClock clock;
  auto glue = ReadyGlue(&clock);
  RecordingDecoder decoder;
  JitterEqCodecDef def = RecordingDef(kPcm16bSuperWideband, 101, decoder);
  // Just the decoding is replaced. The bandwidth callback stays, and with it the state pointer
  // through which it records the arrival times.
  def.decode = testbed::LinearPcmDecode;
  def.sampleRate = 32000;
  ASSERT_EQ(glue->AddCodec(&def, true), 0);
  std::vector<uint8_t> payload(1280);
  clock.ms = 1000;
  ASSERT_EQ(glue->RecIn(payload.data(), 1280, Header(101, 1, 0)), 0);
  AudioFrame frame;
  // This output block switches the glue from its initial 8 samples per millisecond to 32. Without
  // it the second arrival would still be counted at the old rate.
  ASSERT_EQ(glue->RecOut(frame), 0);
  EXPECT_EQ(frame.samples_per_channel_, 320);
  EXPECT_EQ(glue->CurrentSampFreqHz(), 32000);
  clock.ms = 1010;
  ASSERT_EQ(glue->RecIn(payload.data(), 1280, Header(101, 2, 640)), 0);
  ASSERT_EQ(decoder.arrivalTimes.size(), 2u);
  EXPECT_EQ(decoder.arrivalTimes[0], 8000u);  // 8 samples per ms before the first block
  // 1010 ms at 32 samples per millisecond give 32320. The rate applies to the whole clock value
  // and not just to the 10 ms since the first arrival, so the stamps jump when the rate changes.
  EXPECT_EQ(decoder.arrivalTimes[1], 32u * 1010u);
}

TEST(ACMJitterEQ, StatisticsWithoutWaitingTimesReportMinusOne) {
  auto glue = ReadyGlue();
  NetworkStatisticsReport report;
  // Values other than -1 go in, so that the checks prove that NetworkStatistics writes the fields
  // and does not leave them as they were.
  report.meanWaitMs = report.medianWaitMs = report.minWaitMs = report.maxWaitMs = 5;
  ASSERT_EQ(glue->NetworkStatistics(&report), 0);
  EXPECT_EQ(report.meanWaitMs, -1);
  EXPECT_EQ(report.medianWaitMs, -1);
  EXPECT_EQ(report.minWaitMs, -1);
  EXPECT_EQ(report.maxWaitMs, -1);
}

TEST(ACMJitterEQ, PlayoutOffLetsTheCodecConcealInsteadOfExpanding) {
  for (int32_t mode : {0, 7}) {
    SCOPED_TRACE(mode);
    auto glue = ReadyGlue();
    const JitterEqCodecDef def = testbed::TestCodecDef(kPcm16b, 96, 8000, testbed::LinearPcmDecode);
    ASSERT_EQ(glue->AddCodec(&def, true), 0);
    ASSERT_EQ(glue->SetPlayoutMode(mode), 0);
    EXPECT_EQ(glue->PlayoutMode(), mode);
    // A steady tone, which the voice detection takes for speech.
    const std::vector<int16_t> tone = test::Sine(500, 8000, 160, 8000);
    std::vector<uint8_t> payload(320);
    testbed::LinearPcmEncode(tone.data(), 160, payload.data());
    AudioFrame frame;
    for (int k = 0; k < 10; ++k) {
      // A payload lasts 20 ms and a block 10 ms, so one payload for every two blocks keeps the
      // buffer supplied. The timestamps go 0, 160, 320 and so on.
      if (k % 2 == 0) {
        ASSERT_EQ(glue->RecIn(payload.data(), 320, Header(96, static_cast<uint16_t>(k), 80 * k)),
                  0);
      }
      ASSERT_EQ(glue->RecOut(frame), 0);
    }
    for (int k = 0; k < 3; ++k) glue->RecOut(frame);  // nothing arrives any more
    // Mode 0 expands the last audio and types it as concealment. Mode 7 is outside the named modes
    // and switches adaptation off, and the frame is still typed as normal speech.
    EXPECT_EQ(frame.speech_type_, mode == 0 ? AudioFrame::kPlc : AudioFrame::kNormalSpeech);
  }
}

TEST(ACMJitterEQ, CodecWrappersRegisterTheirDecoders) {
  RecordingTraceCallback traces;
  EarlyTraceCallbackScope scope(traces);
  auto glue = ReadyGlue();
  CodecParams pcmu;
  ASSERT_EQ(ACMCodecDB::Codec(0, pcmu.codecInst), 0);
  std::unique_ptr<ACMGenericCodec> wrapper(ACMCodecDB::CreateCodecInstance(pcmu.codecInst));
  // The glue owns this lock and the wrapper shares it. The wrapper is declared after the glue and
  // so destroyed first, while the lock still exists.
  wrapper->SetJitterEqDecodeLock(glue->DecodeLock());
  ASSERT_EQ(wrapper->InitDecoder(pcmu, false), 0);
  EXPECT_EQ(wrapper->RegisterInJitterEq(glue.get(), pcmu.codecInst), 0);
  // Registered twice: the payload type is taken.
  EXPECT_EQ(wrapper->RegisterInJitterEq(glue.get(), pcmu.codecInst), -1);
  EXPECT_EQ(traces.CountEndingWith("RegisterInJitterEq: error, failed to add codec"), 1);
  // The one failure is traced twice, by the glue that refuses the codec and by the wrapper that
  // asked for it.
  EXPECT_EQ(traces.CountEndingWith("ACMJitterEQ::AddCodec: JitterEq, error in adding codec"), 1);

  CodecParams silk;
  ASSERT_EQ(ACMCodecDB::Codec(7, silk.codecInst), 0);
  std::unique_ptr<ACMGenericCodec> uninitialised(ACMCodecDB::CreateCodecInstance(silk.codecInst));
  // InitDecoder was not called on this wrapper. The different message shows that registration
  // stops in the wrapper and does not come as far as adding a codec.
  EXPECT_EQ(uninitialised->RegisterInJitterEq(glue.get(), silk.codecInst), -1);
  EXPECT_EQ(traces.CountEndingWith("RegisterInJitterEq: error, failed to register"), 1);

  std::vector<uint8_t> payload(160, 0xFF);  // mu-law codes of zero
  AudioFrame frame;
  ASSERT_EQ(glue->RecIn(payload.data(), 160, Header(0, 1, 0)), 0);
  ASSERT_EQ(glue->RecOut(frame), 0);
  EXPECT_EQ(frame.samples_per_channel_, 80);
  EXPECT_EQ(frame.speech_type_, AudioFrame::kNormalSpeech);
}

TEST(ACMJitterEQ, PayloadsBeyondSixteenBitsAreRefusedBeforeCopying) {
  RecordingTraceCallback traces;
  EarlyTraceCallbackScope scope(traces);
  auto glue = ReadyGlue();
  const JitterEqCodecDef def = testbed::TestCodecDef(kPcm16b, 96, 8000, testbed::LinearPcmDecode);
  ASSERT_EQ(glue->AddCodec(&def, true), 0);
  // Larger than the lengths tried below, so that the memory behind them exists and the refusal is
  // due to the length alone.
  std::vector<uint8_t> huge(70000, 0);
  EXPECT_EQ(glue->RecIn(huge.data(), 40000, Header(96, 1, 0)), -1);
  EXPECT_EQ(glue->RecIn(huge.data(), -2, Header(96, 1, 0)), -1);
  // Two channels: each half must fit.
  ASSERT_EQ(glue->AddSlave(ACMCodecDB::JitterEqCodecKinds(), ACMCodecDB::kNumCodecs), 0);
  ASSERT_EQ(glue->AddCodec(&def, false), 0);
  // The whole length is even and halves to 32769, just above the 16-bit limit of 32767. A check
  // after narrowing would see a negative number.
  EXPECT_EQ(glue->RecIn(huge.data(), 65538, Header(96, 2, 0, 2)), -1);
  EXPECT_EQ(traces.CountEndingWith("RecIn: JitterEq, payload length out of range"), 3);
}

// Network scenarios through the glue, on simulated time.

void Deliver(ACMJitterEQ& glue, const testbed::SentPacket& packet) {
  ParsedRtpHeader header = Header(packet.payloadType, packet.sequenceNumber, packet.timestamp,
                                  static_cast<uint8_t>(packet.channels));
  header.ssrc = packet.ssrc;
  // A failed ASSERT leaves just this function, so the simulation goes on with the next event while
  // the test is marked as failed.
  ASSERT_EQ(glue.RecIn(packet.payload.data(), static_cast<int32_t>(packet.payload.size()), header),
            0);
}

constexpr int kRate = 8000;
// 10 ms at kRate, the amount that one RecOut call delivers per channel.
constexpr int kBlock = 80;

// The noise takes the next seed after the speech, so callers that want independent signals should
// keep their seeds at least two apart, as 81 and 91 are.
std::vector<int16_t> SpeechWithNoise(double seconds, uint32_t seed) {
  test::SpeechLike speech = test::MakeSpeechLike(kRate, seconds, seed);
  return test::Mixed(speech.samples,
                     test::WhiteNoise(static_cast<int>(speech.samples.size()), -45, seed + 1));
}

TEST(ACMJitterEQNetwork, TwoChannelPcmuPlaysBothChannelsInStep) {
  // One second more than the 6000 blocks played, so that the signal does not run out before the
  // receiver stops.
  const std::vector<int16_t> left = SpeechWithNoise(61, 81);
  const std::vector<int16_t> right = SpeechWithNoise(61, 91);
  std::vector<int16_t> interleaved(2 * left.size());
  for (size_t i = 0; i < left.size(); ++i) {
    interleaved[2 * i] = left[i];
    interleaved[2 * i + 1] = right[i];
  }
  testbed::SenderConfig config;
  config.channels = 2;
  config.payloadType = 110;
  testbed::RtpAudioSender sender(config, testbed::PcmuEncoder());
  const std::vector<testbed::SentPacket> packets = sender.Send(interleaved);
  testbed::NetworkConditions network{0, 30};
  network.lossRate = 0.03;
  testbed::NetworkModel model(9, kRate, 0, {network});
  const std::vector<testbed::Arrival> arrivals = model.Transmit(packets);
  std::vector<int64_t> lostStarts;
  for (size_t k = 0; k < packets.size(); ++k) {
    if (model.lost()[k]) lostStarts.push_back(packets[k].firstSample);
  }

  // As the module receives a two-channel codec: a wrapper per instance, a slave added.
  auto glue = ReadyGlue();
  CodecParams stereo;
  ASSERT_EQ(ACMCodecDB::Codec(2, stereo.codecInst), 0);
  std::unique_ptr<ACMGenericCodec> master(ACMCodecDB::CreateCodecInstance(stereo.codecInst));
  std::unique_ptr<ACMGenericCodec> slave(ACMCodecDB::CreateCodecInstance(stereo.codecInst));
  // Has to come before registration, where it decides which instance gets the decoder. The slave
  // instance in turn has to be added before this wrapper registers.
  slave->SetIsMaster(false);
  for (ACMGenericCodec* wrapper : {master.get(), slave.get()}) {
    wrapper->SetJitterEqDecodeLock(glue->DecodeLock());
    ASSERT_EQ(wrapper->InitDecoder(stereo, false), 0);
  }
  ASSERT_EQ(glue->AddSlave(ACMCodecDB::JitterEqCodecKinds(), ACMCodecDB::kNumCodecs), 0);
  ASSERT_EQ(master->RegisterInJitterEq(glue.get(), stereo.codecInst), 0);
  ASSERT_EQ(slave->RegisterInJitterEq(glue.get(), stereo.codecInst), 0);
  glue->SetReceivedStereo(true);

  // Mu-law coding loses precision, so the output is compared with the signal after encoding and
  // decoding; the original samples would not match.
  const std::vector<int16_t> leftSent = testbed::PcmuDecoded(left);
  const std::vector<int16_t> rightSent = testbed::PcmuDecoded(right);
  int exactBlocks[2] = {0, 0};
  int lostBlocks = 0;
  int differing = 0;
  int blocks = 0;
  testbed::VirtualTimeReceiver::Run(
      packets, arrivals, 6000,
      [&](const testbed::SentPacket& packet, const testbed::Arrival&) {
        // A copy, because the split works through a writable pointer and the packet is const. It
        // puts the interleaved codes into the order RecIn expects, first channel and then second.
        std::vector<uint8_t> payload = packet.payload;
        int32_t length = static_cast<int32_t>(payload.size());
        master->SplitStereoPacket(payload.data(), &length);
        ParsedRtpHeader header =
            Header(packet.payloadType, packet.sequenceNumber, packet.timestamp, 2);
        header.ssrc = packet.ssrc;
        ASSERT_EQ(glue->RecIn(payload.data(), length, header), 0);
      },
      [&](int block, int64_t) {
        AudioFrame frame;
        ASSERT_EQ(glue->RecOut(frame), 0);
        ASSERT_EQ(frame.num_channels_, 2);
        ASSERT_EQ(frame.samples_per_channel_, kBlock);
        // Used as an index into the sent signal, so both channels are compared at the position the
        // master reports. A slave that drifted out of step would fail to match there.
        uint32_t position = 0;
        ASSERT_EQ(glue->PlayoutTimestamp(position), 0);
        // Leaves out the first second, while playout settles, and blocks that reach beyond the
        // sent signal.
        if (block < 100 || position + kBlock > leftSent.size()) return;
        bool exact[2] = {true, true};
        for (int i = 0; i < kBlock; ++i) {
          exact[0] = exact[0] && frame.data_[2 * i] == leftSent[position + i];
          exact[1] = exact[1] && frame.data_[2 * i + 1] == rightSent[position + i];
        }
        exactBlocks[0] += exact[0];
        exactBlocks[1] += exact[1];
        // Lost audio is concealed in both channels; well after a loss (and the fades that follow
        // it) both play what was sent at the master's position, or both stretch it.
        const int64_t start = position;
        bool lost = false;
        // Stands for no earlier loss; it is larger than any distance within the signal.
        int64_t sinceLoss = int64_t{1} << 40;
        for (const int64_t lossStart : lostStarts) {
          // Tests whether the block overlaps the 160 samples of a lost packet. For a loss at 1600,
          // blocks that start from 1521 to 1759 count as lost.
          if (start + kBlock > lossStart && start < lossStart + 160) lost = true;
          if (lossStart + 160 <= start) sinceLoss = std::min(sinceLoss, start - lossStart - 160);
        }
        if (lost) {
          ++lostBlocks;
          // A block that touches lost audio has to be concealed, so an exact match in either
          // channel counts as a difference.
          differing += exact[0] || exact[1];
        } else if (sinceLoss > 10 * kBlock) {
          // Reached from more than 800 samples (100 ms) after the last loss. The channels need not
          // be exact here, since the buffer may stretch or shorten the audio, but they have to
          // agree on it.
          differing += exact[0] != exact[1];
        }
        ++blocks;
      });
  std::printf(
      "two-channel PCMU, 3 %% loss: of %d blocks %d exact on the left, %d on the right; "
      "%d blocks of lost audio; concealment or alignment differs in %d blocks\n",
      blocks, exactBlocks[0], exactBlocks[1], lostBlocks, differing);
  EXPECT_EQ(differing, 0);
  EXPECT_GT(exactBlocks[0], blocks * 9 / 10);
  EXPECT_GT(exactBlocks[1], blocks * 9 / 10);
  // Makes sure that enough losses were met for the check on concealment to mean something.
  EXPECT_GT(lostBlocks, 100);
}

// PCMU decoding that notes which packet (by the payload's first bytes) it decoded and when.
struct DecodeLog {
  std::map<std::vector<uint8_t>, int> packetOfPayload;
  std::vector<std::pair<int, int>> decoded;  // packet, block
  int block = 0;
};

int16_t LoggingPcmuDecode(void* state, const uint8_t* payload, int16_t bytes, int16_t* decoded,
                          int16_t room, int16_t* speechType) {
  DecodeLog& log = *static_cast<DecodeLog*>(state);
  // The whole payload is the key, because a decoder sees neither sequence number nor timestamp. A
  // payload that is not in the map is decoded without being logged.
  const auto found = log.packetOfPayload.find(std::vector<uint8_t>(payload, payload + bytes));
  if (found != log.packetOfPayload.end()) log.decoded.push_back({found->second, log.block});
  return TessaroG711_DecodeU(nullptr, payload, bytes, decoded, room, speechType);
}

// The defaults of -1 match what the glue reports when there were no waiting times, so an empty
// second compares as equal.
struct WaitStatistics {
  int32_t mean = -1;
  int32_t median = -1;
  int32_t minimum = -1;
  int32_t maximum = -1;
};

// Takes a copy, since it sorts. Fractions are cut off: waits of 10, 20, 30 and 50 ms give a median
// of 25 and a mean of 27, from 27.5.
WaitStatistics Summarise(std::vector<double> waits) {
  WaitStatistics s;
  if (waits.empty()) return s;
  std::sort(waits.begin(), waits.end());
  const size_t n = waits.size();
  s.median = static_cast<int32_t>(n % 2 ? waits[n / 2] : (waits[n / 2 - 1] + waits[n / 2]) / 2);
  s.minimum = static_cast<int32_t>(waits.front());
  s.maximum = static_cast<int32_t>(waits.back());
  double sum = 0;
  for (double w : waits) sum += w;
  s.mean = static_cast<int32_t>(sum / static_cast<double>(n));
  return s;
}

TEST(ACMJitterEQNetwork, ReportedWaitingTimesMatchTheSimulator) {
  const std::vector<int16_t> signal = SpeechWithNoise(62, 101);
  testbed::RtpAudioSender sender(testbed::SenderConfig{}, testbed::PcmuEncoder());
  const std::vector<testbed::SentPacket> packets = sender.Send(signal);
  testbed::NetworkModel model(10, kRate, 0, {testbed::NetworkConditions{0, 20, 60}});
  const std::vector<testbed::Arrival> arrivals = model.Transmit(packets);

  DecodeLog log;
  for (size_t k = 0; k < packets.size(); ++k) {
    // Packets with identical bytes would share one entry, and the later index would win. The
    // waiting times rely on payloads that differ.
    log.packetOfPayload[packets[k].payload] = static_cast<int>(k);
  }
  std::vector<int64_t> arrivalUs(packets.size(), -1);
  for (const testbed::Arrival& arrival : arrivals) arrivalUs[arrival.packet] = arrival.timeUs;
  auto glue = ReadyGlue();
  JitterEqCodecDef pcmu = testbed::TestCodecDef(kJitterEqPCMU, 0, kRate, LoggingPcmuDecode, &log);
  ASSERT_EQ(glue->AddCodec(&pcmu, true), 0);

  int seconds = 0;
  int within = 0;
  int worst = 0;
  size_t counted = 0;
  testbed::VirtualTimeReceiver::Run(
      packets, arrivals, 6000,
      [&](const testbed::SentPacket& packet, const testbed::Arrival&) { Deliver(*glue, packet); },
      [&](int block, int64_t) {
        log.block = block;
        AudioFrame frame;
        ASSERT_EQ(glue->RecOut(frame), 0);
        // Compares once per simulated second, after blocks 99, 199 and so on.
        if ((block + 1) % 100 != 0) return;
        NetworkStatisticsReport report;
        ASSERT_EQ(glue->NetworkStatistics(&report), 0);
        std::vector<double> waits;
        // `counted` lives outside the callback, so each pass takes the decodes since the previous
        // report. The comparison relies on NetworkStatistics covering the same span.
        for (; counted < log.decoded.size(); ++counted) {
          const auto [packet, decodedIn] = log.decoded[counted];
          // Block n is played at n times 10000 microseconds. A packet that arrived at 35000 and
          // was decoded in block 5 waited 15 ms.
          waits.push_back((decodedIn * 10000.0 - static_cast<double>(arrivalUs[packet])) / 1000.0);
        }
        const WaitStatistics truth = Summarise(waits);
        const int error = std::max({std::abs(truth.mean - report.meanWaitMs),
                                    std::abs(truth.median - report.medianWaitMs),
                                    std::abs(truth.minimum - report.minWaitMs),
                                    std::abs(truth.maximum - report.maxWaitMs)});
        worst = std::max(worst, error);
        // One block of tolerance; the largest error of the four figures decides for the whole
        // second.
        within += error <= 10;
        ++seconds;
        if (seconds == 30) {
          std::printf(
              "waiting times at 30 s: reported mean %d, median %d, min %d, max %d ms; "
              "simulator %d, %d, %d, %d ms\n",
              report.meanWaitMs, report.medianWaitMs, report.minWaitMs, report.maxWaitMs,
              truth.mean, truth.median, truth.minimum, truth.maximum);
        }
      });
  std::printf("waiting times: %d of %d seconds within a block of the simulator, worst %d ms\n",
              within, seconds, worst);
  EXPECT_EQ(within, seconds);
}

TEST(ACMJitterEQNetwork, ComfortNoiseIsTypedAsComfortNoise) {
  // A second of tone, then three seconds of background noise sent as SID packets.
  std::vector<int16_t> signal = test::Sine(300, kRate, kRate, 6000);
  const std::vector<int16_t> noise = test::WhiteNoise(3 * kRate, -40, 5);
  signal.insert(signal.end(), noise.begin(), noise.end());
  // One flag for each 10 ms of the four seconds. The pause begins at flag 100, where the tone ends
  // and the noise starts.
  std::vector<bool> pause(400, false);
  std::fill(pause.begin() + 100, pause.end(), true);
  testbed::RtpAudioSender sender(testbed::SenderConfig{}, testbed::PcmuEncoder());
  sender.EnableComfortNoise(100);
  const std::vector<testbed::SentPacket> packets = sender.Send(signal, pause);
  testbed::NetworkModel model(11, kRate, 0, {testbed::NetworkConditions{0, 30}});
  const std::vector<testbed::Arrival> arrivals = model.Transmit(packets);

  auto glue = ReadyGlue();
  // Keeps both wrappers alive for the whole run, as their registered decoders are used in every
  // block that decodes a packet.
  std::vector<std::unique_ptr<ACMGenericCodec>> wrappers;
  for (int index : {0, 10}) {
    CodecParams params;
    ASSERT_EQ(ACMCodecDB::Codec(index, params.codecInst), 0);
    wrappers.emplace_back(ACMCodecDB::CreateCodecInstance(params.codecInst));
    wrappers.back()->SetJitterEqDecodeLock(glue->DecodeLock());
    ASSERT_EQ(wrappers.back()->InitDecoder(params, false), 0);
    ASSERT_EQ(wrappers.back()->RegisterInJitterEq(glue.get(), params.codecInst), 0);
  }
  int noiseBlocks = 0;
  int typedNoise = 0;
  std::vector<int16_t> played;
  testbed::VirtualTimeReceiver::Run(
      packets, arrivals, 400,
      [&](const testbed::SentPacket& packet, const testbed::Arrival&) { Deliver(*glue, packet); },
      [&](int block, int64_t) {
        AudioFrame frame;
        ASSERT_EQ(glue->RecOut(frame), 0);
        if (block < 200) return;  // the middle of the pause on
        ++noiseBlocks;
        // Both the type and the passive voice activity have to be right in the same frame for the
        // block to count.
        typedNoise += frame.speech_type_ == AudioFrame::kCng &&
                      frame.vad_activity_ == AudioFrame::kVadPassive;
        played.insert(played.end(), frame.data_, frame.data_ + kBlock);
      });
  std::printf(
      "comfort noise through the glue: %d of %d blocks typed as noise, %.1f dB played "
      "for %.1f dB sent\n",
      typedNoise, noiseBlocks, test::LevelDb(played), test::LevelDb(noise));
  EXPECT_EQ(typedNoise, noiseBlocks);
  // Comfort noise is generated anew at the receiver, so its level can be compared with the sent
  // noise but its samples cannot.
  EXPECT_NEAR(test::LevelDb(played), test::LevelDb(noise), 3.0);
}

}  // namespace
}  // namespace tessaromedia
