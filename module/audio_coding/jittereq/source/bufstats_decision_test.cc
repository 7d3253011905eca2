/*
 * Drives the playout decision through a table of single-block situations and then through a
 * two-call comfort-noise sequence. Each table case builds a fresh state and input, so no case
 * depends on an earlier one. The filtered level is frozen, so the level in the table is the one
 * compared with the stretching thresholds. For the table's 160-sample packets at 8 kHz and its
 * target of 512, those thresholds are 384 and 640 in Q8 packets.
 */
#include "module/audio_coding/jittereq/source/bufstats_decision.h"

#include <gtest/gtest.h>

#include "module/audio_coding/jittereq/source/jittereq_defines.h"

namespace tessaromedia {
namespace {

struct Case {
  const char* what;
  int16_t filtered;  // Q8 packets; the filter is held still
  // Also Q8 packets: 512 is two packets.
  int16_t target;
  uint32_t holdOff;
  // Negative puts the next packet in the past; without effect when noPacket is set.
  int32_t gap;  // next packet − decoded-up-to
  bool noPacket;
  int16_t previousMode;
  int32_t playoutMode;
  // At 80 samples a block, two expansions cover a gap of 160.
  int32_t consecutiveExpands;
  int16_t cngState;
  bool tone;
  int16_t expected;
};

// prevNotConcealment and noiseOffset stay zero. The adaptive path derives the flag from the
// previous mode, except after an error, so a case controls it through previousMode.
JitterEqDecisionState StateFor(const Case& c) {
  JitterEqDecisionState state{};
  JitterEqArrival_Reset(state.arrival, 10);
  state.arrival.levelFilterFactor = 256;  // keeps the filtered level where the case puts it
  state.arrival.filteredLevel = c.filtered;
  state.arrival.targetLevel = c.target;
  state.arrival.holdOff = c.holdOff;
  state.arrival.packetLength = 160;
  state.cngState = c.cngState;
  return state;
}

TEST(JitterEqBufstatsDecision, FollowsTheBufferLevelAndTheNextPacket) {
  const uint32_t t = 0xFFFFFF00u;  // decisions near the timestamp wrap
  // Several rows share the level 768, which is above 640 and accelerates; a hold-off, a tone, a
  // preceding expansion or playout off each turn it into normal play. 2600 passes 4 × 640 = 2560
  // and so overrides the hold-off. 101 is the first count beyond the limit of 100 expansions.
  const Case cases[] = {
      {"level above high: accelerate", 768, 512, 0, 0, false, kModeNormal, kPlayoutOn, 0, 0, false,
       kDecisionAccelerate},
      {"level below low: pre-emptive expand", 256, 512, 0, 0, false, kModeNormal, kPlayoutOn, 0, 0,
       false, kDecisionPreemptiveExpand},
      {"level between: normal", 512, 512, 0, 0, false, kModeNormal, kPlayoutOn, 0, 0, false,
       kDecisionNormal},
      {"hold-off waits", 768, 512, 4, 0, false, kModeNormal, kPlayoutOn, 0, 0, false,
       kDecisionNormal},
      {"four times high ignores hold-off", 2600, 512, 4, 0, false, kModeNormal, kPlayoutOn, 0, 0,
       false, kDecisionAccelerate},
      {"no stretching during a tone", 768, 512, 0, 0, false, kModeNormal, kPlayoutOn, 0, 0, true,
       kDecisionNormal},
      {"no stretching right after concealment", 768, 512, 0, 0, false, kModeExpand, kPlayoutOn, 0,
       0, false, kDecisionNormal},
      {"a gap after normal play is concealed", 512, 512, 0, 160, false, kModeNormal, kPlayoutOn, 0,
       0, false, kDecisionExpand},
      {"the gap not yet covered: expand on", 512, 512, 0, 160, false, kModeExpand, kPlayoutOn, 1, 0,
       false, kDecisionExpand},
      {"the gap covered: merge", 512, 512, 0, 160, false, kModeExpand, kPlayoutOn, 2, 0, false,
       kDecisionMerge},
      {"a packet from the past: resynchronise", 512, 512, 0, -160, false, kModeNormal, kPlayoutOn,
       0, 0, false, kDecisionResync},
      {"nothing buffered: expand", 512, 512, 0, 0, true, kModeNormal, kPlayoutOn, 0, 0, false,
       kDecisionExpand},
      {"nothing buffered during noise", 512, 512, 0, 0, true, kModeRfc3389Cng, kPlayoutOn, 0, 1,
       false, kDecisionRfc3389CngContinue},
      {"nothing buffered during codec noise", 512, 512, 0, 0, true, kModeCodecInternalCng,
       kPlayoutOn, 0, 2, false, kDecisionCodecCngContinue},
      {"nothing buffered during a tone", 512, 512, 0, 0, true, kModeNormal, kPlayoutOn, 0, 0, true,
       kDecisionDtmf},
      {"101 expansions then a packet: reset", 512, 512, 0, 0, false, kModeExpand, kPlayoutOn, 101,
       0, false, kDecisionNormalWithReset},
      {"after a failed cycle with a packet", 512, 512, 0, 0, false, kModeError, kPlayoutOn, 0, 0,
       false, kDecisionResync},
      {"after a failed cycle without one", 512, 512, 0, 0, true, kModeError, kPlayoutOn, 0, 0,
       false, kDecisionExpand},
      {"playout off, empty", 512, 512, 0, 0, true, kModeNormal, kPlayoutOff, 0, 0, false,
       kDecisionCodecPlc},
      {"fax, empty", 512, 512, 0, 0, true, kModeNormal, kPlayoutFax, 0, 0, false, kDecisionRepeat},
      {"playout off, gap", 512, 512, 0, 160, false, kModeNormal, kPlayoutOff, 0, 0, false,
       kDecisionCodecPlcAdvance},
      {"fax, gap", 512, 512, 0, 160, false, kModeNormal, kPlayoutFax, 0, 0, false,
       kDecisionRepeatAdvance},
      {"playout off, in sequence", 768, 512, 0, 0, false, kModeNormal, kPlayoutOff, 0, 0, false,
       kDecisionNormal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JitterEqDecisionState state = StateFor(c);
    JitterEqDecisionInput in{};
    in.packetLength = 160;
    // Two packets. 320 × 16 = 5120 is over the merge limit, so the gap after normal play expands
    // because a block is no longer than a packet.
    in.level8k = 320;
    in.decodedUpTo = t;
    // The cast turns −160 into 2^32 − 160, and addition modulo 2^32 then yields t − 160.
    in.nextPacket = t + static_cast<uint32_t>(c.gap);
    in.noPacket = c.noPacket;
    in.previousMode = c.previousMode;
    in.playoutMode = c.playoutMode;
    in.blockSamples = 80;
    in.consecutiveExpands = c.consecutiveExpands;
    in.fsMult = 1;
    in.tone = c.tone;
    EXPECT_EQ(TessaroJitterEQ_BufstatsDecision(state, in), c.expected);
  }
}

TEST(JitterEqBufstatsDecision, ComfortNoisePacketIsReachedAfterTheTargetLevel) {
  JitterEqDecisionState state{};
  JitterEqArrival_Reset(state.arrival, 10);
  state.arrival.targetLevel = 256;  // one packet: 160 samples
  state.arrival.packetLength = 160;
  // playoutMode stays zero, which is kPlayoutOn, so the adaptive path runs.
  JitterEqDecisionInput in{};
  in.packetLength = 160;
  in.decodedUpTo = 1000;
  in.nextPacket = 1000 + 8000;  // a second away
  in.cngPacket = true;
  // With noise as the previous mode the block is counted instead of filtered, and the decision may
  // answer "continue" while the packet is still ahead.
  in.previousMode = kModeRfc3389Cng;
  in.blockSamples = 80;
  in.fsMult = 1;
  // The noise offset jumps so that the packet is 160 samples ahead; noise goes on until then.
  EXPECT_EQ(TessaroJitterEQ_BufstatsDecision(state, in), kDecisionRfc3389CngContinue);
  // The excess over the target, 7840, is more than half the target (80), so all of it is added.
  EXPECT_EQ(state.noiseOffset, 8000 - 160);
  // Equals two 80-sample blocks of noise; the decision itself adds only jumps to the offset.
  // Nothing lies ahead now, the excess is −160, no further jump happens and the packet is taken.
  state.noiseOffset += 160;
  EXPECT_EQ(TessaroJitterEQ_BufstatsDecision(state, in), kDecisionRfc3389Cng);
}

}  // namespace
}  // namespace tessaromedia
