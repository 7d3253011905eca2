/*
 * Pushes hand-made RTP payloads into a jitter buffer instance and checks what the control half
 * holds afterwards: stored frames, timestamps, SSRC, telephone events and error codes. The tests
 * that insert packets build an instance, register codecs with Add, call Insert, and then look
 * straight into control.buffer or control.dtmf. Codecs have to be registered first, since Insert
 * refuses a payload type that it does not know. The redundancy split is also tested by calling
 * JitterEqControl_RedSplit directly with malformed payloads. No state passes from one test to
 * another.
 */
#include <gtest/gtest.h>

#include <vector>

#include "module/audio_coding/jittereq/source/jittereq_error_codes.h"
#include "module/audio_coding/jittereq/source/jittereq_instance.h"
#include "module/audio_coding/jittereq/test/JitterEqTestDecoders.h"
#include "module/audio_coding/jittereq/test/JitterEqTestInstance.h"

namespace tessaromedia {
namespace {

using testbed::JitterEqTestInstance;
using testbed::LinearPcmDecode;
using testbed::TestCodecDef;

// The defaulted equality lets whole vectors of frames be compared in one expectation, so a wrong
// count, length, timestamp or order fails alike.
struct Stored {
  int lengthBytes;
  uint32_t timestamp;
  bool operator==(const Stored&) const = default;
};

// Lists the occupied slots in slot order, not in timestamp order; a payload type of -1 marks an
// empty slot. The expected lists therefore also fix that the parts of a split packet go into
// ascending slots.
std::vector<Stored> StoredFrames(JitterEqInstance* instance) {
  const JitterEqPacketBuffer& buffer = instance->control.buffer;
  std::vector<Stored> frames;
  for (int slot = 0; slot < buffer.slotCount; ++slot) {
    if (buffer.payloadTypes[slot] != -1) {
      frames.push_back({buffer.lengthsBytes[slot], buffer.timestamps[slot]});
    }
  }
  return frames;
}

TEST(JitterEqRecIn, SplitsPayloadsByTheCodecsRule) {
  struct Case {
    const char* what;
    int kind;
    int payloadType;
    int rate;
    int lengthBytes;
    int expectedResult;
    std::vector<Stored> frames;
  };
  const uint32_t t = 5000;
  // The byte counts drive the split. PCMU has one byte per sample, so 480 bytes become two frames
  // of 240 and the second timestamp is t + 240. Linear audio has two bytes per sample, so half of
  // 1920 bytes advances the timestamp by only 480. For iLBC, 76 is 2 × 38 and 100 is 2 × 50, while
  // 40 is a multiple of neither and is refused.
  const Case cases[] = {
      {"PCMU 60 ms", kJitterEqPCMU, 0, 8000, 480, 0, {{240, t}, {240, t + 240}}},
      {"PCMU 20 ms", kJitterEqPCMU, 0, 8000, 160, 0, {{160, t}}},
      {"G.729 two frames and a dropped remainder",
       kJitterEqG729,
       18,
       8000,
       22,
       0,
       {{10, t}, {10, t + 80}}},
      {"G.729 two frames and a 5-byte third",
       kJitterEqG729,
       18,
       8000,
       25,
       0,
       {{10, t}, {10, t + 80}, {5, t + 160}}},
      {"iLBC 20 ms frames", kJitterEqILBC, 97, 8000, 76, 0, {{38, t}, {38, t + 160}}},
      {"iLBC 30 ms frames", kJitterEqILBC, 97, 8000, 100, 0, {{50, t}, {50, t + 240}}},
      {"iLBC of no frame size", kJitterEqILBC, 97, 8000, 40, -1, {}},
      {"linear 16 kHz 60 ms", kJitterEqPCM16B_WB, 100, 16000, 1920, 0, {{960, t}, {960, t + 480}}},
      {"linear 32 kHz 20 ms", kJitterEqPCM16B_SWB32, 101, 32000, 1280, 0, {{1280, t}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new instance for each case keeps frames of the previous case out of StoredFrames.
    JitterEqTestInstance jitter(8000, {1, 5, 9, 10, 21});
    ASSERT_EQ(jitter.Add(TestCodecDef(c.kind, c.payloadType, c.rate, LinearPcmDecode)), 0);
    const std::vector<uint8_t> payload(c.lengthBytes, 0x11);
    EXPECT_EQ(jitter.Insert(c.payloadType, 1, t, 0x1234, payload), c.expectedResult);
    if (c.expectedResult != 0) {
      EXPECT_EQ(jitter.ErrorCode(), AMBIGUOUS_ILBC_FRAME_SIZE);
    }
    // Checked after a refusal too: the empty list shows that a rejected payload leaves nothing in
    // the buffer.
    EXPECT_EQ(StoredFrames(jitter.get()), c.frames);
  }
}

TEST(JitterEqRecIn, UnknownPayloadTypeIsRefused) {
  JitterEqTestInstance jitter;
  ASSERT_EQ(jitter.Add(TestCodecDef(kJitterEqPCMU, 0, 8000, LinearPcmDecode)), 0);
  // Only payload type 0 is registered, so 96 has no codec to map to.
  EXPECT_EQ(jitter.Insert(96, 1, 0, 1, std::vector<uint8_t>(160)), -1);
  EXPECT_EQ(jitter.ErrorCode(), CODEC_DB_NOT_EXIST3);
}

TEST(JitterEqRecIn, NewSsrcFlushesAndResynchronisesWithTheSamePayloadType) {
  JitterEqTestInstance jitter;
  ASSERT_EQ(jitter.Add(TestCodecDef(kJitterEqPCMU, 0, 8000, LinearPcmDecode)), 0);
  const std::vector<uint8_t> payload(160, 0);
  ASSERT_EQ(jitter.Insert(0, 1, 1000, 0xAAAA, payload), 0);
  ASSERT_EQ(jitter.Insert(0, 2, 1160, 0xAAAA, payload), 0);
  JitterEqControlState& control = jitter.get()->control;
  // Cleared by hand, so that the 1 expected below can only come from the packet with the new SSRC.
  control.resync = 0;
  EXPECT_EQ(control.buffer.packetCount, 2);
  // Both old packets must go and the new one must stay, hence a count of 1 rather than 3 or 0. The
  // payload type is unchanged, so the SSRC alone has to trigger the flush.
  ASSERT_EQ(jitter.Insert(0, 900, 777000, 0xBBBB, payload), 0);
  EXPECT_EQ(control.buffer.packetCount, 1);
  EXPECT_EQ(control.resync, 1);
  EXPECT_EQ(control.ssrc, 0xBBBBu);
  EXPECT_EQ(control.currentTimestamp, 777000u);
}

TEST(JitterEqRecIn, RedundantPayloadsSplitIntoPrimaryAndOneCopy) {
  JitterEqTestInstance jitter;
  ASSERT_EQ(jitter.Add(TestCodecDef(kJitterEqPCMU, 0, 8000, LinearPcmDecode)), 0);
  ASSERT_EQ(jitter.Add(TestCodecDef(kJitterEqRED, 127, 8000, nullptr)), 0);
  // One redundant PCMU block of 160 bytes, 160 samples older, then a 160-byte primary.
  std::vector<uint8_t> red = {0x80, 160 >> 6, static_cast<uint8_t>((160 & 0x3F) << 2), 160, 0x00};
  // The redundant data comes before the primary data, in the order of their headers. In the header
  // the 14-bit offset 160 is spread as 160 >> 6 = 2 and 32 << 2 = 128.
  red.insert(red.end(), 160, 0x22);
  red.insert(red.end(), 160, 0x33);
  ASSERT_EQ(jitter.Insert(127, 10, 3200, 1, red), 0);
  const JitterEqPacketBuffer& buffer = jitter.get()->control.buffer;
  ASSERT_EQ(buffer.packetCount, 2);
  // The primary takes slot 0 although it is last in the payload. The redundant copy gets 3200 -
  // 160 = 3040 and a redundancy counter of 1.
  EXPECT_EQ(buffer.timestamps[0], 3200u);
  EXPECT_EQ(buffer.redundancyCounters[0], 0);
  EXPECT_EQ(buffer.timestamps[1], 3040u);
  EXPECT_EQ(buffer.redundancyCounters[1], 1);
  // Locations count 16-bit units, so they are doubled to index the memory as bytes.
  const uint8_t* area = reinterpret_cast<const uint8_t*>(buffer.memoryStart);
  EXPECT_EQ(area[2 * buffer.locations[0]], 0x33);
  EXPECT_EQ(area[2 * buffer.locations[1]], 0x22);
}

TEST(JitterEqRecIn, RedSplitChecksEveryBlockAgainstThePayloadEnd) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int expected;
  };
  // A good split returns the number of records, a bad one the negated error code. The fourth case
  // declares a block of 0x3FF = 1023 bytes with only two bytes left, and the last one never
  // reaches a primary header.
  const Case cases[] = {
      {"a lone primary header", {0x00, 1, 2, 3}, 1},
      {"empty", {}, -RED_SPLIT_ERROR2},
      {"a redundant header cut short", {0x80, 0x00, 0x00}, -RED_SPLIT_ERROR2},
      {"a redundant block longer than the payload",
       {0x80, 0x00, 0x03, 0xFF, 0x00, 1, 2},
       -RED_SPLIT_ERROR2},
      {"only follow-bit headers", {0x80, 0, 0, 0, 0x80, 0, 0, 0}, -RED_SPLIT_ERROR2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JitterEqPacketRecord packet{};
    // The record only points at the bytes of the case. For the empty case data() may be null, so
    // the length has to be checked before a byte is read.
    packet.payload = c.bytes.data();
    packet.lengthBytes = static_cast<int16_t>(c.bytes.size());
    JitterEqPacketRecord records[2];
    EXPECT_EQ(JitterEqControl_RedSplit(packet, records), c.expected);
  }
}

TEST(JitterEqRecIn, TelephoneEventsAreStoredOnlyWhilePlayoutIsOn) {
  JitterEqTestInstance jitter;
  ASSERT_EQ(jitter.Add(TestCodecDef(kJitterEqAVT, 106, 8000, nullptr)), 0);
  const std::vector<uint8_t> event = {5, 10, 0x01, 0x40};
  ASSERT_EQ(jitter.Insert(106, 1, 8000, 1, event), 0);
  // With playout off the event is accepted with result 0 but dropped.
  EXPECT_EQ(jitter.get()->control.dtmf.count, 0);
  ASSERT_EQ(TessaroJitterEQ_SetAVTPlayout(jitter.get(), 1), 0);
  ASSERT_EQ(jitter.Insert(106, 2, 8000, 1, event), 0);
  EXPECT_EQ(jitter.get()->control.dtmf.count, 1);
  EXPECT_EQ(jitter.get()->control.buffer.packetCount, 0);
  // Five bytes are not a whole number of four-byte events, so the insert fails.
  EXPECT_EQ(jitter.Insert(106, 3, 8000, 1, {5, 10, 0, 1, 0}), -1);
  EXPECT_EQ(jitter.ErrorCode(), DTMF_INSERT_ERROR);
}

TEST(JitterEqRecIn, WidebandAtHalfClockTimestampsAreDoubledAndReportedBack) {
  JitterEqTestInstance jitter(16000, {kJitterEqG722});
  ASSERT_EQ(jitter.Add(TestCodecDef(kJitterEqG722, 9, 16000, LinearPcmDecode)), 0);
  // 20 ms of G.722: 160 bytes, 320 samples, and an RTP clock of 8 kHz (160 per packet).
  ASSERT_EQ(jitter.Insert(9, 1, 1000, 1, std::vector<uint8_t>(160, 0)), 0);
  ASSERT_EQ(jitter.Insert(9, 2, 1160, 1, std::vector<uint8_t>(160, 0)), 0);
  const JitterEqPacketBuffer& buffer = jitter.get()->control.buffer;
  ASSERT_EQ(buffer.packetCount, 2);
  EXPECT_EQ(buffer.timestamps[0], 1000u);
  EXPECT_EQ(buffer.timestamps[1], 1000u + 320u);
  // The way back halves the distance from the latest packet: 640 samples past 1320 are 320 RTP
  // ticks past 1160, which gives 1480.
  EXPECT_EQ(JitterEqControl_ExternalTimestamp(jitter.get()->control, 1000u + 320u + 640u),
            1160u + 320u);
}

}  // namespace
}  // namespace tessaromedia
