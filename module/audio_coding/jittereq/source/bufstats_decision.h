#pragma once

#include <cstdint>

#include "module/audio_coding/jittereq/source/automode.h"

namespace tessaromedia {

// What the next 10 ms shall be; the block planner turns it into an instruction.
enum JitterEqDecision : int16_t {
  kDecisionNormal = 0,
  kDecisionAccelerate = 1,
  kDecisionMerge = 2,
  kDecisionExpand = 3,
  kDecisionResync = 4,
  kDecisionRfc3389Cng = 5,
  kDecisionRfc3389CngContinue = 6,
  kDecisionCodecCngContinue = 7,
  kDecisionPreemptiveExpand = 8,
  kDecisionNormalWithReset = 9,
  kDecisionDtmf = 10,
  kDecisionCodecPlc = 11,
  kDecisionCodecPlcAdvance = 12,
  kDecisionRepeat = 13,
  kDecisionRepeatAdvance = 14,
};

// Playout modes of SetPlayoutMode.
enum JitterEqPlayoutMode : int32_t {
  kPlayoutOn = 0,
  kPlayoutOff = 1,
  kPlayoutFax = 2,
  kPlayoutStreaming = 3,
};

struct JitterEqDecisionState {
  int16_t cngState;            // 0 none, 1 RFC 3389 noise playing, 2 codec-internal noise playing
  int16_t prevNotConcealment;  // 0 when the last block was an expansion
  int32_t noiseOffset;  // samples played as noise or expansion that timestamps have not covered
  JitterEqArrivalStats arrival;
};

// Inputs of one decision; timestamps in RTP units, sample counts at the current rate unless
// named 8k.
struct JitterEqDecisionInput {
  int16_t packetLength;
  int32_t level8k;       // buffered plus decoded-but-unplayed samples, at 8 kHz
  uint32_t decodedUpTo;  // T
  uint32_t nextPacket;   // A
  bool noPacket;
  bool cngPacket;
  int16_t previousMode;  // without flag bits
  int32_t playoutMode;
  int16_t blockSamples;
  int32_t consecutiveExpands;
  int16_t fsMult;
  int16_t noDecode;
  bool tone;
};

int16_t TessaroJitterEQ_BufstatsDecision(JitterEqDecisionState& state,
                                         const JitterEqDecisionInput& in);

}  // namespace tessaromedia
