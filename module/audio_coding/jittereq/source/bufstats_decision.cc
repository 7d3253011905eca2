/*
 * Chooses what the next output block will be from the buffered level, the distance to the next
 * packet and the previous mode. Each call first updates the level filter, or just counts the block
 * during noise, and then branches on the playout mode. The adaptive path may stretch time,
 * conceal, merge or resynchronise; the other path plays, conceals or continues noise. The arrival
 * statistics, noise offset and concealment flag live in the caller's state and carry over from one
 * call to the next.
 */
#include "module/audio_coding/jittereq/source/bufstats_decision.h"

#include "module/audio_coding/jittereq/source/jittereq_defines.h"

namespace tessaromedia {

namespace {

constexpr int kMaxConsecutiveExpands = 100;
constexpr int kMaxGapBlocks = 100;
constexpr int kMaxCatchUpExpands = 10;
// Level (×16 at 8 kHz) under which a merge is not worth it: 160 samples.
constexpr int32_t kMergeLevelLimit = 2561;

bool IsTimeStretch(int mode) {
  return mode == kModeAccelerateSuccess || mode == kModeAccelerateLowEnergy ||
         mode == kModePreemptiveSuccess || mode == kModePreemptiveLowEnergy;
}

bool IsNoise(int mode) { return mode == kModeRfc3389Cng || mode == kModeCodecInternalCng; }

int16_t ExpandOrTone(bool tone) { return tone ? kDecisionDtmf : kDecisionExpand; }

int16_t ContinueNoise(int previousMode, bool tone) {
  if (previousMode == kModeRfc3389Cng) return kDecisionRfc3389CngContinue;
  if (previousMode == kModeCodecInternalCng) return kDecisionCodecCngContinue;
  return ExpandOrTone(tone);
}

// A comfort-noise packet is next: play it once the noise has reached it, and skip ahead when
// it lies much further away than the target level.
int16_t CngPacketNext(JitterEqDecisionState& state, const JitterEqDecisionInput& in) {
  // The unsigned difference cast to signed stays correct across a timestamp wrap.
  const int32_t ahead = static_cast<int32_t>(in.nextPacket - in.decodedUpTo) - state.noiseOffset;
  const int32_t target = (state.arrival.targetLevel * in.packetLength) >> 8;
  const int32_t excess = ahead - target;
  // With the packet 8000 samples away and a target of 160, the excess is 7840, above 80, so the
  // offset jumps by 7840 and 160 samples of noise remain. The half-target margin leaves small
  // deviations alone.
  if (excess > target / 2) state.noiseOffset += excess;
  const int32_t reached = state.noiseOffset - static_cast<int32_t>(in.nextPacket - in.decodedUpTo);
  // Waiting applies only while this noise is already playing; after another mode the packet is
  // taken at once.
  if (reached < 0 && in.previousMode == kModeRfc3389Cng) return kDecisionRfc3389CngContinue;
  return kDecisionRfc3389Cng;
}

int16_t NoPacket(const JitterEqDecisionState& state, bool tone) {
  if (state.cngState == 1) return kDecisionRfc3389CngContinue;
  if (state.cngState == 2) return kDecisionCodecCngContinue;
  return ExpandOrTone(tone);
}

// The next packet follows the decoded audio without a gap: stretch time when the level is off
// the target.
int16_t Continuous(const JitterEqDecisionState& state, const JitterEqDecisionInput& in,
                   int32_t extra) {
  if (state.prevNotConcealment != 1 || in.tone || in.packetLength <= 0) return kDecisionNormal;
  const JitterEqArrivalStats& arrival = state.arrival;
  const int32_t target = arrival.targetLevel;
  // Levels are in Q8 packets. With a target of 512 and 160-sample packets at 8 kHz, low is 384
  // (three quarters), 20 ms is 256 and high is 640. High is never below the target.
  int32_t low = (target >> 2) + (target >> 1);
  const int32_t twentyMs = (in.fsMult * 40960) / in.packetLength;
  int32_t high = low + twentyMs < target ? target : low + twentyMs;
  if (extra > 0) {
    high += extra;
    low += extra;
  }
  const int32_t filtered = arrival.filteredLevel;
  // A running hold-off blocks stretching unless the level reaches four times high, 2560 in that
  // example.
  if ((high <= filtered && arrival.holdOff == 0) || 4 * high <= filtered) {
    return kDecisionAccelerate;
  }
  if (filtered < low && arrival.holdOff == 0) return kDecisionPreemptiveExpand;
  return kDecisionNormal;
}

int16_t GapBeforeNext(const JitterEqDecisionState& state, const JitterEqDecisionInput& in,
                      int32_t extra, int32_t clamp) {
  const int32_t gap = static_cast<int32_t>(in.nextPacket - in.decodedUpTo);
  const int32_t covered = in.blockSamples * in.consecutiveExpands;
  // Go on expanding until the gap is filled: with 80-sample blocks and a gap of 160, one expansion
  // covers 80 and continues, two cover it all and fall through. A level above the target, ten
  // expansions or a gap of 100 blocks end this early.
  if (in.previousMode == kModeExpand && gap < kMaxGapBlocks * in.blockSamples &&
      in.consecutiveExpands < kMaxCatchUpExpands && covered < gap &&
      state.arrival.filteredLevel <= state.arrival.targetLevel + extra) {
    return ExpandOrTone(in.tone);
  }
  if (!IsNoise(in.previousMode) && in.noDecode == 0) {
    // After a block that was not concealment, expansion comes first. A direct merge needs a block
    // longer than the packet and more than 160 buffered samples, as 160 × 16 = 2560 is still under
    // the limit.
    if (state.prevNotConcealment == 1 &&
        (in.blockSamples <= in.packetLength || clamp < kMergeLevelLimit)) {
      return ExpandOrTone(in.tone);
    }
    return kDecisionMerge;
  }
  const bool noiseReachedPacket = state.noiseOffset - gap >= 0;
  // Shifting by 6 instead of 8 gives four times the target in samples: 256 × 160 >> 6 is 640.
  const bool muchBuffered =
      (((state.arrival.targetLevel + extra) * in.packetLength) >> 6) < in.level8k;
  if (noiseReachedPacket || muchBuffered) return kDecisionNormal;
  return ContinueNoise(in.previousMode, in.tone);
}

int16_t Adaptive(JitterEqDecisionState& state, const JitterEqDecisionInput& in, int32_t clamp) {
  // Returns before the flag below is refreshed, so a failed cycle leaves prevNotConcealment as it
  // was.
  if (in.previousMode == kModeError) return in.noPacket ? kDecisionExpand : kDecisionResync;
  state.prevNotConcealment =
      (in.previousMode == kModeExpand || in.previousMode == kModeNoiseFill) ? 0 : 1;
  if (in.cngPacket) return CngPacketNext(state, in);
  if (in.noPacket) return NoPacket(state, in.tone);
  // Reached only with a packet at hand; while the buffer is empty, expansion goes on past this
  // limit.
  if (in.consecutiveExpands > kMaxConsecutiveExpands) return kDecisionNormalWithReset;

  const JitterEqArrivalStats& arrival = state.arrival;
  int32_t extra = 0;
  if (arrival.extraDelayMs > 0 && in.packetLength > 0) {
    // Milliseconds to Q8 packets: 20 ms at 8 kHz with 160-sample packets gives 256, one packet.
    extra = (arrival.extraDelayMs * in.fsMult * 8 * 256) / in.packetLength;
  }
  const int32_t gap = static_cast<int32_t>(in.nextPacket - in.decodedUpTo);
  if (gap == 0) return Continuous(state, in, extra);
  if (gap > 0) return GapBeforeNext(state, in, extra, clamp);
  return kDecisionResync;
}

// Playout off (codec concealment) or fax (repetition): no time stretching.
int16_t NonAdaptive(const JitterEqDecisionState& state, const JitterEqDecisionInput& in) {
  const bool off = in.playoutMode == kPlayoutOff;
  const int32_t reached = state.noiseOffset - static_cast<int32_t>(in.nextPacket - in.decodedUpTo);
  if (in.cngPacket) return reached >= 0 ? kDecisionRfc3389Cng : kDecisionRfc3389CngContinue;
  // A gap is concealed only until the noise offset has covered it; from then on the packet plays
  // normally.
  if (in.noPacket || (in.nextPacket != in.decodedUpTo && reached < 0)) {
    if (state.cngState == 1) return kDecisionRfc3389CngContinue;
    if (state.cngState == 2) return kDecisionCodecCngContinue;
    if (in.noPacket) return off ? kDecisionCodecPlc : kDecisionRepeat;
    return off ? kDecisionCodecPlcAdvance : kDecisionRepeatAdvance;
  }
  return kDecisionNormal;
}

}  // namespace

int16_t TessaroJitterEQ_BufstatsDecision(JitterEqDecisionState& state,
                                         const JitterEqDecisionInput& in) {
  JitterEqArrivalStats& arrival = state.arrival;
  // Only a stretch executed in the last block is compensated in the level filter.
  const bool stretched = IsTimeStretch(in.previousMode);
  arrival.timeStretchFlag = static_cast<int16_t>(arrival.timeStretchFlag && stretched);

  if (IsNoise(in.previousMode)) {
    JitterEqArrival_CountBlock(arrival, in.blockSamples);
  } else {
    JitterEqArrival_FilterLevel(arrival, in.level8k, in.blockSamples, in.fsMult);
  }
  // Saturates from 2048 samples up, where 16 × 2048 would be 32768.
  const int32_t clamp = 16 * in.level8k < 32767 ? 16 * in.level8k : 32767;
  if (in.playoutMode == kPlayoutOn || in.playoutMode == kPlayoutStreaming) {
    return Adaptive(state, in, clamp);
  }
  return NonAdaptive(state, in);
}

}  // namespace tessaromedia
