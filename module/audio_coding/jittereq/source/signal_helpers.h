#pragma once

#include <cstdint>

namespace tessaromedia {

struct JitterEqSignalState;

constexpr int kRandomTableLength = 256;
constexpr int kMaxRandomLength = 510;
constexpr int kCorrelationLags4k = 54;
constexpr int kCorrelationPeakLags4k = 51;

// White noise of RMS 8192 (unit variance in Q13), zero mean.
extern const int16_t kJitterEqRandomTable[kRandomTableLength];

// `n` (≤ 510) values from the random table, advancing the signal half's seed; a vector longer
// than 256 is drawn in two draws.
void JitterEq_RandomVector(JitterEqSignalState& signal, int16_t* out, int n);
// The first expansion of an episode starts with the table itself; only values beyond 256 are
// drawn.
void JitterEq_RandomVectorAnalysis(JitterEqSignalState& signal, int16_t* out, int n);

// Decimation to 4 kHz with the rate's low-pass filter: out[k] uses the input up to
// in[k × factor + delay]. −1 for another rate or an input too short.
int JitterEq_DecimateTo4k(const int16_t* in, int inLength, int rate, int16_t* out, int outLength,
                          int delay);
// Taps of the rate's decimation filter (3, 5, 7), 0 for another rate.
int JitterEq_DecimationTaps(int rate);
// The 4 kHz decimation used before time stretching: 110 samples.
int TessaroJitterEQ_Decimate4k(const int16_t* signal, int length, int rate, int16_t* out,
                               int outLength);

// Autocorrelation of the expansion window at 4 kHz for lags 10..63, normalised to 16 bits.
// Returns the number of lags to search for peaks (51).
int JitterEq_Correlation4k(const JitterEqSignalState& signal,
                           int16_t correlation[kCorrelationLags4k]);

// Finds `peaks` maxima of data[0..length) (data is changed). Positions are in samples at the
// rate (twice fsMult per input step, refined by a parabolic fit); values are the fitted peaks.
void JitterEq_PeakSearch(int16_t* data, int length, int peaks, int fsMult, int16_t* positions,
                         int16_t* values);
// Refines a maximum p[1] between p[0] and p[2]: `offset` in rate samples around the centre
// (−fsMult..fsMult) and the fitted value.
void JitterEq_ParabolicFit(const int16_t* p, int fsMult, int& offset, int16_t& value);
// The lag in lo..hi with the least Σ|s[j] − s[j − lag]| over the `n` samples before `signalEnd`.
void JitterEq_MinDistortion(const int16_t* signalEnd, int lo, int hi, int n, int& bestLag,
                            int32_t& distortion);

// out[i] = (f a[i] + (16384 − f) b[i] + 8192) >> 14 with f falling by `step`; returns the final f.
int16_t JitterEq_CrossFade(int16_t* out, const int16_t* a, const int16_t* b, int16_t factor,
                           int16_t step, int n);
// Gain from 1.0 down by `slope` (Q20) per sample.
void JitterEq_FadeOutWithSlope(int16_t* x, int32_t slope, int n);
// y = x × factor (Q14), the factor moving by `slope` (Q20) per sample within 0..16384.
void JitterEq_FadeWithFactorAndSlope(const int16_t* x, int16_t& factor, int16_t* y, int32_t slope,
                                     int n);

// Correlations brought to 16 bits: each shifted down by max(0, headroom − normalisation shift
// of the largest magnitude).
void JitterEq_NormaliseTo16(const int32_t* raw, int n, int headroom, int16_t* out);
// Σ x[i]², in 64 bits.
int64_t JitterEq_Energy64(const int16_t* x, int n);

// Square root of a 64-bit value, rounded down.
uint32_t JitterEq_Sqrt64(uint64_t value);
// corr / sqrt(energy1 × energy2) in Q14, limited to 0..16384; 0 when an energy is 0.
int16_t JitterEq_CorrelationCoefficientQ14(int64_t correlation, int64_t energy1, int64_t energy2);
// Σ a[i] b[i] and the energies of a and b, in 64 bits.
void JitterEq_CorrelationAndEnergies(const int16_t* a, const int16_t* b, int n,
                                     int64_t& correlation, int64_t& energyA, int64_t& energyB);

}  // namespace tessaromedia
