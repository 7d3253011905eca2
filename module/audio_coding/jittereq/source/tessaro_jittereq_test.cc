/*
 * Drives the JitterEq calls as a receiver would and reads the instance's internal state where
 * return values do not tell enough. The interface tests check results, stored error codes and
 * settings; the output tests queue packets and pull 10 ms blocks. Their usual path is a
 * JitterEqTestInstance with a decoder added, a sine payload from L16Packet, Insert to queue it and
 * RecOut to play it. A decoder has to be added before its packets go in. The slave alignment test
 * needs no instance and fills in a signal state by hand.
 */
#include "module/audio_coding/jittereq/source/tessaro_jittereq.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "module/audio_codecs/amr/AmrInterface.h"
#include "module/audio_coding/jittereq/source/jittereq_error_codes.h"
#include "module/audio_coding/jittereq/source/jittereq_instance.h"
#include "module/audio_coding/jittereq/source/recout.h"
#include "module/audio_coding/jittereq/test/JitterEqTestDecoders.h"
#include "module/audio_coding/jittereq/test/JitterEqTestInstance.h"

namespace tessaromedia {
namespace {

using testbed::JitterEqTestInstance;
using testbed::LinearPcmDecode;
using testbed::LinearPcmEncode;
using testbed::TestCodecDef;

constexpr int kL16 = kJitterEqPCM16B;
constexpr uint8_t kL16Type = 96;

// Writes two bytes per sample. `offset` is the position of the first sample in one running sine,
// so packets of 160 samples at offsets 0, 160 and 320 join without a phase jump. The amplitude
// must fit int16_t, or the cast would not hold the value.
std::vector<uint8_t> L16Packet(int samples, double amplitude, int offset) {
  std::vector<int16_t> pcm(samples);
  for (int i = 0; i < samples; ++i) {
    pcm[i] = static_cast<int16_t>(amplitude * std::sin(0.07 * (offset + i)));
  }
  std::vector<uint8_t> bytes(2 * samples);
  LinearPcmEncode(pcm.data(), samples, bytes.data());
  return bytes;
}

// Negative and positive codes find the same kind of text, since the sign is ignored. Code 1000 has
// no text, so the call answers −1 but still writes "UNKNOWN_ERROR" into the buffer.
TEST(JitterEqInterface, ErrorNamesAsTheirTable) {
  struct Case {
    int code;
    int length;
    const char* text;
    int result;
  };
  const Case cases[] = {
      {-3002, 40, "RECIN_UNKNOWNPAYLOAD", 0},
      {4003, 40, "PBUFFER_INSERT_ERROR1", 0},
      {6500, 40, "iSAC ERROR", 0},
      {5004, 40, "CODEC_DB_NOT_EXIST", 0},
      {-1006, 40, "ILLEGAL_MASTER_SLAVE_SWITCH", 0},
      {1000, 40, "UNKNOWN_ERROR", -1},
      {7002, 40, "RED_SPLIT_ERROR", 0},
      {5001, 10, "CODEC_DB_F", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    char buffer[41];
    std::memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(TessaroJitterEQ_GetErrorName(c.code, buffer, c.length), c.result);
    EXPECT_EQ(std::string(buffer, std::strlen(c.text)), c.text);
    // A text that fills the whole length gets no terminator: "CODEC_DB_F" takes all 10 characters
    // of the last case. That is why the comparison above builds its string from an explicit length
    // instead of relying on a NUL.
    if (c.length > static_cast<int>(std::strlen(c.text))) {
      EXPECT_EQ(buffer[std::strlen(c.text)], 0);
    }
  }
  char buffer[4];
  EXPECT_EQ(TessaroJitterEQ_GetErrorName(1, nullptr, 4), -1);
  EXPECT_EQ(TessaroJitterEQ_GetErrorName(1, buffer, 0), -1);
}

// Slots grow with the network type: the two narrowband kinds give 30 * 8 = 240 slots for type 3,
// and PCMU gives 30 * 20 = 600 for type 4. The bytes of the first case come to 2400 * 8 = 19200.
TEST(JitterEqInterface, RecommendedBufferFollowsKindsAndNetwork) {
  JitterEqTestInstance jitter;
  int slots = 0;
  int bytes = 0;
  const int32_t pcmuAndIlbc[] = {kJitterEqPCMU, kJitterEqILBC};
  ASSERT_EQ(
      TessaroJitterEQ_GetRecommendedBufferSize(jitter.get(), pcmuAndIlbc, 2, 3, &slots, &bytes), 0);
  EXPECT_EQ(slots, 240);
  EXPECT_EQ(bytes, (1680 + 30 * 24) * 8);
  const int32_t silk16[] = {kJitterEqSILK16};
  ASSERT_EQ(TessaroJitterEQ_GetRecommendedBufferSize(jitter.get(), silk16, 1, 0, &slots, &bytes),
            0);
  EXPECT_EQ(slots, 10);
  EXPECT_EQ(bytes, 20240);
  // Network types run from 0 to 4, so 5 is the first one refused.
  EXPECT_EQ(TessaroJitterEQ_GetRecommendedBufferSize(jitter.get(), silk16, 1, 5, &slots, &bytes),
            -1);
  EXPECT_EQ(jitter.ErrorCode(), FAULTY_NETWORK_TYPE);
  const int32_t unknown[] = {kJitterEqPCMU, 43};
  EXPECT_EQ(TessaroJitterEQ_GetRecommendedBufferSize(jitter.get(), unknown, 2, 4, &slots, &bytes),
            -1);
  EXPECT_EQ(jitter.ErrorCode(), CODEC_DB_UNKNOWN_CODEC);
  // The slot count is filled in although the call failed on the second kind: it holds what the
  // known kind asks for. A caller must therefore look at the result before using it.
  EXPECT_EQ(slots, 30 * 20);
}

// Each limit is tested from both sides: 1000 ms and mode 3 are still accepted, 1001 and 4 are not.
// A failed call leaves its own error code behind, so the code is read directly after each refusal.
TEST(JitterEqInterface, SettingsRefuseValuesOutOfRange) {
  JitterEqTestInstance jitter;
  EXPECT_EQ(TessaroJitterEQ_SetExtraDelay(jitter.get(), 1000), 0);
  EXPECT_EQ(TessaroJitterEQ_SetExtraDelay(jitter.get(), 1001), -1);
  EXPECT_EQ(jitter.ErrorCode(), FAULTY_DELAYVALUE);
  EXPECT_EQ(TessaroJitterEQ_SetPlayoutMode(jitter.get(), 3), 0);
  EXPECT_EQ(TessaroJitterEQ_SetPlayoutMode(jitter.get(), 4), -1);
  EXPECT_EQ(jitter.ErrorCode(), FAULTY_PLAYOUTMODE);
  EXPECT_EQ(TessaroJitterEQ_Init(jitter.get(), 12000), -1);
  EXPECT_EQ(jitter.ErrorCode(), CODEC_DB_UNSUPPORTED_FS);
  int bgn = -1;
  ASSERT_EQ(TessaroJitterEQ_Init(jitter.get(), 16000), 0);
  ASSERT_EQ(TessaroJitterEQ_SetBGNMode(jitter.get(), 2), 0);
  ASSERT_EQ(TessaroJitterEQ_GetBGNMode(jitter.get(), &bgn), 0);
  EXPECT_EQ(bgn, 2);
  EXPECT_EQ(TessaroJitterEQ_GetErrorCode(nullptr), -1);
  EXPECT_EQ(TessaroJitterEQ_AssignBuffer(jitter.get(), 601, nullptr, 4000), -1);
  EXPECT_EQ(jitter.ErrorCode(), PBUFFER_INIT_ERROR);
}

// The first call makes this instance the master, and later calls cannot turn it into a slave.
TEST(JitterEqInterface, StereoRolesAreFixedByTheFirstCall) {
  JitterEqTestInstance jitter;
  JitterEqMasterSlaveInfo info{};
  int16_t out[320];
  int16_t length = 0;
  ASSERT_EQ(TessaroJitterEQ_RecOutMasterSlave(jitter.get(), out, &length, &info, 1), 0);
  EXPECT_EQ(info.role, 1);
  // Marker values show that a refused call leaves both the samples and the length as they were, so
  // a caller must not play `out` after this error.
  for (int16_t& sample : out) sample = 1234;
  length = 99;
  EXPECT_EQ(TessaroJitterEQ_RecOutMasterSlave(jitter.get(), out, &length, &info, 0), -1);
  EXPECT_EQ(jitter.ErrorCode(), -ILLEGAL_MASTER_SLAVE_SWITCH);
  EXPECT_EQ(out[0], 1234);
  EXPECT_EQ(length, 99);
  // The shared record is required even when the role matches the first call.
  EXPECT_EQ(TessaroJitterEQ_RecOutMasterSlave(jitter.get(), out, &length, nullptr, 1), -1);
  EXPECT_EQ(jitter.ErrorCode(), -JITTEREQ_INTERNAL_FAULT);
}

// Ten packets of 20 ms go in, one before every second block, so input and output keep the same
// pace over 200 ms.
TEST(JitterEqInterface, StatisticsAndWaitingTimesRestartWhenRead) {
  JitterEqTestInstance jitter(8000, {kL16});
  ASSERT_EQ(jitter.Add(TestCodecDef(kL16, kL16Type, 8000, LinearPcmDecode)), 0);
  std::vector<int16_t> block;
  for (int k = 0; k < 20; ++k) {
    if (k % 2 == 0) {
      ASSERT_EQ(jitter.Insert(kL16Type, static_cast<uint16_t>(k / 2), 160u * (k / 2), 1,
                              L16Packet(160, 3000, 80 * k)),
                0);
    }
    ASSERT_EQ(jitter.RecOut(block), 0);
  }
  JitterEqNetworkStats stats{};
  ASSERT_EQ(TessaroJitterEQ_getNetworkStatistics(jitter.get(), &stats), 0);
  EXPECT_GT(stats.preemptiveRate + stats.expandRate + stats.bufferSizeMs, 0);
  // No block is pulled between the two reads, so the rates have nothing to count and must be 0.
  // The buffer size is left out because it is a level, not a count since the last read.
  ASSERT_EQ(TessaroJitterEQ_getNetworkStatistics(jitter.get(), &stats), 0);
  EXPECT_EQ(stats.lossRate, 0);
  EXPECT_EQ(stats.discardRate, 0);
  EXPECT_EQ(stats.expandRate, 0);
  EXPECT_EQ(stats.preemptiveRate, 0);
  EXPECT_EQ(stats.accelerateRate, 0);

  int32_t times[100];
  // A packet's waiting time is stored when it leaves the buffer, so those still queued are
  // subtracted from the ten inserted.
  const int played = 10 - jitter.get()->control.buffer.packetCount;
  EXPECT_EQ(TessaroJitterEQ_GetRawFrameWaitingTimes(jitter.get(), 100, times), played);
  // Waiting time advances with the output calls, which makes it a multiple of 10 ms.
  EXPECT_EQ(times[0] % 10, 0);
  EXPECT_EQ(TessaroJitterEQ_GetRawFrameWaitingTimes(jitter.get(), 100, times), 0);
}

// Twenty good packets first bring playout into a steady state. Then one undecodable packet must
// cost exactly one failed call, and the packet after it must play normally.
TEST(JitterEqOutputCycle, DecodingErrorIsFilledWithNoiseAndReported) {
  JitterEqTestInstance jitter(8000, {kL16});
  JitterEqCodecDef def = TestCodecDef(kL16, kL16Type, 8000, LinearPcmDecode);
  def.errorCode = testbed::FailingDecoderErrorCode;
  ASSERT_EQ(jitter.Add(def), 0);
  std::vector<int16_t> block;
  uint16_t sequence = 0;
  uint32_t timestamp = 0;
  for (int k = 0; k < 40; ++k) {
    if (k % 2 == 0) {
      ASSERT_EQ(jitter.Insert(kL16Type, sequence++, timestamp, 1, L16Packet(160, 300, 80 * k)), 0);
      timestamp += 160;
    }
    ASSERT_EQ(jitter.RecOut(block), 0);
  }
  JitterEqSignalState& s = jitter.get()->signal;
  // An odd length cannot be decoded.
  std::vector<uint8_t> broken = L16Packet(160, 300, 0);
  // The payload grows from 320 to 321 bytes. Insert still accepts it; the error appears only when
  // the packet is decoded.
  broken.push_back(0);
  ASSERT_EQ(jitter.Insert(kL16Type, sequence++, timestamp, 1, broken), 0);
  int failures = 0;
  // Audio decoded earlier may play first, so the failing call is searched for within four blocks.
  // Even that call delivers 80 samples.
  for (int k = 0; k < 4 && failures == 0; ++k) {
    const uint32_t before = s.decodedUpTo;
    const int result = jitter.RecOut(block);
    ASSERT_EQ(block.size(), 80u);
    if (result != 0) {
      ++failures;
      EXPECT_EQ(jitter.ErrorCode(), testbed::kFailingDecoderError);
      EXPECT_EQ(s.mode, kModeNoiseFill);
      // The timestamp moves on by the full 160 samples of the lost packet, so the next packet
      // follows on without a gap.
      EXPECT_EQ(s.decodedUpTo - before, 160u);
      int type = -1;
      ASSERT_EQ(TessaroJitterEQ_GetSpeechOutputType(jitter.get(), &type), 0);
      EXPECT_EQ(type, 1);
    }
  }
  EXPECT_EQ(failures, 1);
  timestamp += 160;
  ASSERT_EQ(jitter.Insert(kL16Type, sequence++, timestamp, 1, L16Packet(160, 300, 0)), 0);
  EXPECT_EQ(jitter.RecOut(block), 0);
}

// A voice activity detector that records the block lengths it judges and answers "no speech".
struct RecordingVad {
  std::vector<int> lengths;
  int inits = 0;
};
int16_t VadInit(void* vad) {
  static_cast<RecordingVad*>(vad)->inits++;
  return 0;
}
int16_t VadSetMode(void*, int) { return 0; }
// Returns 0 for every block and ignores the samples; only the length is kept.
int16_t VadProcess(void* vad, int16_t, const int16_t*, int16_t length) {
  static_cast<RecordingVad*>(vad)->lengths.push_back(length);
  return 0;
}

// One RecOut decodes the whole packet although it returns just 10 ms, so the detector sees all of
// it at once: 30 ms at 8000 Hz is one call with 240 samples, not three with 80. At 32000 Hz it is
// not called at all.
TEST(JitterEqOutputCycle, VoiceActivityIsJudgedInTheLongestWholeFrames) {
  struct Case {
    int rate;
    int packetMs;
    std::vector<int> lengths;
  };
  const Case cases[] = {
      {8000, 30, {240}}, {8000, 20, {160}}, {8000, 10, {80}}, {16000, 30, {480}}, {32000, 20, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.packetMs << " ms");
    const int kind = c.rate == 8000    ? kL16
                     : c.rate == 16000 ? kJitterEqPCM16B_WB
                                       : kJitterEqPCM16B_SWB32;
    JitterEqTestInstance jitter(static_cast<uint16_t>(c.rate), {kind});
    ASSERT_EQ(jitter.Add(TestCodecDef(kind, kL16Type, c.rate, LinearPcmDecode)), 0);
    RecordingVad vad;
    ASSERT_EQ(TessaroJitterEQ_setVADinstance(jitter.get(), &vad, VadInit, VadSetMode, VadProcess),
              0);
    const int samples = c.packetMs * c.rate / 1000;
    ASSERT_EQ(jitter.Insert(kL16Type, 1, 0, 1, L16Packet(samples, 1000, 0)), 0);
    std::vector<int16_t> block;
    ASSERT_EQ(jitter.RecOut(block), 0);
    EXPECT_EQ(vad.lengths, c.lengths);
  }
}

TEST(JitterEqOutputCycle, VoiceActivityDetectorRestartsThreeThousandBlocksAfterCodecNoise) {
  JitterEqTestInstance jitter(8000, {kL16});
  ASSERT_EQ(jitter.Add(TestCodecDef(kL16, kL16Type, 8000, testbed::CodecNoiseDecode)), 0);
  RecordingVad vad;
  ASSERT_EQ(TessaroJitterEQ_setVADinstance(jitter.get(), &vad, VadInit, VadSetMode, VadProcess), 0);
  ASSERT_EQ(vad.inits, 1);
  ASSERT_EQ(jitter.Insert(kL16Type, 1, 0, 1, std::vector<uint8_t>(320, 0)), 0);
  std::vector<int16_t> block;
  int blocks = 0;
  // The bound of 4000 ends the loop if the restart never comes, so the expectations below fail
  // instead of the test hanging.
  while (vad.inits < 3 && blocks < 4000) {
    jitter.RecOut(block);
    ++blocks;
    ASSERT_EQ(block.size(), 80u);
  }
  // The codec's noise switches the detector off in the first block (whose codec start initialises
  // it once more); 3000 blocks later it starts again.
  EXPECT_EQ(vad.inits, 3);
  EXPECT_EQ(blocks, 3001);
}

// A slave whose position differs from the master's is moved by the difference in timestamps. Here
// it plays 1000 − 100 = 900 and the master 1000 − 60 = 940, so it skips 40 samples and has 60
// left.
TEST(JitterEqOutputCycle, SlaveMovesToWhereItsMasterPlays) {
  auto s = std::make_unique<JitterEqSignalState>();
  ASSERT_EQ(JitterEqSignal_Init(*s, 8000), 0);
  JitterEqMasterSlaveInfo info{};
  info.role = 2;
  s->msInfo = &info;
  s->codec.decode = LinearPcmDecode;
  s->decodedUpTo = 1000;
  s->currentPosition = s->endIndex - 100;  // plays timestamp 900
  info.masterTimestamp = 1000;
  info.masterSamplesLeft = 60;  // the master plays 940
  JitterEqSignal_AlignSlave(*s);
  EXPECT_EQ(s->currentPosition, s->endIndex - 60);
}

// The decoder is given the room left in the buffer and must refuse before writing past it. The
// failure then takes the noise-fill path and still yields a full block.
TEST(JitterEqOutputCycle, PayloadTooLargeForTheDecodeBufferIsRefusedByTheDecoder) {
  TessaroAmrDecInst* amr = nullptr;
  ASSERT_EQ(TessaroAmr_CreateDec(&amr), 0);
  JitterEqTestInstance jitter(8000, {kJitterEqAMR});
  ASSERT_EQ(jitter.Add(TestCodecDef(
                kJitterEqAMR, 105, 8000,
                [](void* state, const uint8_t* payload, int16_t bytes, int16_t* decoded,
                   int16_t room, int16_t* speechType) -> int16_t {
                  *speechType = 1;
                  // The lambda captures nothing, so that it converts to a plain function pointer;
                  // the decoder reaches it through `state`.
                  return TessaroAmr_Decode(static_cast<TessaroAmrDecInst*>(state), payload, bytes,
                                           decoded, room, speechType);
                },
                amr)),
            0);
  // A CMR byte and 300 SID entries: 48000 samples announced, far beyond the decode buffer.
  constexpr int kEntries = 300;
  std::vector<uint8_t> payload = {0xF0};
  // Each entry but the last sets the top bit to say that another follows. With 160 samples per
  // entry, 300 entries make the 48000, and at 5 bytes each their data takes 1500 bytes.
  for (int k = 0; k < kEntries; ++k) payload.push_back((k + 1 < kEntries ? 0x80 : 0) | (8 << 3));
  payload.insert(payload.end(), kEntries * 5, 0x5A);
  ASSERT_EQ(jitter.Insert(105, 1, 0, 1, payload), 0);
  std::vector<int16_t> block;
  EXPECT_EQ(jitter.RecOut(block), -1);
  EXPECT_EQ(jitter.ErrorCode(), RECOUT_ERROR_DECODING);
  EXPECT_EQ(block.size(), 80u);
  EXPECT_EQ(jitter.get()->signal.mode, kModeNoiseFill);
  TessaroAmr_FreeDec(amr);
}

// Removal clears the decode pointer at once, so the removed decoder cannot be called again, even
// though half of its 20 ms packet is still unplayed.
TEST(JitterEqOutputCycle, RemovingTheDecoderInUseStartsTheNextPacketAfresh) {
  JitterEqTestInstance jitter(8000, {kL16});
  ASSERT_EQ(jitter.Add(TestCodecDef(kL16, kL16Type, 8000, LinearPcmDecode)), 0);
  std::vector<int16_t> block;
  ASSERT_EQ(jitter.Insert(kL16Type, 1, 0, 1, L16Packet(160, 1000, 0)), 0);
  ASSERT_EQ(jitter.RecOut(block), 0);
  ASSERT_EQ(TessaroJitterEQ_CodecDB_Remove(jitter.get(), kL16), 0);
  EXPECT_EQ(jitter.get()->signal.codec.decode, nullptr);
  // The result is left unchecked, as only the state after the next block matters here: no codec is
  // current any more.
  jitter.RecOut(block);
  EXPECT_EQ(jitter.get()->control.currentCodec, -1);
  EXPECT_EQ(TessaroJitterEQ_CodecDB_Remove(jitter.get(), kL16), -1);
  EXPECT_EQ(jitter.ErrorCode(), CODEC_DB_NOT_EXIST4);
}

}  // namespace
}  // namespace tessaromedia
