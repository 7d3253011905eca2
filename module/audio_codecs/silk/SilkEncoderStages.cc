/*
 * Turns the analysis results of one frame into what the quantiser works with: a perceptually
 * weighted input, quantised gains with the rate-distortion weight, quantised prediction filters
 * and quantised long-term prediction taps. The stages meet in SilkEncoderFrameControl, where they
 * read the analysis values and write back indices and filters. Filter memories, the last lag and
 * the last gain index live in SilkEncoderState and carry over, so frames have to be processed in
 * order. Signal type 0 selects the voiced path throughout. The arithmetic is fixed point, and the
 * shifts only hold for the Q formats in the names.
 */
#include "module/audio_codecs/silk/SilkEncoderStages.h"

#include <algorithm>

#include "module/audio_codecs/silk/SilkGainQuantiser.h"
#include "module/audio_codecs/silk/SilkMath.h"
#include "module/audio_codecs/silk/SilkNlsf.h"

namespace tessaromedia {
namespace {

// Q14 like the search costs, so about 0.67 for the sum over the subframes.
constexpr int32_t kLtpLowComplexityStop = 11010;
// Wraps indices into a 512-entry ring; the size must stay a power of two for the mask to work.
constexpr int kPrefilterHistoryMask = 511;

}  // namespace

// Predicts each sample from a chain of all-pass sections and outputs the difference. With warpQ16
// at 0 the chain becomes a plain delay line. The state s holds order + 1 values in Q14 and must
// persist between calls.
void SilkWarpedResidual(int32_t* s, int16_t* out, const int16_t* a, const int16_t* in,
                        int32_t warpQ16, int n, int order) {
  for (int k = 0; k < n; ++k) {
    // The first section needs the previous input, so it is computed before s[0] takes the new one.
    // Below, t1 and t2 alternate in the same way to hold a section's output until its old state
    // has been read.
    int32_t t2 = SilkMulAddW16(s[0], s[1], warpQ16);
    s[0] = SilkLsh32(in[k], 14);
    int32_t t1 = SilkMulAddW16(s[1], SilkSub32(s[2], t2), warpQ16);
    s[1] = t2;
    int32_t acc = SilkMulW16(t2, a[0]);
    // Two sections per pass, so the order must be even; the last coefficient is applied after the
    // loop.
    for (int i = 2; i < order; i += 2) {
      t2 = SilkMulAddW16(s[i], SilkSub32(s[i + 1], t1), warpQ16);
      s[i] = t1;
      acc = SilkMulAddW16(acc, t1, a[i - 1]);
      t1 = SilkMulAddW16(s[i + 1], SilkSub32(s[i + 2], t2), warpQ16);
      s[i + 1] = t2;
      acc = SilkMulAddW16(acc, t2, a[i]);
    }
    s[order] = t1;
    acc = SilkMulAddW16(acc, t1, a[order - 1]);
    // A Q14 state times a Q13 coefficient, less the 16 bits the multiply drops, is Q11, hence the
    // shift by 11.
    out[k] = static_cast<int16_t>(SilkSat16(in[k] - SilkRoundShift(acc, 11)));
  }
}

// Runs the tilt and low-frequency recursions over the input and subtracts a three-tap harmonic
// part taken one pitch lag back. A lag of 0 leaves the harmonic part out.
void SilkPrefilterSubframe(SilkPrefilterState* state, int16_t* weighted, const int32_t* filteredQ12,
                           int32_t harmonicTaps, int32_t tiltQ14, int32_t lowFrequency, int lag,
                           int n) {
  int16_t* h = state->shapingHistory;
  int32_t p = state->historyPosition;
  int32_t ar = state->lowFrequencyArQ12;
  int32_t ma = state->lowFrequencyMaQ12;
  for (int i = 0; i < n; ++i) {
    int32_t harmonic = 0;
    if (lag > 0) {
      // The ring is written downwards, so older samples sit at higher indices and p is still the
      // previous sample here. With lag 100, index p + 99 is therefore exactly 100 samples back,
      // and the outer taps are its two neighbours.
      const int32_t q = lag + p;
      // The outer taps' sum is kept whole: two loud samples must not wrap.
      const int32_t outer = h[(q - 2) & kPrefilterHistoryMask] + h[q & kPrefilterHistoryMask];
      harmonic = SilkAdd32(SilkMul32(outer, static_cast<int16_t>(harmonicTaps)),
                           SilkMul16(h[(q - 1) & kPrefilterHistoryMask], harmonicTaps >> 16));
    }
    // Both feedback terms use last sample's ar and ma, so they must be computed before either is
    // updated. Q12 times Q14 less 16 bits is Q10, and the shift by 2 restores Q12.
    const int32_t tilt = SilkMulW16(ar, tiltQ14);
    const int32_t low = SilkMulWHigh16(ar, lowFrequency) + SilkMulW16(ma, lowFrequency);
    ar = SilkSub32(filteredQ12[i], SilkLsh32(tilt, 2));
    ma = SilkSub32(ar, SilkLsh32(low, 2));
    p = (p - 1) & kPrefilterHistoryMask;
    // The history keeps the signal before the harmonic subtraction, so that part never feeds back
    // into itself.
    h[p] = static_cast<int16_t>(SilkSat16(SilkRoundShift(ma, 12)));
    weighted[i] = static_cast<int16_t>(SilkSat16(SilkRoundShift(SilkSub32(ma, harmonic), 12)));
  }
  state->historyPosition = p;
  state->lowFrequencyArQ12 = ar;
  state->lowFrequencyMaQ12 = ma;
}

void SilkPrefilterFrame(SilkEncoderState* encoder, const SilkEncoderFrameControl& control,
                        int16_t* weighted, const int16_t* input) {
  SilkPrefilterState* state = &encoder->prefilter;
  const int n = encoder->subframeLength;
  int lag = state->previousLag;
  for (int k = 0; k < kSilkSubframes; ++k) {
    // Frames of other types keep the lag stored at the end of the previous frame.
    if (control.indices.signalType == 0) lag = control.pitchLags[k];
    const int32_t hg = SilkMulW16(control.harmonicShapingGainQ14[k],
                                  16384 - control.harmonicBoostQ14[k]);  // Q12
    // The centre tap goes in the high half and the outer tap in the low half. A gain of 4096 (1.0
    // in Q12) gives 2048 and twice 1024, which add up to the gain again.
    const int32_t taps =
        static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(hg >> 1)) << 16) |
                             static_cast<uint16_t>(hg >> 2));

    int16_t residual[kSilkMaxSubframeLength];
    SilkWarpedResidual(state->warpedStateQ14, residual, control.shapingAnalysisQ13[k], input + k * n,
                       encoder->warpingQ16, n, encoder->shapingOrder);

    // First-order tilt: the pre-gain, less a little of the previous sample.
    const int32_t b0 = SilkRoundShift(control.preGainQ14[k], 2);
    // Q26, where 3355443 is 0.05. With boost and quality at 0, a pre-gain of 16384 gives b0 = 4096
    // and b1 = -205, a twentieth of it.
    const int32_t t = 3355443 + SilkMul16(control.harmonicBoostQ14[k], hg) +
                      SilkMul16(control.codingQualityQ14, 410);
    const int32_t b1 = SilkSat16(SilkRoundShift(SilkMulW16(t, -control.preGainQ14[k]), 12));
    int32_t filtered[kSilkMaxSubframeLength];
    // The first sample needs the last residual of the previous subframe, which is kept in the
    // state.
    filtered[0] = SilkMul16(residual[0], b0) + SilkMul16(state->harmonicHighPassState, b1);
    for (int j = 1; j < n; ++j) {
      filtered[j] = SilkMul16(residual[j], b0) + SilkMul16(residual[j - 1], b1);
    }
    state->harmonicHighPassState = residual[n - 1];

    SilkPrefilterSubframe(state, weighted + k * n, filtered, taps, control.tiltQ14[k],
                          control.lowFrequencyShaping[k], lag, n);
  }
  state->previousLag = control.pitchLags[kSilkSubframes - 1];
}

void SilkGainStage(SilkEncoderState* encoder, SilkEncoderFrameControl* control) {
  const bool voiced = control->indices.signalType == 0;
  if (voiced) {
    // Strong long-term prediction lowers the gains by up to a half.
    const int32_t s = SilkLogisticQ15(SilkRoundShift(control->ltpPredictionGainQ7 - 1536, 4));
    // s is Q15 but the multiply drops 16 bits, so it acts at half its value: a prediction gain of
    // 1536 puts the logistic at its midpoint and takes a quarter off.
    for (int32_t& g : control->gainsQ16) g = SilkMulAddW16(g, g, -s);
  }

  // Floor of the gains from the residual energies and the SNR target.
  const int32_t limit =
      SilkLogQ7ToLin(SilkMulW16(8960 - control->currentSnrQ7, 21627)) / encoder->subframeLength;
  // The factor 21627 is 0.33 in Q16, so a target 384 higher in Q7 lowers the exponent by about one
  // octave and roughly halves the limit.
  for (int k = 0; k < kSilkSubframes; ++k) {
    int32_t part = SilkMulW32(control->residualEnergy[k], limit);
    const int32_t q = control->residualEnergyQ[k];
    if (q > 0) {
      // A shift by 32 or more is undefined, and nothing would be left of the value anyway.
      part = q < 32 ? SilkRoundShift(part, q) : 0;
    } else if (q < 0) {
      part = part > (INT32_MAX >> -q) ? INT32_MAX : SilkLsh32(part, -q);
    }
    const int32_t gain = control->gainsQ16[k];
    int32_t squared = SilkAddSat32(part, SilkMulHigh32(gain, gain));
    // Small sums are redone with 16 more fraction bits. A gain of 131072 squares to only 4 here
    // but to 262144 in Q16, whose root 512 shifted by 8 gives 131072 back. Below 32767 the shifted
    // sum still fits 31 bits.
    if (squared < 32767) {
      squared = SilkAdd32(SilkLsh32(part, 16), SilkMulW32(gain, gain));
      control->gainsQ16[k] = SilkShiftLeftSat32(SilkApproxRoot(squared), 8);
    } else {
      control->gainsQ16[k] = SilkShiftLeftSat32(SilkApproxRoot(squared), 16);
    }
  }

  SilkGainQuantise(control->indices.gainIndices, control->gainsQ16, &encoder->previousGainIndex,
                   encoder->framesInPacket);

  if (voiced) {
    // Both terms are Q7, so the limit of 128 is 1.0. This must come before the offset lookup,
    // which uses the type chosen here.
    control->indices.offsetType =
        control->ltpPredictionGainQ7 + (control->inputTiltQ15 >> 8) > 128 ? 0 : 1;
  }
  const int32_t offsetQ10 =
      kSilkQuantisationOffsetQ10[control->indices.signalType][control->indices.offsetType];
  // Q10. With 4 states, activity 256 and both qualities at 16384 this is about 1229 - 200 - 308 -
  // 205 - 103 = 413, plus one and a half times the offset.
  control->lambdaQ10 = 1229 - 50 * encoder->delayedDecisionStates +
                       SilkMulW16(-78642, encoder->speechActivityQ8) +
                       SilkMulW16(-818, control->inputQualityQ14) +
                       SilkMulW16(-409, control->codingQualityQ14) + SilkMulW16(98304, offsetQ10);
}

// Weights the vector, passes it through the codebook search and builds one prediction filter for
// each half of the frame.
void SilkNlsfStage(SilkEncoderState* encoder, SilkEncoderFrameControl* control, int32_t* nlsfQ15) {
  const int order = encoder->predictionOrder;
  const int32_t activity = encoder->speechActivityQ8;
  int32_t muQ15, fluctuationQ16;
  if (control->indices.signalType == 0) {
    // More speech activity lowers both values: for a voiced frame, going from 0 to 256 takes muQ15
    // from 66 to 33 and fluctuationQ16 from 6554 to 3277.
    muQ15 = 66 + SilkMulW16(-8388, activity);
    fluctuationQ16 = 6554 + SilkMulW16(-838848, activity);
  } else {
    muQ15 = 164 + SilkMulW16(-33554, activity);
    fluctuationQ16 = 13107 + SilkMulW16(-1677696, activity + control->sparsenessQ8);
  }
  muQ15 = std::max(muQ15, 1);

  int32_t weights[kSilkMaxOrder];
  SilkNlsfWeights(weights, nlsfQ15, order);
  const int32_t f = control->indices.nlsfInterpolation;
  const bool interpolate = encoder->nlsfInterpolationAllowed && f < 4;
  if (interpolate) {
    // The first half's vector counts too, by the square of its share.
    int32_t blended[kSilkMaxOrder], blendedWeights[kSilkMaxOrder];
    SilkBlendVectors(blended, encoder->previousNlsfQ15, nlsfQ15, f, order);
    SilkNlsfWeights(blendedWeights, blended, order);
    for (int i = 0; i < order; ++i) {
      // For f = 2 this is half the weight plus 4/32 of the blended one. f stays below 4, so the
      // factor is at most 18432 and fits a signed 16-bit operand.
      weights[i] = (weights[i] >> 1) + SilkMulW16(blendedWeights[i], (f * f) << 11);
    }
  }

  SilkNlsfEncode(control->indices.nlsfIndices, nlsfQ15,
                 *encoder->nlsfCodebooks[control->indices.signalType], encoder->previousNlsfQ15,
                 weights, muQ15, fluctuationQ16, encoder->nlsfSurvivors, order,
                 encoder->firstFrameAfterReset);
  SilkNlsfToLpcStable(control->lpcQ12[1], nlsfQ15, order);
  if (interpolate) {
    int32_t blended[kSilkMaxOrder];
    // Blended again because nlsfQ15 has been through SilkNlsfEncode since; the earlier blend
    // served only the weights.
    SilkBlendVectors(blended, encoder->previousNlsfQ15, nlsfQ15, f, order);
    SilkNlsfToLpcStable(control->lpcQ12[0], blended, order);
  } else {
    std::copy(control->lpcQ12[1], control->lpcQ12[1] + order, control->lpcQ12[0]);
  }
}

// Picks the vector with the lowest weighted squared error plus rate cost. On a tie the earlier one
// stays.
void SilkLtpCodebookSearch(int32_t* index, int32_t* rateDistortion, const int16_t* vectorQ14,
                           const int32_t* weightsQ18, const int16_t* codebookQ14,
                           const int16_t* lengthsQ6, int32_t muQ8, int size) {
  *rateDistortion = INT32_MAX;
  *index = 0;
  for (int v = 0; v < size; ++v) {
    const int16_t* c = codebookQ14 + v * kSilkLtpTaps;
    int32_t d[kSilkLtpTaps];
    for (int i = 0; i < kSilkLtpTaps; ++i) d[i] = static_cast<int16_t>(vectorQ14[i] - c[i]);
    // Q8 times Q6 is Q14, the same scale as the error terms added below.
    int32_t cost = SilkMul16(muQ8, lengthsQ6[v]);
    for (int r = 0; r < kSilkLtpTaps; ++r) {
      const int32_t* row = weightsQ18 + r * kSilkLtpTaps;
      int32_t t = 0;
      for (int s = r + 1; s < kSilkLtpTaps; ++s) t = SilkMulAddW16(t, row[s], d[s]);
      // Only the upper triangle is read and its sum doubled, so the weight matrix has to be
      // symmetric.
      t = SilkMulAddW16(SilkLsh32(t, 1), row[r], d[r]);
      cost = SilkMulAddW16(cost, t, d[r]);
    }
    if (cost < *rateDistortion) {
      *rateDistortion = cost;
      *index = v;
    }
  }
}

// Tries every codebook for the whole frame, since all subframes share one, and replaces the taps
// in bQ14 with the chosen vectors.
void SilkLtpGainQuantizer(int16_t* bQ14, int32_t* indices, int32_t* periodicity,
                          const int32_t* weightsQ18, int32_t muQ8, int lowComplexity) {
  int32_t best = INT32_MAX;
  *periodicity = 0;
  for (int k = 0; k < kSilkLtpCodebooks; ++k) {
    int32_t trial[kSilkSubframes];
    int32_t total = 0;
    for (int j = 0; j < kSilkSubframes; ++j) {
      int32_t cost;
      SilkLtpCodebookSearch(&trial[j], &cost, bQ14 + j * kSilkLtpTaps,
                            weightsQ18 + j * kSilkLtpTaps * kSilkLtpTaps, kSilkLtpCodebook[k],
                            kSilkLtpBitsQ6[k], muQ8, kSilkLtpCodebookSize[k]);
      total = SilkAddSat32(total, std::max(cost, 0));
    }
    // Kept below the starting value of best, so the first codebook is always accepted and the
    // indices are filled even when the sum saturates.
    total = std::min(total, INT32_MAX - 1);
    if (total < best) {
      best = total;
      std::copy(trial, trial + kSilkSubframes, indices);
      *periodicity = k;
    }
    // Earlier codebooks did not get under the limit, or the loop would have ended, so this one is
    // also the best so far.
    if (lowComplexity && total < kLtpLowComplexityStop) break;
  }
  // The taps are overwritten only now, because each codebook has to be compared with the
  // unquantised ones.
  const int16_t* codebook = kSilkLtpCodebook[*periodicity];
  for (int j = 0; j < kSilkSubframes; ++j) {
    std::copy(codebook + indices[j] * kSilkLtpTaps, codebook + (indices[j] + 1) * kSilkLtpTaps,
              bQ14 + j * kSilkLtpTaps);
  }
}

}  // namespace tessaromedia
