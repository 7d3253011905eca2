#include "module/audio_coding/main/source/ACMJitterEQ.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "module/audio_coding/jittereq/source/JitterEqCodecDef.h"
#include "module/audio_coding/jittereq/test/JitterEqTestDecoders.h"
#include "module/audio_coding/main/source/ACMCodecDB.h"
#include "module/audio_coding/main/source/ACMGenericCodec.h"
#include "module/audio_coding/main/source/CodecParams.h"
#include "module/audio_coding/main/source/NetworkStatisticsReport.h"
#include "module/interface/ParsedRtpHeader.h"
#include "system_wrappers/interface/Clock.h"
#include "system_wrappers/test/RecordingTraceCallback.h"

namespace tessaromedia {
namespace {

constexpr int kPcm16b = 8;
constexpr int kPcm16bWideband = 9;
constexpr int kPcm16bSuperWideband = 10;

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
  EXPECT_EQ(glue->Init(), 0);
  EXPECT_EQ(glue->AllocatePacketBuffer(ACMCodecDB::JitterEqCodecKinds(), ACMCodecDB::kNumCodecs),
            0);
  return glue;
}

ParsedRtpHeader Header(uint8_t payloadType, uint16_t sequenceNumber, uint32_t timestamp,
                       uint8_t channels = 1) {
  ParsedRtpHeader header;
  header.payloadType = payloadType;
  header.sequenceNumber = sequenceNumber;
  header.timestamp = timestamp;
  header.ssrc = 0xC0FFEE;
  header.type.Audio.channel = channels;
  return header;
}

// A decoder that keeps every payload it is given and answers one sample per byte.
struct RecordingDecoder {
  std::vector<std::vector<uint8_t>> payloads;
  std::vector<uint32_t> arrivalTimes;
};

int16_t RecordingDecode(void* state, const uint8_t* payload, int16_t bytes, int16_t* decoded,
                        int16_t room, int16_t* speechType) {
  *speechType = 1;
  if (bytes > room) return -1;
  static_cast<RecordingDecoder*>(state)->payloads.emplace_back(payload, payload + bytes);
  for (int i = 0; i < bytes; ++i) decoded[i] = static_cast<int16_t>(payload[i] * 100);
  return bytes;
}

int16_t RecordingBandwidthUpdate(void* state, const uint8_t*, int32_t, uint16_t, uint32_t,
                                 uint32_t arrivalTime) {
  static_cast<RecordingDecoder*>(state)->arrivalTimes.push_back(arrivalTime);
  return 0;
}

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
  EXPECT_EQ(glue.RecOut(frame), -1);
  EXPECT_EQ(traces.CountEndingWith("RecOut: JitterEq is not initialized."), 1);
  const uint8_t payload[160] = {};
  EXPECT_EQ(glue.RecIn(payload, 160, Header(0, 1, 0)), -1);
  EXPECT_EQ(traces.CountEndingWith("RecIn: JitterEq is not initialized."), 1);
  // The mode in use is accepted without asking JitterEq; another one needs it.
  EXPECT_EQ(glue.SetPlayoutMode(0), 0);
  EXPECT_EQ(glue.SetPlayoutMode(7), -1);
  EXPECT_EQ(traces.CountEndingWith("SetPlayoutMode: JitterEq is not initialized."), 1);
  for (int kind : {0, 43}) {
    EXPECT_EQ(glue.RemoveCodec(kind, false), -1);
  }
  EXPECT_EQ(traces.CountEndingWith(
                "RemoveCodec: JitterEq error: could not Remove Codec, codec index out of range"),
            2);
  EXPECT_EQ(glue.AddCodec(nullptr, true), -1);
  EXPECT_EQ(traces.CountEndingWith("ACMJitterEQ::AddCodec: error, codecDef is NULL"), 1);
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
  std::fill(payload.begin() + 160, payload.end(), 2);
  // Without a slave the master takes its half; the second half has nowhere to go.
  EXPECT_EQ(glue->RecIn(payload.data(), 320, Header(110, 1, 0, 2)), -1);
  EXPECT_EQ(traces.CountEndingWith("RecIn: JitterEq is not initialized."), 1);

  ASSERT_EQ(glue->AddSlave(ACMCodecDB::JitterEqCodecKinds(), ACMCodecDB::kNumCodecs), 0);
  EXPECT_EQ(glue->NumSlaves(), 1);
  const JitterEqCodecDef rightDef = RecordingDef(kJitterEqPCMUStereo, 110, right);
  ASSERT_EQ(glue->AddCodec(&rightDef, false), 0);
  glue->SetReceivedStereo(true);
  ASSERT_EQ(glue->RecIn(payload.data(), 320, Header(110, 2, 160, 2)), 0);
  AudioFrame frame;
  ASSERT_EQ(glue->RecOut(frame), 0);
  EXPECT_EQ(frame.num_channels_, 2);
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
  const JitterEqCodecDef wide =
      testbed::TestCodecDef(kPcm16bWideband, 100, 16000, testbed::LinearPcmDecode);
  const JitterEqCodecDef narrow =
      testbed::TestCodecDef(kPcm16b, 100, 8000, testbed::LinearPcmDecode);
  ASSERT_EQ(glue->AddCodec(&wide, true), 0);
  ASSERT_EQ(glue->AddCodec(&narrow, false), 0);
  glue->SetReceivedStereo(true);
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
  def.decode = testbed::LinearPcmDecode;
  def.sampleRate = 32000;
  ASSERT_EQ(glue->AddCodec(&def, true), 0);
  std::vector<uint8_t> payload(1280);
  clock.ms = 1000;
  ASSERT_EQ(glue->RecIn(payload.data(), 1280, Header(101, 1, 0)), 0);
  AudioFrame frame;
  ASSERT_EQ(glue->RecOut(frame), 0);
  EXPECT_EQ(frame.samples_per_channel_, 320);
  EXPECT_EQ(glue->CurrentSampFreqHz(), 32000);
  clock.ms = 1010;
  ASSERT_EQ(glue->RecIn(payload.data(), 1280, Header(101, 2, 640)), 0);
  ASSERT_EQ(decoder.arrivalTimes.size(), 2u);
  EXPECT_EQ(decoder.arrivalTimes[0], 8000u);  // 8 samples per ms before the first block
  EXPECT_EQ(decoder.arrivalTimes[1], 32u * 1010u);
}

TEST(ACMJitterEQ, StatisticsWithoutWaitingTimesReportMinusOne) {
  auto glue = ReadyGlue();
  NetworkStatisticsReport report;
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
    std::vector<uint8_t> payload(320, 0x10);
    AudioFrame frame;
    for (int k = 0; k < 10; ++k) {
      if (k % 2 == 0) {
        ASSERT_EQ(glue->RecIn(payload.data(), 320, Header(96, static_cast<uint16_t>(k), 80 * k)),
                  0);
      }
      ASSERT_EQ(glue->RecOut(frame), 0);
    }
    for (int k = 0; k < 3; ++k) glue->RecOut(frame);  // nothing arrives any more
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
  wrapper->SetJitterEqDecodeLock(glue->DecodeLock());
  ASSERT_EQ(wrapper->InitDecoder(pcmu, false), 0);
  EXPECT_EQ(wrapper->RegisterInJitterEq(glue.get(), pcmu.codecInst), 0);
  // Registered twice: the payload type is taken.
  EXPECT_EQ(wrapper->RegisterInJitterEq(glue.get(), pcmu.codecInst), -1);
  EXPECT_EQ(traces.CountEndingWith("RegisterInJitterEq: error, failed to add codec"), 1);
  EXPECT_EQ(traces.CountEndingWith("ACMJitterEQ::AddCodec: JitterEq, error in adding codec"), 1);

  CodecParams silk;
  ASSERT_EQ(ACMCodecDB::Codec(7, silk.codecInst), 0);
  std::unique_ptr<ACMGenericCodec> uninitialised(ACMCodecDB::CreateCodecInstance(silk.codecInst));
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
  std::vector<uint8_t> huge(70000, 0);
  EXPECT_EQ(glue->RecIn(huge.data(), 40000, Header(96, 1, 0)), -1);
  EXPECT_EQ(glue->RecIn(huge.data(), -2, Header(96, 1, 0)), -1);
  // Two channels: each half must fit.
  ASSERT_EQ(glue->AddSlave(ACMCodecDB::JitterEqCodecKinds(), ACMCodecDB::kNumCodecs), 0);
  ASSERT_EQ(glue->AddCodec(&def, false), 0);
  EXPECT_EQ(glue->RecIn(huge.data(), 65538, Header(96, 2, 0, 2)), -1);
  EXPECT_EQ(traces.CountEndingWith("RecIn: JitterEq, payload length out of range"), 3);
}

}  // namespace
}  // namespace tessaromedia
