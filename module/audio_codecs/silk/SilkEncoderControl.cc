/*
 * Turns the caller's settings into the encoder state that the other stages read. SilkApplySettings
 * drives it in a fixed order: choose the internal rate, adapt the resamplers, then set packet
 * size, rate-dependent sizes, complexity, SNR target and redundancy. The order matters because the
 * functions talk only through the shared state: the first two still need the old internal rate and
 * target, and the later ones need the new. SilkResetEncoder starts over from a cleared state at a
 * given rate.
 */
#include "module/audio_codecs/silk/SilkEncoderControl.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "module/audio_codecs/silk/SilkMath.h"
#include "module/audio_codecs/silk/SilkVad.h"

namespace tessaromedia {
namespace {

// One row for each internal rate (8, 12, 16 and 24 kHz), in bits per second. The columns pair with
// kSnrQ1, and each row must rise strictly, since SilkSetupRate divides by the gap between
// neighbours.
constexpr int32_t kRatePoints[4][8] = {{0, 8000, 9000, 11000, 13000, 16000, 22000, 100000},
                                       {0, 10000, 12000, 14000, 17000, 21000, 28000, 100000},
                                       {0, 11000, 14000, 17000, 21000, 26000, 36000, 100000},
                                       {0, 13000, 16000, 19000, 25000, 32000, 46000, 100000}};
constexpr int32_t kSnrQ1[8] = {19, 31, 35, 39, 43, 47, 54, 64};

// Any rate other than 8, 12 or 16 uses the 24 kHz row.
int RateRow(int32_t rateKhz) {
  switch (rateKhz) {
    case 8:
      return 0;
    case 12:
      return 1;
    case 16:
      return 2;
    default:
      return 3;
  }
}

}  // namespace

// Clears everything, so callers have to set the target rate, and any complexity other than 2,
// afterwards.
void SilkResetEncoder(SilkEncoderState* state, int32_t rateKhz) {
  *state = SilkEncoderState{};
  SilkVadReset(&state->vad);
  // A rate of 0 means not configured, and it keeps SilkSetupInternalRate from taking its early
  // return for an unchanged rate.
  state->rateKhz = 0;
  SilkSetupInternalRate(state, rateKhz);
  SilkSetupComplexity(state, 2);
}

// Accepts 20, 40, 60, 80 or 100 ms. Any other value returns an error and leaves the old size in
// force. A change drops the stored redundant payloads, which were made for the old packet size.
int32_t SilkSetupPacketSize(SilkEncoderState* state, int32_t packetMs) {
  if (packetMs < 20 || packetMs > 100 || packetMs % 20 != 0) return kSilkErrInvalidPacketSize;
  if (packetMs != state->packetMs) {
    state->packetMs = packetMs;
    SilkResetRedundancy(state);
  }
  return 0;
}

// Only the length and usage are cleared; a zero length marks the entry as empty.
void SilkResetRedundancy(SilkEncoderState* state) {
  for (SilkRedundantPayload& r : state->redundant) {
    r.byteCount = 0;
    r.usage = 0;
  }
}

int32_t SilkSetupInternalRate(SilkEncoderState* state, int32_t rateKhz) {
  // An unchanged rate must not touch the filter and quantiser memories below, or every settings
  // call would break the signal's continuity.
  if (rateKhz == state->rateKhz) return 0;
  SilkResetRedundancy(state);
  state->oldestRedundant = 0;
  state->smoothedHarmonicBoostQ16 = 0;
  state->smoothedHarmonicShapingGainQ16 = 0;
  state->smoothedTiltQ16 = 0;
  state->prefilter = SilkPrefilterState{};
  state->nsq = SilkNsqState{};
  state->redundantNsq = SilkNsqState{};
  std::fill(state->previousNlsfQ15, state->previousNlsfQ15 + kSilkMaxOrder, 0);
  state->transition.memory[0] = state->transition.memory[1] = 0;
  // An upward switch sets direction 1 but leaves the counter at 0; this line starts the count once
  // the new rate is in place. While the counter is not zero, SilkChooseInternalRate begins no
  // further switch.
  state->transition.counter = state->transition.direction == 1 ? 1 : 0;
  state->framesInPacket = 0;
  state->inputFill = 0;
  state->bytesInPacket = 0;
  // Forgetting the target makes the next SilkSetupRate recompute the SNR target. Otherwise an
  // unchanged bit rate would return early and keep the value from the old rate's table row.
  state->targetRateBps = 0;
  state->previousLag = 100;
  state->prefilter.previousLag = 100;
  state->nsq.previousLag = 100;
  state->previousSignalType = 1;
  state->firstFrameAfterReset = 1;
  state->previousGainIndex = 1;
  // 65536 is 1.0 in Q16, a neutral gain for the first frame.
  state->nsq.previousInverseGainQ16 = 65536;
  state->rateKhz = rateKhz;
  const bool narrow = rateKhz == 8;
  state->predictionOrder = narrow ? 10 : 16;
  state->nlsfCodebooks[0] = narrow ? &kSilkNlsfVoiced10 : &kSilkNlsfVoiced16;
  state->nlsfCodebooks[1] = narrow ? &kSilkNlsfUnvoiced10 : &kSilkNlsfUnvoiced16;
  // The writer holds its own rate and codebook pointers, which must change together with the
  // encoder's or the indices would be written for the wrong tables.
  state->writer.rateKhz = rateKhz;
  state->writer.nlsfCodebooks[0] = state->nlsfCodebooks[0];
  state->writer.nlsfCodebooks[1] = state->nlsfCodebooks[1];
  // The frame is 20 ms. At 16 kHz this gives 320 samples, subframes of 80, a pitch look-ahead of
  // 32 and a pitch window of 384.
  state->frameLength = 20 * rateKhz;
  state->subframeLength = state->frameLength / 4;
  state->pitchLookahead = 2 * rateKhz;
  state->pitchWindowLength = 24 * rateKhz;
  std::memset(state->analysisBuffer, 0, sizeof(state->analysisBuffer));
  // The up threshold of one rate lies above the down threshold of the next, so the choice does not
  // flip back and forth: at 27000 bps an encoder at 16 kHz stays there (up at 30000), and so does
  // one at 24 kHz (down below 25000). No practical target reaches the up threshold at 24 kHz, and
  // the down threshold of 0 lets no deficit build up at 8 kHz.
  switch (rateKhz) {
    case 24:
      state->switchUpThresholdBps = INT32_MAX;
      state->switchDownThresholdBps = 25000;
      state->ltpWeightQ8 = 4;
      break;
    case 16:
      state->switchUpThresholdBps = 30000;
      state->switchDownThresholdBps = 14000;
      state->ltpWeightQ8 = 5;
      break;
    case 12:
      state->switchUpThresholdBps = 18000;
      state->switchDownThresholdBps = 10000;
      state->ltpWeightQ8 = 6;
      break;
    default:
      state->switchUpThresholdBps = 14000;
      state->switchDownThresholdBps = 0;
      state->ltpWeightQ8 = 8;
      break;
  }
  // The rate-dependent parts of the complexity preset.
  return SilkSetupComplexity(state, state->complexity);
}

int32_t SilkApplySettings(SilkEncoderState* state, int32_t packetMs, int32_t targetBps,
                          int32_t lossPercent, int32_t dtx, int32_t complexity) {
  // While the flag is set, the other settings are ignored and only a changed caller rate is acted
  // on, at the present internal rate.
  if (state->controlledSinceLastPayload) {
    if (state->callerRateHz != state->previousCallerRateHz && state->rateKhz > 0) {
      return SilkSetupResamplers(state, state->rateKhz);
    }
    return 0;
  }
  // Runs before anything else, while the state still holds the previous rate and target that the
  // decision is based on.
  const int32_t rateKhz = SilkChooseInternalRate(state, targetBps);
  int32_t result = SilkSetupResamplers(state, rateKhz);
  result += SilkSetupPacketSize(state, packetMs);
  result += SilkSetupInternalRate(state, rateKhz);
  result += SilkSetupComplexity(state, complexity);
  result += SilkSetupRate(state, targetBps);
  if (lossPercent < 0 || lossPercent > 100) result = kSilkErrInvalidLoss;
  // Stored before SilkSetupFec, which reads the loss along with the target rate set above.
  state->lossPercent = lossPercent;
  const int32_t fec = SilkSetupFec(state);
  state->dtxEnabled = dtx;
  state->controlledSinceLastPayload = 1;
  if (dtx < 0 || dtx > 1) return kSilkErrInvalidDtx;
  return result + fec;
}

// Must run before SilkSetupInternalRate, because it takes state->rateKhz as the rate of the
// samples now in the analysis buffer.
int32_t SilkSetupResamplers(SilkEncoderState* state, int32_t rateKhz) {
  const int32_t caller = state->callerRateHz;
  if (rateKhz == state->rateKhz && caller == state->previousCallerRateHz) return 0;
  int32_t result = 0;
  // On the first setup there is no history to convert.
  if (state->rateKhz == 0) {
    result += SilkResamplerSetup(&state->inputResampler, caller, rateKhz * 1000);
  } else {
    // The history (two frames and the look-ahead) passes through the caller's rate to the new
    // one, which also primes the input resampler.
    constexpr int kHistoryMs = 45;
    const int32_t oldHz = state->rateKhz * 1000;
    int32_t n = kHistoryMs * state->rateKhz;
    // Sized for whichever of the old internal rate and the caller's rate needs more samples. From
    // 16 kHz with a 48 kHz caller, 720 samples become 2160.
    std::vector<int16_t> history(static_cast<size_t>(std::max(n, kHistoryMs * caller / 1000)) + 16);
    if (rateKhz * 1000 < caller) {
      SilkResamplerState toCaller;
      result += SilkResamplerSetup(&toCaller, oldHz, caller);
      result += SilkResamplerRun(&toCaller, history.data(), state->analysisBuffer, n);
      n = static_cast<int32_t>(int64_t{n} * caller / oldHz);
      result += SilkResamplerSetup(&state->inputResampler, caller, rateKhz * 1000);
    } else {
      std::copy(state->analysisBuffer, state->analysisBuffer + n, history.begin());
    }
    // No more than the history buffer holds at the new rate.
    n = std::min(n, kHistoryMs * caller / 1000);
    if (rateKhz * 1000 != caller) {
      result += SilkResamplerRun(&state->inputResampler, state->analysisBuffer, history.data(), n);
    }
  }
  state->previousCallerRateHz = caller;
  return result;
}

// Returns the internal rate in kHz without storing it; only the transition state and the deficit
// change here. A running encoder moves one step at a time, except when the caller's rate or the
// highest allowed rate falls below the present one.
int32_t SilkChooseInternalRate(SilkEncoderState* state, int32_t targetBps) {
  // Measured in bits per second times milliseconds. At 16 kHz, with 20 ms packets and a target of
  // 12000 against the threshold of 14000, each call adds -40000, so the limit is reached after 750
  // calls. Targets above the threshold pay the deficit back, but never beyond 0.
  constexpr int32_t kDeficitToSwitchDown = -30000000;
  const int32_t caller = state->callerRateHz;
  const int32_t highest = state->highestInternalRateKhz;
  int32_t rate = state->rateKhz;
  if (rate == 0) {
    rate = targetBps >= 25000 ? 24 : targetBps >= 14000 ? 16 : targetBps >= 10000 ? 12 : 8;
    return std::min({rate, caller / 1000, highest});
  }
  if (rate * 1000 > caller || rate > highest) return std::min(caller / 1000, highest);

  SilkTransitionState& transition = state->transition;
  if (caller > 8000) {
    // The deficit counts the target the previous settings call stored, not this one.
    state->rateDeficit = std::min(
        SilkAddSat32(state->rateDeficit,
                     state->packetMs * (state->targetRateBps - state->switchDownThresholdBps)),
        0);
    // Switches are started and finished only while the VAD flag is 0.
    if (state->vadFlag == 0) {
      const int32_t nextUpNeeds = rate == 16 ? 24 : rate == 12 ? 16 : 12;
      // With the detection flag at 1, the product is 24 only at 24 kHz, which starts a step down.
      // The same flag blocks a step up from 16 kHz below but still allows one from 8 or 12.
      if (transition.counter == 0 &&
          (state->rateDeficit <= kDeficitToSwitchDown || state->widebandDetected * rate == 24)) {
        // Going down, the transition comes first and the rate stays as it is; it drops only once
        // the counter has reached kSilkTransitionNarrowingFrames.
        transition.counter = 1;
        transition.direction = 0;
      } else if (transition.counter >= kSilkTransitionNarrowingFrames &&
                 transition.direction == 0) {
        transition.counter = 0;
        state->rateDeficit = 0;
        rate = rate == 24 ? 16 : rate == 16 ? 12 : 8;
      } else if (rate * 1000 < caller && state->targetRateBps >= state->switchUpThresholdBps &&
                 state->widebandDetected * rate < 16 && highest >= nextUpNeeds &&
                 transition.counter == 0) {
        // Going up, the rate changes at once and the transition follows at the new rate.
        transition.direction = 1;
        state->rateDeficit = 0;
        rate = rate == 8 ? 12 : rate == 12 ? 16 : 24;
      }
    }
  }
  // Ends the transition after an upward switch. This sits outside the caller rate test, so it can
  // also finish for an 8 kHz caller.
  if (transition.direction == 1 && transition.counter >= kSilkTransitionWideningFrames &&
      state->vadFlag == 0) {
    transition.counter = 0;
    transition.memory[0] = transition.memory[1] = 0;
  }
  return rate;
}

// An invalid complexity returns an error and keeps the earlier preset, but the two derived values
// at the end are still refreshed. Look-ahead and warping scale with the internal rate, so this has
// to run again after every rate change.
int32_t SilkSetupComplexity(SilkEncoderState* state, int32_t complexity) {
  struct Preset {
    int32_t pitchComplexity, pitchThresholdQ16, pitchOrder, shapingOrder, lookaheadMs, states,
        interpolation, lowComplexityLtp, survivors, warping;
  };
  static constexpr Preset kPresets[3] = {{0, 52429, 6, 8, 3, 1, 0, 1, 2, 0},
                                         {1, 49152, 12, 12, 5, 2, 0, 0, 4, 1},
                                         {2, 45875, 16, 16, 5, 4, 1, 0, 16, 1}};
  int32_t result = 0;
  if (complexity < 0 || complexity > 2) {
    result = kSilkErrInvalidComplexity;
  } else {
    const Preset& p = kPresets[complexity];
    state->complexity = complexity;
    state->pitchComplexity = p.pitchComplexity;
    state->pitchCorrelationThresholdQ16 = p.pitchThresholdQ16;
    state->pitchLpcOrder = p.pitchOrder;
    state->shapingOrder = p.shapingOrder;
    state->shapingLookahead = p.lookaheadMs * state->rateKhz;
    state->delayedDecisionStates = p.states;
    state->nlsfInterpolationAllowed = p.interpolation;
    state->lowComplexityLtp = p.lowComplexityLtp;
    state->nlsfSurvivors = p.survivors;
    state->warpingQ16 = p.warping ? 983 * state->rateKhz : 0;
  }
  // The pitch analysis order may not exceed the prediction order: at 8 kHz, presets 1 and 2 ask
  // for 12 and 16 and get 10.
  state->pitchLpcOrder = std::min(state->pitchLpcOrder, state->predictionOrder);
  // 5 ms plus the look-ahead on both sides. At 16 kHz and complexity 2 the look-ahead is 80
  // samples and the window 80 + 160 = 240.
  state->shapingWindowLength = 5 * state->rateKhz + 2 * state->shapingLookahead;
  return result;
}

// Interpolates the SNR target linearly between the two rate points around the bit rate. The
// fraction is in Q6 and the table in Q1, so their product is in Q7. Example at 16 kHz and 20000
// bps: the fraction is 3000 * 64 / 4000 = 48, and 39 * 64 + 48 * 4 = 2688.
int32_t SilkSetupRate(SilkEncoderState* state, int32_t targetBps) {
  if (targetBps == state->targetRateBps) return 0;
  state->targetRateBps = targetBps;
  const int32_t* points = kRatePoints[RateRow(state->rateKhz)];
  for (int k = 1; k < 8; ++k) {
    if (points[k] > targetBps) {
      const int32_t fraction =
          SilkLsh32(targetBps - points[k - 1], 6) / (points[k] - points[k - 1]);
      state->snrTargetQ7 = kSnrQ1[k - 1] * 64 + fraction * (kSnrQ1[k] - kSnrQ1[k - 1]);
      return 0;
    }
  }
  // At the top rate point: the top SNR, not whatever target came before.
  state->snrTargetQ7 = kSnrQ1[7] * 64;
  return 0;
}

// Redundancy stays on only if it was requested, the target reaches the threshold for the internal
// rate and the loss is above 1 %. Otherwise it is turned off and the compensation is zero. A
// request other than 0 or 1 counts as off and returns an error.
int32_t SilkSetupFec(SilkEncoderState* state) {
  int32_t result = 0;
  if (state->fecRequested < 0 || state->fecRequested > 1) result = kSilkErrInvalidFec;
  state->redundancyEnabled = result == 0 ? state->fecRequested : 0;
  const int32_t threshold = state->rateKhz == 8    ? 9000
                            : state->rateKhz == 12 ? 12000
                            : state->rateKhz == 16 ? 15000
                                                   : 18000;
  if (state->targetRateBps >= threshold) {
    // The higher the loss, the smaller the gain increase and the larger the compensation. At 10 %
    // loss the increase is 8 - 5 = 3 and the compensation 1536 - 384 = 1152, or 4.5 in Q8. From 16
    // % on the increase is 0 and the compensation stays at 6.
    state->redundancyGainIncrease = std::max(8 - state->lossPercent / 2, 0);
    if (state->redundancyEnabled && state->lossPercent > 1) {
      state->fecSnrCompensationQ8 = 1536 - 128 * state->redundancyGainIncrease;
      return result;
    }
  }
  state->fecSnrCompensationQ8 = 0;
  state->redundancyEnabled = 0;
  return result;
}

}  // namespace tessaromedia
