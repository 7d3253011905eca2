/*
 * Turns one frame of range-coded payload, or a loss, into PCM. SilkDecodeFrame drives it: the
 * frame reader fills the parameters and pulses, SilkDecodeCore synthesises into the second half of
 * outputHistory, and any range coder error falls through to concealment. Both paths then share the
 * junction smoothing, comfort noise and high-pass. Each frame predicts from what the last one left
 * in the state, so frames must arrive in order, after one SilkResetDecoder.
 */
#include "module/audio_codecs/silk/SilkDecoder.h"

#include <algorithm>
#include <cstring>

#include "module/audio_codecs/silk/SilkFilters.h"
#include "module/audio_codecs/silk/SilkLinearPrediction.h"
#include "module/audio_codecs/silk/SilkMath.h"

namespace tessaromedia {
namespace {

// Output high-pass: the numerator is the same at every rate; denominators (a1, a2) by rate.
constexpr int16_t kHighPassB[3] = {8000, -16000, 8000};
// The shared numerator sums to zero, which blocks a constant level; only the poles change with the
// rate.
constexpr int16_t kHighPassA8[2] = {-15885, 7710};
constexpr int16_t kHighPassA12[2] = {-16043, 7859};
constexpr int16_t kHighPassA16[2] = {-16127, 7940};
constexpr int16_t kHighPassA24[2] = {-16220, 8030};

constexpr int32_t kExcitationSeedMultiplier = 196314165;
constexpr int32_t kExcitationSeedIncrement = 907633515;
// 1.0 in Q16, which also serves as the "gain unchanged" mark in SilkDecodeCore.
constexpr int32_t kUnityGainQ16 = 65536;

const int16_t* HighPassDenominator(int32_t rateKhz) {
  switch (rateKhz) {
    case 8:
      return kHighPassA8;
    case 12:
      return kHighPassA12;
    case 16:
      return kHighPassA16;
    default:
      return kHighPassA24;
  }
}

// Pulses to Q10 excitation with the quantiser offset and the seed's random signs.
void BuildExcitation(int32_t* excitationQ10, const int32_t* pulses, int length, int32_t seed,
                     int32_t offsetQ10) {
  for (int i = 0; i < length; ++i) {
    // The sign bit of the stepped seed is the sign of this sample. Adding the pulse at the end of
    // the loop makes later signs depend on all earlier pulses, so one wrong pulse changes the rest
    // of the frame.
    seed = SilkAdd32(SilkMul32(seed, kExcitationSeedMultiplier), kExcitationSeedIncrement);
    // The offset goes in before the sign flip, so a zero pulse still gives plus or minus the
    // offset. With an offset of 100, a pulse of 2 becomes 2148 or -2148.
    int32_t value = SilkAdd32(SilkMul32(pulses[i], 1024), offsetQ10);
    if (seed < 0) value = SilkSub32(0, value);
    excitationQ10[i] = value;
    seed = SilkAdd32(seed, pulses[i]);
  }
}

// Rebuilds the long-term history of the T + 2 samples before the write position from the output
// history, filtered by the subframe's LPC and scaled by the inverse gain.
void RewhitenHistory(SilkDecoderState* state, const int16_t* aQ12, int k, int32_t lag,
                     int32_t factor, int32_t writePosition) {
  const int32_t length = state->frameLength;
  const int32_t order = state->lpcOrder;
  // The frame reader rejects lags that start before the history; keep the read inside anyway.
  const int32_t start = std::max(length - lag - order - 2, 0);
  alignas(4) int16_t scratch[kSilkMaxFrameLength];
  int32_t memory[kSilkMaxOrder] = {};
  // The filter starts from zero memory, so its first `order` outputs are warm-up and are not used.
  // At length 320, lag 100 and order 16, start is 202: 118 samples are filtered and the last 102
  // kept. The k * subframeLength offset makes the input end just before subframe k.
  SilkMaFilter(state->outputHistory + start + k * state->subframeLength, aQ12, memory,
               scratch + start, length - start, order);
  const int32_t count = std::min(lag + 2, length - start);
  for (int32_t i = 0; i < count; ++i) {
    state->ltpHistoryQ16[writePosition - 1 - i] = SilkMulW16(factor, scratch[length - 1 - i]);
  }
}

}  // namespace

void SilkSetDecoderRate(SilkDecoderState* state, int32_t rateKhz) {
  // An unchanged rate must keep the histories, since prediction runs across frames.
  if (rateKhz == state->rateKhz) return;
  state->rateKhz = rateKhz;
  state->frameLength = 20 * rateKhz;
  state->subframeLength = 5 * rateKhz;
  if (rateKhz == 8) {
    state->lpcOrder = 10;
    state->nlsfCodebooks[0] = &kSilkNlsfVoiced10;
    state->nlsfCodebooks[1] = &kSilkNlsfUnvoiced10;
  } else {
    state->lpcOrder = 16;
    state->nlsfCodebooks[0] = &kSilkNlsfVoiced16;
    state->nlsfCodebooks[1] = &kSilkNlsfUnvoiced16;
  }
  // Only the 16 values before the subframe need clearing; synthesis writes the rest before reading
  // them.
  std::fill_n(state->lpcHistoryQ14, kSilkMaxOrder, 0);
  std::fill_n(state->outputHistory, kSilkMaxFrameLength, 0);
  std::fill_n(state->previousNlsfQ15, kSilkMaxOrder, 0);
  state->previousPitchLag = 100;
  state->previousGainIndex = 1;
  state->previousSignalType = 0;
  state->firstFrameAfterReset = 1;
  state->highPassB = kHighPassB;
  state->highPassA = HighPassDenominator(rateKhz);
}

void SilkResetDecoder(SilkDecoderState* state) {
  *state = SilkDecoderState{};
  // The cleared state has rate 0, so this call cannot take the early return.
  SilkSetDecoderRate(state, 24);
  state->firstFrameAfterReset = 1;
  // This is a divisor in SilkDecodeCore and must not stay zero.
  state->previousInverseGainQ16 = kUnityGainQ16;
  SilkComfortNoiseReset(state);
  SilkConcealReset(state);
}

void SilkShortTermSynthesis(int32_t* outQ10, const int32_t* residualQ10, int32_t* historyQ14,
                            const int16_t* aQ12, int order, int length) {
  for (int i = 0; i < length; ++i) {
    // Points at the newest past value. Q14 history times Q12 coefficients, shifted down by 16,
    // gives the Q10 of the residual; the shift by 4 below returns the result to Q14.
    const int32_t* past = historyQ14 + kSilkMaxOrder + i - 1;
    int64_t prediction = 0;
    for (int j = 0; j < order; ++j) prediction += SilkMulW16(past[-j], aQ12[j]);
    const int32_t value = SilkAdd32(residualQ10[i], static_cast<int32_t>(prediction));
    historyQ14[kSilkMaxOrder + i] = SilkLsh32(value, 4);
    outQ10[i] = value;
  }
}

void SilkDecodeCore(SilkDecoderState* state, SilkDecoderFrameParams* params, int16_t* out,
                    const int32_t* pulses) {
  const int32_t length = state->frameLength;
  const int32_t sub = state->subframeLength;
  const int32_t order = state->lpcOrder;
  const int interpolating = params->nlsfInterpolation < 4 ? 1 : 0;
  BuildExcitation(state->excitationQ10, pulses, length, params->seed,
                  kSilkQuantisationOffsetQ10[params->signalType][params->offsetType]);
  int32_t writePosition = length;
  int32_t synthesised[kSilkMaxSubframeLength];
  static constexpr int16_t kTransitionTaps[kSilkLtpTaps] = {0, 0, 4096, 0, 0};
  for (int k = 0; k < kSilkSubframes; ++k) {
    const int16_t* a = params->lpcQ12[k >> 1];
    const int16_t* taps = params->ltpTapsQ14 + k * kSilkLtpTaps;
    const int32_t gain = params->gainsQ16[k];
    int32_t lag = params->pitchLags[k];
    bool voiced = params->signalType == 0;
    // 2^32 / gain is the inverse gain in Q16. The lower bound avoids a division by zero, and the
    // cap keeps it in 16 bits for SilkMul16 and for the shift by 16 below.
    const int32_t inverseGain = std::min(SilkInverseQ(std::max(gain, 1), 32), 32767);
    // Both histories are stored divided by the gain, so a gain change must rescale them. An
    // inverse gain going from 8192 to 16384 gives 131072, which doubles the stored values.
    const int32_t adjustment = inverseGain != state->previousInverseGainQ16
                                   ? SilkDivideQ(inverseGain, state->previousInverseGainQ16, 16)
                                   : kUnityGainQ16;
    // A voiced frame concealed before an unvoiced one: soften the first half of the unvoiced
    // frame with the last pitch.
    if (state->lossCount != 0 && state->previousSignalType == 0 && params->signalType == 1 &&
        k < 2) {
      taps = kTransitionTaps;
      lag = state->previousPitchLag;
      voiced = true;
    }
    if (voiced) {
      // The mask is 3 without interpolation, so only k = 0 rebuilds; with it the mask is 1 and k =
      // 2 rebuilds too, because the LPC set changes there. Subframe 0 always rebuilds, so no
      // long-term history is carried over from the previous frame.
      if ((k & (3 - 2 * interpolating)) == 0) {
        // Both forms are Q32. The long-term scale applies only at the frame start, where the
        // history comes from the previous frame.
        const int32_t factor = k == 0 ? SilkLsh32(SilkMul16(inverseGain, params->ltpScaleQ14), 2)
                                      : SilkLsh32(inverseGain, 16);
        RewhitenHistory(state, a, k, lag, factor, writePosition);
      } else if (adjustment != kUnityGainQ16) {
        for (int32_t i = 0; i < lag + 2; ++i) {
          int32_t& value = state->ltpHistoryQ16[writePosition - 1 - i];
          value = SilkMulW32(adjustment, value);
        }
      }
    }
    for (int i = 0; i < kSilkMaxOrder; ++i) {
      state->lpcHistoryQ14[i] = SilkMulW32(adjustment, state->lpcHistoryQ14[i]);
    }
    state->previousInverseGainQ16 = inverseGain;

    int32_t* residual = state->residualQ10 + k * sub;
    const int32_t* excitation = state->excitationQ10 + k * sub;
    if (voiced) {
      for (int32_t i = 0; i < sub; ++i) {
        // The five taps read from lag - 2 to lag + 2 samples back, with tap 2 exactly at the lag.
        // Each residual is stored at once, since a lag shorter than the subframe reads it again.
        const int32_t* past = state->ltpHistoryQ16 + writePosition - lag + 2;
        int64_t prediction = 0;
        for (int j = 0; j < kSilkLtpTaps; ++j) prediction += SilkMulW16(past[-j], taps[j]);
        residual[i] = SilkAdd32(excitation[i], SilkRoundShift(static_cast<int32_t>(prediction), 4));
        state->ltpHistoryQ16[writePosition++] = SilkLsh32(residual[i], 6);
      }
    } else {
      std::copy(excitation, excitation + sub, residual);
    }
    SilkShortTermSynthesis(synthesised, residual, state->lpcHistoryQ14, a, order, sub);
    int16_t* output = state->outputHistory + length + k * sub;
    for (int32_t i = 0; i < sub; ++i) {
      output[i] =
          static_cast<int16_t>(SilkSat16(SilkRoundShift(SilkMulW32(synthesised[i], gain), 10)));
    }
    // Keeps the last 16 values as the start of the next subframe.
    std::memmove(state->lpcHistoryQ14, state->lpcHistoryQ14 + sub, sizeof(int32_t) * kSilkMaxOrder);
  }
  std::memcpy(out, state->outputHistory + length, sizeof(int16_t) * static_cast<size_t>(length));
}

int32_t SilkDecodeFrame(SilkDecoderState* state, int16_t* out, int32_t* sampleCount,
                        const uint8_t* payload, int32_t bytes, int lost, int32_t* bytesUsed) {
  *bytesUsed = 0;
  int32_t length = state->frameLength;
  int32_t result = kSilkDecodeOk;
  SilkDecoderFrameParams params;
  if (!lost) {
    // Reading a frame may switch the rate. On an error the old rate is restored, so that it agrees
    // with `length`, which was taken before the read.
    const int32_t rememberedRate = state->rateKhz;
    SilkRangeCoderState* rc = &state->rangeDecoder;
    if (state->framesDecoded == 0) SilkRangeDecoderLoad(rc, payload, bytes);
    int32_t pulses[kSilkMaxFrameLength];
    if (rc->error == 0) SilkReadFrame(state, &params, pulses, 1);
    if (rc->error != 0) {
      result = rc->error == kSilkRangeErrorPayloadTooLong ? kSilkErrPayloadTooLarge
                                                          : kSilkErrPayloadCorrupt;
      state->bytesLeft = 0;
      lost = 1;
      SilkSetDecoderRate(state, rememberedRate);
      *bytesUsed = bytes;
      // Drops half-read parameters before concealment sees them.
      params = SilkDecoderFrameParams{};
    } else {
      *bytesUsed = bytes - state->bytesLeft;
      ++state->framesDecoded;
      length = state->frameLength;
      SilkDecodeCore(state, &params, out, pulses);
      SilkConceal(state, &params, out, length, 0);
      // Cleared only now, because SilkDecodeCore needs the loss count and the previous signal type
      // to detect a voiced loss before an unvoiced frame.
      state->lossCount = 0;
      state->previousSignalType = params.signalType;
      state->firstFrameAfterReset = 0;
    }
  }
  if (lost) SilkConceal(state, &params, out, length, 1);
  // Must come before the steps below: the next frame's long-term prediction is rebuilt from this
  // copy, which has to be the plain synthesis.
  std::memcpy(state->outputHistory, out, sizeof(int16_t) * static_cast<size_t>(length));
  SilkConcealGlue(state, params, out, length);
  SilkComfortNoise(state, params, out, length);
  SilkBiquad(out, state->highPassB, state->highPassA, state->highPassMemory, out, length);
  *sampleCount = length;
  state->previousPitchLag = params.pitchLags[kSilkSubframes - 1];
  return result;
}

}  // namespace tessaromedia
