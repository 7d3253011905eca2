/*
 * Decides what the signal half does in the next output block and writes that as one instruction:
 * an action, header bits and the payloads to decode. PlanOutput takes the status report, finds the
 * next packet, asks the decision logic for an operation and then either answers at once or moves
 * packets into the message. The helpers share the control state, above all `currentTimestamp`,
 * where the buffer search starts, and `decision`, with the noise and time-stretch bookkeeping.
 * Order matters: old noise packets go before the buffer level is measured, and a new codec is set
 * up before packets are extracted. Errors come back as negative codes.
 */
#include "module/audio_coding/jittereq/source/plan_output.h"

#include <cstring>

#include "module/audio_coding/jittereq/source/control_state.h"
#include "module/audio_coding/jittereq/source/jittereq_error_codes.h"

namespace tessaromedia {

namespace {

constexpr int kStatisticsWindowSeconds = 60;

// Slot −1 means nothing was found, so it has to be tested before the slot is used as an index.
struct Found {
  uint32_t timestamp = 0;
  int slot = -1;
  int payloadType = -1;
};

// The instruction being written: the word, and the write position among the payload blocks.
struct Writer {
  JitterEqInstruction& instruction;
  int position = 0;

  // Counts the length word, the payload rounded up to whole words and the closing zero. A 160-byte
  // payload therefore needs 1 + 80 + 1 = 82 free words.
  bool Fits(int lengthBytes) const {
    return position + 1 + (lengthBytes + 1) / 2 + 1 <= kJitterEqMessagePayloadWords;
  }
  // Writes the length word and hands out the space behind it without moving `position`; EndPayload
  // does that once the copy has succeeded. Lengths come from 16-bit signed fields, so bit 15 is
  // free for the redundancy mark.
  uint8_t* BeginPayload(int lengthBytes, bool redundant) {
    instruction.payloads[position] =
        static_cast<uint16_t>(lengthBytes | (redundant ? kRedundantPayloadBit : 0));
    return reinterpret_cast<uint8_t*>(&instruction.payloads[position + 1]);
  }
  // An odd length is rounded up, as the reader of the blocks must also do: 5 bytes advance by 1 +
  // 3 words.
  void EndPayload(int lengthBytes) { position += 1 + (lengthBytes + 1) / 2; }
  // Must be written even when there are no payloads, since the zero is what ends the list for the
  // reader.
  void End() { instruction.payloads[position] = 0; }
};

// The three counters describe the same stretch of output, so they are cleared together.
void RestartWindow(JitterEqControlState& c) {
  c.outputWindow = 0;
  c.lostTimestamps = 0;
  c.buffer.discardedCount = 0;
}

// Compares for equality, so the flag bits must already be stripped from the mode.
bool IsTimeStretch(int mode) {
  return mode == kModeAccelerateSuccess || mode == kModeAccelerateLowEnergy ||
         mode == kModePreemptiveSuccess || mode == kModePreemptiveLowEnergy;
}

// Starts at `c.currentTimestamp`, which the caller has to set first, and overwrites `found`.
int Search(JitterEqControlState& c, bool erase, Found& found) {
  return JitterEqPacketBuffer_FindLowestTimestamp(c.buffer, c.currentTimestamp, erase,
                                                  found.timestamp, found.slot, found.payloadType);
}

// Stale noise updates are dropped while noise plays.
int DropStaleCng(JitterEqControlState& c, uint32_t decodedUpTo, bool erase, Found& found) {
  // The signed difference keeps the test right across the timestamp wrap, and a packet exactly at
  // the decoded position counts as stale. It loops because the next packet may be stale noise as
  // well; every pass removes one packet, so it ends.
  while (c.decision.cngState == 1 && found.slot >= 0 &&
         JitterEqCodecDB_IsCngPayloadType(c.db, found.payloadType) &&
         static_cast<int32_t>(found.timestamp - decodedUpTo) <= 0) {
    c.buffer.payloadTypes[found.slot] = -1;
    c.buffer.lengthsBytes[found.slot] = 0;
    c.buffer.packetCount--;
    const int result = Search(c, erase, found);
    if (result < 0) return result;
  }
  return 0;
}

// Starts the current codec (or comfort noise) on the found packet: the signal half receives the
// decoder and restarts its timestamps there.
int StartCodec(JitterEqControlState& c, JitterEqInstruction& instruction, const Found& found,
               int16_t& decision) {
  // Starts the instruction afresh, so header bits gathered earlier in the cycle do not carry over.
  instruction.word = 0;
  instruction.timestampAdvance = 0;
  c.currentTimestamp = found.timestamp;
  JitterEqCodecDef entry{};
  const bool cngPacket = JitterEqCodecDB_IsCngPayloadType(c.db, found.payloadType);
  const int cngRate = JitterEqCodecDB_SampleRateOfPayloadType(c.db, found.payloadType);
  // With no current codec there is no database entry to send, but a noise packet can still start
  // playout if its sample rate is known. The entry then carries just that rate.
  if (c.currentCodec < 0 && cngPacket && cngRate > 0) {
    entry.sampleRate = static_cast<int16_t>(cngRate);
  } else {
    const int result = JitterEqCodecDB_EntryOfKind(c.db, c.currentCodec, entry);
    if (result < 0) return result;
  }
  instruction.codec = entry;
  instruction.codecTimestamp = found.timestamp;
  // From the next cycle on, the search follows the decoded position again.
  c.resync = 0;
  int result = JitterEqControl_ApplyRate(c, entry.sampleRate);
  if (result < 0) return result;
  // Comes after the rate is applied, because it builds on the block size. Three blocks, 240
  // samples at 8000 Hz, serve as the packet length until a status report brings a real frame
  // length.
  c.buffer.packetLength = static_cast<int16_t>(3 * c.blockSamples);
  JitterEqArrival_Reset(c.decision.arrival, c.buffer.slotCount);
  JitterEqCodecDef cng{};
  result = JitterEqCodecDB_EntryOfKind(c.db, kJitterEqCNG, cng);
  // A database without a noise codec is fine here; other failures are passed on.
  if (result < 0 && result != -CODEC_DB_NOT_EXIST1) return result;
  instruction.cngDecoder = cng.codecState;
  instruction.word |= kInstructionNewCodec;
  // Noise that was to continue must now read its packet, and anything else that is not noise
  // becomes normal decoding. `decision` is a reference, so the caller goes on with the changed
  // value.
  if (decision == kDecisionRfc3389CngContinue) {
    decision = kDecisionRfc3389Cng;
  } else if (decision != kDecisionRfc3389Cng) {
    decision = kDecisionNormal;
  }
  RestartWindow(c);
  return 0;
}

// Samples wanted from the buffer for this cycle; 0 when the stretch needs no new data (the
// instruction is then written).
int SamplesToExtract(JitterEqControlState& c, JitterEqInstruction& instruction,
                     const JitterEqStatusReport& status, int16_t& decision, int fsMult, int b) {
  const int left = status.samplesLeft;
  const int packet = c.buffer.packetLength;
  const int stretchInput = kStretchInput8k * fsMult;
  JitterEqArrivalStats& arrival = c.decision.arrival;
  if (decision == kDecisionAccelerate) {
    // Enough is decoded already to stretch without touching the buffer. The amount is remembered
    // in `timeStretchMemory`, which PlanOutput reduces after a cycle that stretched.
    if (left >= stretchInput) {
      instruction.word |= kActionAccelerate;
      arrival.timeStretchMemory = left;
      arrival.timeStretchFlag = 1;
      return 0;
    }
    // A block can still be played and one packet covers a whole stretch, so extraction is put off.
    if (left >= kBlockSamples8k * fsMult && packet >= stretchInput) {
      instruction.word |= kActionNormal;
      return 0;
    }
    if (left < kBlockSamples8k * fsMult && packet >= stretchInput) return b;
    // With short packets and less than two blocks left, acceleration is given up. For 120 samples
    // left and 160-sample packets at 8000 Hz, this plays normally and asks for 160 more.
    if (left < 2 * kBlockSamples8k * fsMult) {
      decision = kDecisionNormal;
      return 2 * b;
    }
    return b;
  }
  if (decision == kDecisionPreemptiveExpand) {
    // Differs from acceleration in the second case: one block left with long packets is enough to
    // go ahead, where acceleration plays normally.
    if (left >= stretchInput || (left >= kBlockSamples8k * fsMult && packet >= stretchInput)) {
      instruction.word |= kActionPreemptiveExpand;
      arrival.timeStretchMemory = left;
      arrival.timeStretchFlag = 1;
      return 0;
    }
    if (left < kBlockSamples8k * fsMult && packet >= stretchInput) return b;
    if (left < 2 * kBlockSamples8k * fsMult) return 2 * b;
    return b;
  }
  return b;
}

// Moves continuous packets, starting with the found one, into the instruction's payload blocks
// until `wanted` samples are there. Returns the samples extracted or a negative code.
int Extract(JitterEqControlState& c, Writer& writer, Found found, int wanted, uint32_t decodedUpTo,
            int16_t decision) {
  // Needs a valid `found.slot`. The signed distance from the decoded position to the packet is
  // positive when audio is missing in between.
  const int32_t jump = static_cast<int32_t>(found.timestamp - decodedUpTo);
  writer.instruction.timestampAdvance = static_cast<uint32_t>(jump);
  // A gap while noise plays is not counted as loss.
  if (c.decision.cngState == 0 && jump > 0) c.lostTimestamps += static_cast<uint32_t>(jump);
  if (decision != kDecisionRfc3389Cng) c.decision.cngState = 0;
  c.decision.noiseOffset = 0;

  const uint32_t firstTimestamp = found.timestamp;
  const int firstPayloadType = found.payloadType;
  int extracted = 0;
  while (true) {
    c.currentTimestamp = found.timestamp;
    // Length and redundancy are read before the extraction, which empties the slot. The first
    // payload needs no Fits check, because the message area is sized for one of the largest
    // length.
    const int length = c.buffer.lengthsBytes[found.slot];
    const bool redundant = c.buffer.redundancyCounters[found.slot] > 0;
    JitterEqPacketRecord record{};
    uint8_t* destination = writer.BeginPayload(length, redundant);
    const int32_t waited =
        JitterEqPacketBuffer_Extract(c.buffer, found.slot, record, destination, length);
    if (waited < 0) return waited;
    writer.EndPayload(length);
    TessaroJitterEQ_StoreWaitingTime(c, waited);
    // Measured from timestamps, not by adding up frames: frames at offsets 0 and 80 with packet
    // length 80 give 80 + 80 = 160.
    extracted = static_cast<int32_t>(found.timestamp - firstTimestamp) + c.buffer.packetLength;
    const int result = Search(c, /*erase=*/false, found);
    if (result < 0) return result;
    if (extracted >= wanted || found.slot < 0) break;
    const bool sameStream = found.payloadType == firstPayloadType;
    // Audio has to be continuous to share a message. Either the sequence number is one higher,
    // with the cast handling 65535 to 0, or it is the same and the frame lies exactly one packet
    // length after the first. Because that distance is taken from the first frame, a third frame
    // of the same packet does not qualify.
    const uint16_t nextSequence = c.buffer.sequenceNumbers[found.slot];
    const bool next = nextSequence == static_cast<uint16_t>(record.sequenceNumber + 1);
    const bool nextFrameOfPacket =
        nextSequence == record.sequenceNumber &&
        static_cast<int32_t>(found.timestamp - firstTimestamp) == c.buffer.packetLength;
    if (!sameStream || !(next || nextFrameOfPacket)) break;
    // A payload the message area cannot hold waits for the next cycle.
    if (!writer.Fits(c.buffer.lengthsBytes[found.slot])) break;
  }
  return extracted;
}

// Concealment consumes no packet, so those cases clear the timestamp advance. Decisions that
// PlanOutput answers itself have no case here and would give the error.
int ActionOf(int16_t decision, JitterEqInstruction& instruction) {
  switch (decision) {
    case kDecisionNormal:
      return kActionNormal;
    case kDecisionAccelerate:
      return kActionAccelerate;
    case kDecisionMerge:
      return kActionMerge;
    case kDecisionRfc3389Cng:
      return kActionRfc3389Cng;
    case kDecisionPreemptiveExpand:
      return kActionPreemptiveExpand;
    case kDecisionCodecPlc:
      instruction.timestampAdvance = 0;
      return kActionCodecPlc;
    case kDecisionCodecPlcAdvance:
      instruction.timestampAdvance = 0;
      return kActionCodecPlcAdvance;
    case kDecisionRepeat:
      instruction.timestampAdvance = 0;
      return kActionRepeat;
    case kDecisionRepeatAdvance:
      instruction.timestampAdvance = 0;
      return kActionRepeatAdvance;
    default:
      return -UNKNOWN_BUFSTAT_DECISION;
  }
}

}  // namespace

// Meant to run once per output block, because it ages the waiting times and adds a block to the
// statistics window. After a negative return the control state may already be partly changed.
int TessaroJitterEQ_PlanOutput(JitterEqControlState& c, JitterEqMessage& message) {
  const int fsMult = c.rate / 8000;
  int b = c.blockSamples;
  c.outputWindow += static_cast<uint32_t>(b);
  JitterEqPacketBuffer_AgeWaitingTimes(c.buffer);

  const JitterEqStatusReport status = message.status;
  JitterEqInstruction& instruction = message.instruction;
  instruction.word = 0;
  instruction.timestampAdvance = 0;
  Writer writer{instruction};

  bool tone = false;
  uint16_t previousMode = status.previousMode;
  // During a resync `currentCodec` is kept, since StartCodec still has to look it up and send it.
  if ((previousMode & kModeFlagNoDecoder) && !c.resync) c.currentCodec = -1;
  if (previousMode & kModeFlagSlaveTone) tone = true;
  if (previousMode & kModeFlagStereo) {
    // Arrival statistics restart only when stereo switches on, not in every stereo cycle.
    if (c.stereoPair == 0) JitterEqArrival_Reset(c.decision.arrival, c.buffer.slotCount);
    c.stereoPair = 1;
  } else {
    c.stereoPair = 0;
  }
  previousMode = static_cast<uint16_t>(previousMode & ~kModeFlagMask);

  // In these modes output runs on while the decoded position stands still. `noiseOffset` counts
  // those samples for the tone lookup and the later timestamp advance.
  if (previousMode == kModeRfc3389Cng || previousMode == kModeCodecInternalCng ||
      previousMode == kModeExpand) {
    c.decision.noiseOffset += b;
    if (previousMode == kModeRfc3389Cng) c.decision.cngState = 1;
    if (previousMode == kModeCodecInternalCng) c.decision.cngState = 2;
  }
  if (status.lastFrameLength > 0) c.buffer.packetLength = status.lastFrameLength;

  // The search starts where the signal half has decoded to, so that a duplicate or a late copy
  // of audio already played is discarded instead of restarting playout.
  const uint32_t decodedUpTo = status.decodedUpTo;
  if (!c.resync) c.currentTimestamp = decodedUpTo;
  // In a resync the packets may be unrelated to the old decoded position, so none are thrown away
  // for being behind it.
  const bool erase = !c.resync;
  Found found;
  int result = Search(c, erase, found);
  if (result < 0) return result;
  result = DropStaleCng(c, decodedUpTo, erase, found);
  if (result < 0) return result;

  const int32_t buffered = JitterEqPacketBuffer_BufferedSamples(c.buffer);
  if (IsTimeStretch(previousMode)) {
    c.decision.arrival.timeStretchMemory -= status.samplesLeft + b;
  }
  // Scaled to 8000 Hz so that the level compares across rates: 480 samples at 16000 Hz count as
  // 240.
  const int32_t level8k = (buffered + status.samplesLeft) / fsMult;

  if (JitterEqDtmf_Current(c.dtmf, decodedUpTo + static_cast<uint32_t>(c.decision.noiseOffset),
                           instruction.toneEvent, instruction.toneVolume) > 0) {
    tone = true;
    instruction.word |= kInstructionTone;
  }

  JitterEqDecisionInput input{};
  input.packetLength =
      c.decision.arrival.packetLength > 0 ? c.decision.arrival.packetLength : c.buffer.packetLength;
  input.level8k = level8k;
  input.decodedUpTo = decodedUpTo;
  input.nextPacket = found.timestamp;
  input.noPacket = found.slot < 0;
  input.cngPacket = found.slot >= 0 && JitterEqCodecDB_IsCngPayloadType(c.db, found.payloadType);
  input.previousMode = static_cast<int16_t>(previousMode);
  input.playoutMode = c.playoutMode;
  input.blockSamples = static_cast<int16_t>(b);
  input.consecutiveExpands = c.consecutiveExpands;
  input.fsMult = static_cast<int16_t>(fsMult);
  input.tone = tone;
  int16_t decision = TessaroJitterEQ_BufstatsDecision(c.decision, input);

  // At 8000 Hz the window restarts after 480000 samples.
  if (c.outputWindow > static_cast<uint32_t>(c.rate) * kStatisticsWindowSeconds) RestartWindow(c);

  if (status.samplesLeft >= b && decision != kDecisionAccelerate && decision != kDecisionMerge &&
      decision != kDecisionPreemptiveExpand) {
    // Whatever was decided waits until the decoded audio is used up.
    writer.End();
    instruction.word |= kActionNormal;
    return 0;
  }

  // Placed after the early return above, so an expansion that was decided but put off is not
  // counted.
  c.consecutiveExpands = decision == kDecisionExpand ? c.consecutiveExpands + 1 : 0;
  uint32_t playedTo = decodedUpTo;
  // A resync decision without a packet skips this and ends up as an expansion in the switch below.
  if ((c.resync || decision == kDecisionResync) && found.slot >= 0) {
    result = StartCodec(c, instruction, found, decision);
    if (result < 0) return result;
    playedTo = found.timestamp;
    // Block size and rate are read again, as the new codec may have changed them.
    b = c.blockSamples;
  }
  if (decision == kDecisionNormalWithReset) {
    decision = kDecisionNormal;
    instruction.word |= kInstructionResetDecoder;
  }
  const int currentFsMult = c.rate / 8000;
  switch (decision) {
    case kDecisionExpand:
    case kDecisionResync:
      c.currentTimestamp = playedTo;
      writer.End();
      instruction.word |= kActionExpand;
      return 0;
    case kDecisionMerge:
      if (status.multipleDescription) {
        writer.End();
        instruction.word |= kActionDecodeWithoutPayload;
        return 0;
      }
      break;
    case kDecisionRfc3389CngContinue:
      writer.End();
      instruction.word |= kActionRfc3389Cng;
      return 0;
    case kDecisionCodecCngContinue:
      writer.End();
      instruction.word |= kActionCodecInternalCng;
      return 0;
    case kDecisionDtmf:
      // On entering a tone, the samples played since the decoded position become the timestamp
      // advance: an offset of 240 moves it by 240. The offset is then cleared so that it is not
      // added twice.
      if (c.decision.noiseOffset > 0 && previousMode != kModeDtmf) {
        instruction.timestampAdvance = static_cast<uint32_t>(c.decision.noiseOffset);
      }
      c.currentTimestamp = playedTo + instruction.timestampAdvance;
      c.decision.noiseOffset = 0;
      c.consecutiveExpands = 0;
      writer.End();
      instruction.word |= kActionDtmf;
      return 0;
    default:
      break;
  }

  const int wanted = SamplesToExtract(c, instruction, status, decision, currentFsMult, b);
  if (wanted == 0) {
    writer.End();
    return 0;
  }
  int extracted = 0;
  // Relies on the concealment decisions being consecutive values from kDecisionCodecPlc to
  // kDecisionRepeatAdvance.
  const bool plays = decision < kDecisionCodecPlc || decision > kDecisionRepeatAdvance;
  if (found.slot >= 0 && plays) {
    extracted = Extract(c, writer, found, wanted, playedTo, decision);
    if (extracted < 0) return extracted;
  }
  if (decision == kDecisionAccelerate || decision == kDecisionPreemptiveExpand) {
    // Acceleration needs three blocks in hand. At 8000 Hz, 168 left plus 160 extracted is enough,
    // but 168 with no packet found falls below 240 and is played normally.
    if (extracted + status.samplesLeft < 3 * b && decision == kDecisionAccelerate) {
      decision = kDecisionNormal;
    } else {
      c.decision.arrival.timeStretchMemory = status.samplesLeft + extracted;
      c.decision.arrival.timeStretchFlag = 1;
    }
  }
  writer.End();
  const int action = ActionOf(decision, instruction);
  if (action < 0) return action;
  instruction.word |= static_cast<uint16_t>(action);
  // Extract moved this along the buffer; it goes back to where playout stands.
  c.currentTimestamp = playedTo;
  return 0;
}

}  // namespace tessaromedia
