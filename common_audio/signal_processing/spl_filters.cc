/*
 * Correlates, filters, decimates and scales 16-bit vectors with 32-bit or 64-bit sums that are
 * shifted back down. The routines are independent and keep no state: the two Q12 filters find
 * their history in the samples just before the caller's pointers. The FIR paths saturate after the
 * shift and the all-pole path before it, while the scaling routines simply narrow, so their caller
 * must pick a shift that fits the result.
 */
#include "common_audio/signal_processing/spl_filters.h"

namespace tessaromedia {

namespace {

int16_t SaturateW16(int32_t value) {
  if (value > 32767) return 32767;
  if (value < -32768) return -32768;
  return static_cast<int16_t>(value);
}

}  // namespace

void TessaroSpl_CrossCorrelation(int32_t* crossCorrelation, const int16_t* seq1,
                                 const int16_t* seq2, int dimSeq, int dimCrossCorrelation,
                                 int rightShifts, int stepSeq2) {
  for (int i = 0; i < dimCrossCorrelation; ++i) {
    const int16_t* lagged = seq2 + i * stepSeq2;
    int32_t sum = 0;
    for (int j = 0; j < dimSeq; ++j) {
      // Each product is shifted before it is added, which limits the growth of the 32-bit sum but
      // floors every term: products 1, 2, 3 with a shift of 1 give 0 + 1 + 1 = 2, not 6 >> 1 = 3.
      sum += (static_cast<int32_t>(seq1[j]) * lagged[j]) >> rightShifts;
    }
    crossCorrelation[i] = sum;
  }
}

void TessaroSpl_FilterMAFastQ12(const int16_t* in, int16_t* out, const int16_t* b, int bLength,
                                int length) {
  for (int i = 0; i < length; ++i) {
    int32_t sum = 0;
    // Reads reach back to in[i - bLength + 1], so writing `out` over `in` would destroy samples
    // that later outputs need when bLength exceeds 1.
    for (int j = 0; j < bLength; ++j) sum += static_cast<int32_t>(b[j]) * in[i - j];
    out[i] = SaturateW16((sum + 2048) >> 12);
  }
}

void TessaroSpl_FilterARFastQ12(const int16_t* in, int16_t* out, const int16_t* a, int aLength,
                                int length) {
  // Limits that keep the rounded result inside 16 bits after the shift.
  constexpr int64_t kHighest = 134215679;
  constexpr int64_t kLowest = -134217728;
  for (int i = 0; i < length; ++i) {
    int64_t sum = static_cast<int64_t>(a[0]) * in[i];
    // The feedback uses the rounded 16-bit outputs already written, so samples must be computed in
    // order. There is no division by a[0]; 4096 there means unit gain.
    for (int j = 1; j < aLength; ++j) sum -= static_cast<int64_t>(a[j]) * out[i - j];
    // The upper limit is 32767 × 4096 + 2047: adding 2048 and shifting gives 32767, while one more
    // would give 32768 and wrap in the cast.
    if (sum > kHighest) sum = kHighest;
    if (sum < kLowest) sum = kLowest;
    out[i] = static_cast<int16_t>((sum + 2048) >> 12);
  }
}

int TessaroSpl_DownsampleFast(const int16_t* in, int inLength, int16_t* out, int outLength,
                              const int16_t* coefficients, int coefficientsLength, int factor,
                              int delay) {
  if (outLength <= 0 || coefficientsLength <= 0 || factor <= 0) return -1;
  // The first output's oldest sample is in[delay - coefficientsLength + 1], which must not fall
  // before the input; the next check bounds the last output's newest sample.
  if (delay < coefficientsLength - 1) return -1;
  if ((outLength - 1) * factor + delay >= inLength) return -1;
  for (int k = 0; k < outLength; ++k) {
    const int16_t* newest = in + k * factor + delay;
    int32_t sum = 2048;
    for (int i = 0; i < coefficientsLength; ++i) {
      sum += static_cast<int32_t>(coefficients[i]) * newest[-i];
    }
    out[k] = SaturateW16(sum >> 12);
  }
  return 0;
}

void TessaroSpl_ScaleVectorWithRound(const int16_t* in, int16_t gain, int rightShifts, int16_t* out,
                                     int length) {
  // A shift of 0 needs its own case, since 1 << -1 is undefined.
  const int32_t round = rightShifts > 0 ? (1 << (rightShifts - 1)) : 0;
  for (int i = 0; i < length; ++i) {
    out[i] = static_cast<int16_t>((static_cast<int32_t>(in[i]) * gain + round) >> rightShifts);
  }
}

int TessaroSpl_ScaleAndAddVectorsWithRound(const int16_t* in1, int16_t scale1, const int16_t* in2,
                                           int16_t scale2, int rightShifts, int16_t* out,
                                           int length) {
  // A negative shift must be refused here, before it is used to shift the sum.
  if (in1 == nullptr || in2 == nullptr || out == nullptr || length <= 0 || rightShifts < 0) {
    return -1;
  }
  const int32_t round = rightShifts > 0 ? (1 << (rightShifts - 1)) : 0;
  for (int i = 0; i < length; ++i) {
    int32_t sum = static_cast<int32_t>(in1[i]) * scale1 + static_cast<int32_t>(in2[i]) * scale2;
    out[i] = static_cast<int16_t>((sum + round) >> rightShifts);
  }
  return 0;
}

}  // namespace tessaromedia
