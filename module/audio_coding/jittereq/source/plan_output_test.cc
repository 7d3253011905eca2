/*
 * Runs the output planner on a real control half, with packets put in through the instance's
 * insert path and status reports made up by the test. Planner wraps this: Send fills the buffer,
 * Running and Level fix the state the decision depends on, and Plan runs one cycle. The tests then
 * read the action, the header bits and the payload lengths from the message, along with counters
 * of the control state. Running comes before Plan unless a codec start is wanted.
 */
#include "module/audio_coding/jittereq/source/plan_output.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "module/audio_coding/jittereq/source/jittereq_instance.h"
#include "module/audio_coding/jittereq/test/JitterEqTestDecoders.h"
#include "module/audio_coding/jittereq/test/JitterEqTestInstance.h"

namespace tessaromedia {
namespace {

using testbed::JitterEqTestInstance;
using testbed::LinearPcmDecode;
using testbed::TestCodecDef;

constexpr uint32_t kStart = 0xFFFFF000u;  // planning across the timestamp wrap

// A control half with a codec running and packets of `frameBytes` (one per sequence number).
class Planner {
 public:
  // Registers noise as payload type 13 next to the codec under test, so that a test can send noise
  // packets too.
  explicit Planner(int kind = kJitterEqPCMU, int payloadType = 0) : payloadType_(payloadType) {
    EXPECT_EQ(jitter_.Add(TestCodecDef(kind, payloadType, 8000, LinearPcmDecode)), 0);
    EXPECT_EQ(jitter_.Add(TestCodecDef(kJitterEqCNG, 13, 8000, nullptr)), 0);
  }

  // A payload type of −1 stands for the planner's own. The SSRC is always 1, so packets sent here
  // belong to one stream.
  void Send(uint16_t sequenceNumber, uint32_t timestamp, int bytes, int payloadType = -1) {
    EXPECT_EQ(jitter_.Insert(static_cast<uint8_t>(payloadType < 0 ? payloadType_ : payloadType),
                             sequenceNumber, timestamp, 1, std::vector<uint8_t>(bytes, 1)),
              0);
  }

  // As if the codec had started already.
  void Running(int16_t frameLength) {
    // With no resync pending, the search follows the decoded position in the status report and
    // StartCodec is not triggered by it.
    control().resync = 0;
    control().buffer.packetLength = frameLength;
  }

  // Freezes the level filter at `filtered` with `target`, so that the decision is known.
  void Level(int16_t filtered, int16_t target) {
    JitterEqArrivalStats& arrival = control().decision.arrival;
    arrival.levelFilterFactor = 256;
    arrival.filteredLevel = filtered;
    arrival.targetLevel = target;
    arrival.holdOff = 0;
    // The planner prefers this packet length to the buffer's when it fills the decision input.
    arrival.packetLength = 160;
  }

  // A positive `lastFrameLength` replaces the packet length set by Running, so tests with other
  // frame sizes must pass their own.
  int Plan(uint32_t decodedUpTo, uint16_t samplesLeft, uint16_t previousMode = kModeNormal,
           int16_t lastFrameLength = 160) {
    message_->status = {decodedUpTo, samplesLeft, 0, previousMode, lastFrameLength};
    return TessaroJitterEQ_PlanOutput(control(), *message_);
  }

  uint16_t Action() const { return message_->instruction.word & kActionMask; }
  uint16_t Word() const { return message_->instruction.word; }
  // Lengths of the payload blocks written.
  std::vector<int> Payloads() const {
    std::vector<int> lengths;
    // Follows the layout the planner writes: mask off the redundancy bit, skip the length word and
    // the payload rounded up to words, stop at a zero. It depends on the planner closing the list
    // in every cycle.
    for (int at = 0; message_->instruction.payloads[at] != 0;) {
      const int bytes = message_->instruction.payloads[at] & 0x7FFF;
      lengths.push_back(bytes);
      at += 1 + (bytes + 1) / 2;
    }
    return lengths;
  }
  JitterEqControlState& control() { return jitter_.get()->control; }
  const JitterEqInstruction& instruction() const { return message_->instruction; }

 private:
  JitterEqTestInstance jitter_;
  int payloadType_;
  // On the heap because the payload area alone is 17408 words. The same message is reused by later
  // Plan calls.
  std::unique_ptr<JitterEqMessage> message_ = std::make_unique<JitterEqMessage>();
};

TEST(JitterEqPlanOutput, AccelerationUsesWhatIsDecodedOrWhatItMustExtract) {
  struct Case {
    const char* what;
    uint16_t samplesLeft;
    uint16_t expectedAction;
    std::vector<int> expectedPayloads;
    int32_t expectedStretchMemory;
  };
  // With 160-sample packets at 8000 Hz, 240 samples suffice as they are. 120 is under two blocks,
  // so the planner falls back to normal and asks for 160, one packet. 168 asks for one block and
  // gets a whole packet, 328 samples in total.
  const Case cases[] = {
      {"30 ms decoded: accelerate those", 240, kActionAccelerate, {}, 240},
      {"15 ms decoded: normal with up to two blocks more", 120, kActionNormal, {160}, -1},
      {"21 ms decoded: one packet more and accelerate", 168, kActionAccelerate, {160}, 168 + 160},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Planner planner;
    for (uint16_t k = 0; k < 4; ++k) planner.Send(k, kStart + 160 * k, 160);
    planner.Running(160);
    // A value the planner would not store here, so a row with an expected memory proves that it
    // was written.
    planner.control().decision.arrival.timeStretchMemory = -1;
    planner.Level(/*filtered=*/768, /*target=*/512);
    ASSERT_EQ(planner.Plan(kStart, c.samplesLeft), 0);
    EXPECT_EQ(planner.Action(), c.expectedAction);
    EXPECT_EQ(planner.Payloads(), c.expectedPayloads);
    if (c.expectedStretchMemory >= 0) {
      EXPECT_EQ(planner.control().decision.arrival.timeStretchMemory, c.expectedStretchMemory);
      EXPECT_EQ(planner.control().decision.arrival.timeStretchFlag, 1);
    }
  }
}

TEST(JitterEqPlanOutput, TakesTheSecondFrameOfAPacketButNotTheThird) {
  Planner planner(kJitterEqG729, 18);
  planner.Send(7, kStart, 30);  // three 10-byte frames, one sequence number
  planner.Running(80);
  planner.Level(768, 512);
  // With 40 samples left and 80-sample frames, acceleration turns into normal decoding that wants
  // 160. The first frame gives 80, the second reaches 160, and the third stays in the buffer.
  ASSERT_EQ(planner.Plan(kStart, 40, kModeNormal, 80), 0);
  EXPECT_EQ(planner.Payloads(), (std::vector<int>{10, 10}));
  EXPECT_EQ(planner.control().buffer.packetCount, 1);
  // One waiting time is stored per extracted frame, not per packet.
  EXPECT_EQ(planner.control().waitingTimeCount, 2);
}

TEST(JitterEqPlanOutput, DecodedAudioIsPlayedBeforeAnExpansion) {
  Planner planner;
  planner.Running(160);
  // 80 samples are exactly one block, still enough to play. With 40 left the expansion can no
  // longer wait.
  ASSERT_EQ(planner.Plan(kStart, 80), 0);
  EXPECT_EQ(planner.Action(), kActionNormal);
  EXPECT_TRUE(planner.Payloads().empty());
  ASSERT_EQ(planner.Plan(kStart, 40), 0);
  EXPECT_EQ(planner.Action(), kActionExpand);
  // Only the second cycle counts; the postponed expansion of the first left the counter at 0.
  EXPECT_EQ(planner.control().consecutiveExpands, 1);
}

TEST(JitterEqPlanOutput, StaleNoiseUpdatesAreDroppedWhileNoisePlays) {
  Planner planner;
  planner.Running(160);
  planner.control().decision.cngState = 1;
  // The noise packet lies 80 samples behind the decoded position of the plan below, so it must
  // vanish without being played.
  planner.Send(3, kStart + 80, 9, /*payloadType=*/13);
  ASSERT_EQ(planner.Plan(kStart + 160, 0, kModeRfc3389Cng), 0);
  EXPECT_EQ(planner.Action(), kActionRfc3389Cng);
  EXPECT_TRUE(planner.Payloads().empty());
  EXPECT_EQ(planner.control().buffer.packetCount, 0);
}

TEST(JitterEqPlanOutput, NewStreamStartsTheCodecWhateverWasDecided) {
  Planner planner;
  planner.Running(160);
  planner.Send(100, 900000, 160);  // same SSRC: a continuing stream...
  planner.control().resync = 1;    // ...then a new one starts
  // The decoded position has nothing to do with timestamp 900000, and the last mode was an
  // expansion. Neither may keep the new stream from starting.
  ASSERT_EQ(planner.Plan(kStart, 0, kModeExpand), 0);
  EXPECT_EQ(planner.Word() & kInstructionNewCodec, kInstructionNewCodec);
  EXPECT_EQ(planner.Action(), kActionNormal);
  EXPECT_EQ(planner.instruction().codecTimestamp, 900000u);
  EXPECT_EQ(planner.instruction().codec.codecKind, kJitterEqPCMU);
  // Playout restarts at the packet's own timestamp, so there is no gap to skip.
  EXPECT_EQ(planner.instruction().timestampAdvance, 0u);
  EXPECT_EQ(planner.Payloads(), (std::vector<int>{160}));
  EXPECT_EQ(planner.control().resync, 0);
  EXPECT_EQ(planner.control().currentTimestamp, 900000u);
}

TEST(JitterEqPlanOutput, DuplicateOfPlayedAudioIsDiscardedNotReplayed) {
  Planner planner;
  for (uint16_t k = 0; k < 2; ++k) planner.Send(k, kStart + 160 * k, 160);
  planner.Running(160);
  planner.Level(512, 512);
  ASSERT_EQ(planner.Plan(kStart, 0), 0);
  ASSERT_EQ(planner.Payloads(), (std::vector<int>{160}));
  planner.Send(0, kStart, 160);  // the first packet again
  // The decoded position has moved past the first packet, so its copy is 160 samples old and is
  // discarded by the search. The one payload planned is the second packet, which follows on
  // directly and needs no timestamp advance.
  ASSERT_EQ(planner.Plan(kStart + 160, 0), 0);
  EXPECT_EQ(planner.Action(), kActionNormal);
  EXPECT_EQ(planner.Payloads(), (std::vector<int>{160}));
  EXPECT_EQ(planner.instruction().timestampAdvance, 0u);
  EXPECT_EQ(planner.control().buffer.discardedCount, 1);
  EXPECT_EQ(planner.control().buffer.packetCount, 0);
}

}  // namespace
}  // namespace tessaromedia
