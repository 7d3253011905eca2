#pragma once

#include <cstdint>

#include "module/audio_coding/jittereq/source/bufstats_decision.h"
#include "module/audio_coding/jittereq/source/codec_db.h"
#include "module/audio_coding/jittereq/source/dtmf_buffer.h"
#include "module/audio_coding/jittereq/source/jittereq_defines.h"
#include "module/audio_coding/jittereq/source/packet_buffer.h"

namespace tessaromedia {

struct JitterEqInstance;

// Timestamps of codecs whose RTP clock differs from their sample rate are rewritten on input.
struct JitterEqTimestampScaling {
  uint32_t externalReference;
  uint32_t internalReference;
  int16_t started;
  int32_t factor;  // 0 none, 1 ×2, 2 ×2/3, 3 ×4/3
};

// The control half of an instance: codec database, packet buffer, RTP bookkeeping,
// telephone events, the decision state and the block planner's counters.
struct JitterEqControlState {
  JitterEqInstance* instance;  // link back, checked by the entry points
  JitterEqCodecDatabase db;
  JitterEqPacketBuffer buffer;
  JitterEqDtmfStore dtmf;
  JitterEqDecisionState decision;
  JitterEqSplitRule splitRule;
  JitterEqTimestampScaling scaling;
  int16_t currentCodec;  // kind, −1 none
  int16_t currentPayloadType;
  uint32_t currentTimestamp;  // the playout position in RTP units
  uint16_t rate;
  int16_t blockSamples;
  uint32_t ssrc;
  int16_t resync;  // the next output cycle restarts the codec and the timestamps
  int16_t firstPacket;
  int16_t avtPlayout;
  int32_t playoutMode;
  int32_t stereoPair;  // the signal half runs in a stereo role
  int32_t consecutiveExpands;
  uint32_t outputWindow;  // output samples since the statistics window restarted
  uint32_t lostTimestamps;
  int32_t waitingTimes[kLenWaitingTimes];  // output blocks each extracted frame waited
  int16_t waitingTimeCount;
  int16_t next_waiting_time_index;
};

// Restarts the control half as Assign leaves it: no codec, no buffer memory, 8 kHz.
void JitterEqControl_Reset(JitterEqControlState& control);
// One received RTP payload (after the entry point's checks). 0 or a negative code.
int JitterEqControl_RecIn(JitterEqControlState& control, const JitterEqPacketRecord& packet,
                          uint32_t arrivalTime);
// Cuts a RED payload into its primary and at most one redundant record; returns the count
// (1 or 2) or −RED_SPLIT_ERROR2 when a header or block runs past the payload.
int JitterEqControl_RedSplit(const JitterEqPacketRecord& packet, JitterEqPacketRecord records[2]);
// Splits one record by the current split rule and stores its frames. 0 or a negative code;
// `flushed` is set when the buffer had to be emptied.
int JitterEqControl_SplitAndInsert(JitterEqControlState& control,
                                   const JitterEqPacketRecord& record, int16_t& flushed);
void TessaroJitterEQ_StoreWaitingTime(JitterEqControlState& control, int32_t waitingTime);
// The RTP timestamp of an internal one (undoes input scaling).
uint32_t JitterEqControl_ExternalTimestamp(const JitterEqControlState& control,
                                           uint32_t internalTimestamp);
// Applies a codec's rate: block length, tone store. 0 or −CODEC_DB_UNSUPPORTED_FS.
int JitterEqControl_ApplyRate(JitterEqControlState& control, int rate);

}  // namespace tessaromedia
