/*
 * Fixed-point signal routines: pseudo-random noise, decimation to 4 kHz, correlation and peak
 * search, fades, and 64-bit energy and correlation measures. JitterEq_Correlation4k decimates the
 * end of the history, correlates it with itself and scales the result to 16 bits, a form that
 * JitterEq_PeakSearch can take; the search refines its peaks with JitterEq_ParabolicFit. Only the
 * random draws change the signal state, through its seed and increment, so their order affects
 * later noise. Gains are Q14, with Q20 used inside the slope fades so that small steps are not
 * lost.
 */
#include "module/audio_coding/jittereq/source/signal_helpers.h"

#include <cstdlib>

#include "common_audio/signal_processing/spl_filters.h"
#include "common_audio/signal_processing/spl_min_max.h"
#include "module/audio_coding/jittereq/source/jittereq_defines.h"
#include "module/audio_coding/jittereq/source/signal_state.h"

namespace tessaromedia {

// Eight values as given, then a fixed Gaussian sequence (σ 8192, clipped to ±24340) generated
// once and adjusted so that the table's sum is 0.
const int16_t kJitterEqRandomTable[kRandomTableLength] = {
    2680,   5532,   441,    5520,   16170,  -5146,  -1024,  -8733,  -888,   6912,  13847,  9974,
    -7444,  -18336, -7317,  -8691,  775,    -3333,  -6127,  6800,   -541,   -9536, 2856,   -6227,
    7115,   5042,   1590,   -8592,  -795,   7310,   -3169,  -1682,  9283,   -4870, -2199,  -11730,
    7273,   3204,   16582,  -7597,  4864,   -9781,  254,    3798,   6331,   479,   4547,   7287,
    -10736, -8959,  -3106,  -9287,  13716,  -2848,  -7401,  -1666,  -3875,  5191,  8295,   -679,
    -2904,  -4611,  -9418,  12526,  16862,  9364,   22865,  -9145,  -2757,  15182, 9497,   -19155,
    4895,   1892,   3875,   -4031,  8909,   -12424, -226,   -10754, 2407,   9126,  -3970,  7034,
    107,    2545,   -4557,  11120,  -46,    -13343, 473,    5770,   -12936, 713,   -831,   6041,
    -6185,  17748,  13000,  2366,   -7509,  9343,   3762,   -9470,  -3748,  -8892, 6764,   135,
    6391,   -8880,  -1869,  -1341,  -5113,  -2743,  15300,  2354,   -3863,  9603,  -3968,  7806,
    -14242, -3722,  7722,   -944,   4013,   6081,   1349,   6646,   7828,   -5146, -4382,  3359,
    -14843, 3619,   11081,  -1056,  5036,   -8606,  -1700,  1624,   -10989, 5218,  -15954, 3933,
    -11765, -9779,  -9781,  -13086, 15510,  -3911,  5770,   -1365,  7513,   4294,  6276,   4738,
    4104,   -2779,  15596,  -1566,  -10970, -3900,  8317,   3928,   -7819,  -805,  1023,   -1300,
    -8232,  -8270,  1817,   -1208,  7078,   8680,   -1609,  9755,   -9093,  -5656, -15598, 6566,
    21088,  1972,   11,     2559,   1489,   -7820,  -3635,  -6879,  -19757, -4276, 2505,   4562,
    -7993,  1876,   5415,   -4341,  1601,   -5172,  8254,   -4061,  9644,   3960,  -2069,  3938,
    -947,   -12297, -588,   -16301, 5489,   2900,   -15134, -2851,  7556,   -3383, -2321,  8900,
    -3759,  8328,   -7767,  12601,  672,    -9269,  6548,   -17111, -13945, 4672,  -5129,  -5294,
    -3503,  9235,   2489,   -1301,  -789,   -7976,  -844,   6453,   -324,   -4,    -1192,  6508,
    -11463, -8358,  -13062, 1042,   -13157, -3809,  2851,   7640,   -1804,  15344, 2178,   14143,
    58,     -2231,  2287,   14311,
};

namespace {

// Symmetric low-pass filters whose coefficients sum to 4096, 4095 and 4109, about unity gain in
// Q12. Their lengths must agree with JitterEq_DecimationTaps.
constexpr int16_t kFilter8k[] = {1229, 1638, 1229};
constexpr int16_t kFilter16k[] = {614, 819, 1229, 819, 614};
constexpr int16_t kFilter32k[] = {584, 512, 625, 667, 625, 512, 584};

const int16_t* DecimationFilter(int rate) {
  if (rate == 8000) return kFilter8k;
  if (rate == 16000) return kFilter16k;
  if (rate == 32000) return kFilter32k;
  return nullptr;
}

// Moves the increment by 2 modulo 256 and then steps through the table by it, wrapping with the
// mask. With seed 0 and increment 1, the increment becomes 3 and entries 3, 6, 9 follow. An odd
// increment stays odd, and then 256 draws visit each table entry once.
void Draw(JitterEqSignalState& signal, int16_t* out, int n) {
  signal.randomIncrement = static_cast<int16_t>((signal.randomIncrement + 2) & 255);
  for (int i = 0; i < n; ++i) {
    signal.randomSeed += signal.randomIncrement;
    out[i] = kJitterEqRandomTable[signal.randomSeed & 255];
  }
}

// x positions (× 120 = twice the fractional offset) and the parabola's weights per row.
struct FitRow {
  int16_t x;
  int16_t a;
  int16_t b;
};
// With u = x / 240 counted from p[0], the centre is x = 240 and the rows span half an input step
// to either side. The weights are a = 128u² and b = 128u, rounded, so the centre row has 128 and
// 128.
constexpr FitRow kFitRows[17] = {
    {120, 32, 64},   {140, 44, 75},   {150, 50, 80},   {160, 57, 85},   {180, 72, 96},
    {200, 89, 107},  {210, 98, 112},  {220, 108, 117}, {240, 128, 128}, {260, 150, 139},
    {270, 162, 144}, {280, 174, 149}, {300, 200, 160}, {320, 228, 171}, {330, 242, 176},
    {340, 257, 181}, {360, 288, 192},
};
// Each list picks 2 × fsMult + 1 evenly spaced rows, with the centre row 8 in the middle.
// kRowsOther has 13 entries spaced 20 apart in x, which suits an fsMult of 6.
constexpr int16_t kRows1[] = {0, 8, 16};
constexpr int16_t kRows2[] = {0, 4, 8, 12, 16};
constexpr int16_t kRows4[] = {0, 2, 4, 6, 8, 10, 12, 14, 16};
constexpr int16_t kRowsOther[] = {0, 1, 3, 4, 5, 7, 8, 9, 11, 12, 13, 15, 16};

}  // namespace

// Lengths above 510 are cut, and the rest of out is not written. For n = 300 the draws are 256 and
// 44 values; the second uses a new increment, so it does not simply repeat the first.
void JitterEq_RandomVector(JitterEqSignalState& signal, int16_t* out, int n) {
  if (n > kMaxRandomLength) n = kMaxRandomLength;
  if (n > kRandomTableLength) {
    Draw(signal, out, kRandomTableLength);
    Draw(signal, out + kRandomTableLength, n - kRandomTableLength);
    return;
  }
  Draw(signal, out, n);
}

// Up to 256 values the seed and increment stay untouched; beyond that a single draw advances them.
void JitterEq_RandomVectorAnalysis(JitterEqSignalState& signal, int16_t* out, int n) {
  if (n > kMaxRandomLength) n = kMaxRandomLength;
  const int fromTable = n < kRandomTableLength ? n : kRandomTableLength;
  for (int i = 0; i < fromTable; ++i) out[i] = kJitterEqRandomTable[i];
  if (n > kRandomTableLength) Draw(signal, out + kRandomTableLength, n - kRandomTableLength);
}

int JitterEq_DecimationTaps(int rate) {
  if (rate == 8000) return 3;
  if (rate == 16000) return 5;
  if (rate == 32000) return 7;
  return 0;
}

// Keeps one sample in rate / 4000, that is 2, 4 or 8. The rate is checked first, so an unsupported
// one returns -1 before the filter is used.
int JitterEq_DecimateTo4k(const int16_t* in, int inLength, int rate, int16_t* out, int outLength,
                          int delay) {
  const int16_t* filter = DecimationFilter(rate);
  if (filter == nullptr) return -1;
  return TessaroSpl_DownsampleFast(in, inLength, out, outLength, filter,
                                   JitterEq_DecimationTaps(rate), rate / 4000, delay);
}

int TessaroJitterEQ_Decimate4k(const int16_t* signal, int length, int rate, int16_t* out,
                               int outLength) {
  // The last value also catches unsupported rates, which JitterEq_DecimateTo4k then refuses.
  const int delay = rate == 8000 ? 4 : rate == 16000 ? 7 : 10;
  return JitterEq_DecimateTo4k(signal, length, rate, out, outLength, delay);
}

// Correlates the newest 60 of 124 decimated samples with the same signal 10 to 63 samples earlier.
// The longest lag starts at index 64 - 63 = 1, so all reads stay inside the decimated block.
int JitterEq_Correlation4k(const JitterEqSignalState& signal,
                           int16_t correlation[kCorrelationLags4k]) {
  constexpr int kDecimated = 124;
  constexpr int kCorrelated = 60;
  constexpr int kStart = 64;
  constexpr int kFirstLag = 10;
  const int factor = signal.rate / 4000;
  const int taps = JitterEq_DecimationTaps(signal.rate);
  const int16_t* windowEnd = signal.history + signal.endIndex;
  // Steps back far enough for the filter's first taps, so the history must hold that many samples
  // before endIndex: 248 + 2 = 250 at 8 kHz. The delay of 3 then puts the last output at 123 × 2 +
  // 3 = 249, the newest sample.
  const int16_t* in = windowEnd - kDecimated * factor - (taps - 1);
  int16_t decimated[kDecimated];
  // An unsupported rate gives an all-zero correlation but the usual lag count, so the return value
  // does not reveal the failure.
  if (JitterEq_DecimateTo4k(in, kDecimated * factor + taps - 1, signal.rate, decimated, kDecimated,
                            taps - 1 + factor - 1) < 0) {
    for (int i = 0; i < kCorrelationLags4k; ++i) correlation[i] = 0;
    return kCorrelationPeakLags4k;
  }
  // Scales the block up to use the 16-bit range, which keeps precision for quiet input: a maximum
  // of 1000 is shifted by 5 to 32000. Silence is left unshifted.
  const int16_t maximum = TessaroSpl_MaxAbsValueW16(decimated, kDecimated);
  const int shift = maximum == 0 ? 0 : TessaroSpl_NormW16(maximum);
  for (int16_t& value : decimated) value = static_cast<int16_t>(value << shift);

  int32_t raw[kCorrelationLags4k];
  // The shift of 6 makes room for the sum: 60 products of up to 2^30 become 60 × 2^24, just under
  // 2^30. The step of -1 moves the second sequence back one sample per lag, so raw[0] belongs to
  // lag 10.
  TessaroSpl_CrossCorrelation(raw, decimated + kStart, decimated + kStart - kFirstLag, kCorrelated,
                              kCorrelationLags4k, 6, -1);
  JitterEq_NormaliseTo16(raw, kCorrelationLags4k, 18, correlation);
  return kCorrelationPeakLags4k;
}

// Puts the parabola p0 + (b·u + q·u²) / 2 through the three points and picks the table row nearest
// to its top. For p = {100, 200, 180} and fsMult 2, b is 320 and q is -120, so the top lies at x =
// 320. The nearest row is x = 300, which gives offset 1 and value 52800 >> 8 = 206.
void JitterEq_ParabolicFit(const int16_t* p, int fsMult, int& offset, int16_t& value) {
  const int16_t* rows = kRowsOther;
  if (fsMult == 1) rows = kRows1;
  if (fsMult == 2) rows = kRows2;
  if (fsMult == 4) rows = kRows4;
  // Rows are numbered from 1: row(fsMult) is the half step left of the centre's neighbour.
  auto row = [&](int i) -> const FitRow& { return kFitRows[rows[i - 1]]; };
  const int32_t p0 = p[0];
  const int32_t p1 = p[1];
  const int32_t p2 = p[2];
  const int32_t b = 4 * p1 - 3 * p0 - p2;
  const int32_t q = p0 + p2 - 2 * p1;
  const int32_t d = row(fsMult + 1).x - row(fsMult).x;
  const int32_t m = (row(fsMult + 1).x + row(fsMult).x) >> 1;
  // The top is at x = -120b / q. As q is negative at a maximum, comparing 120b with -q × x avoids
  // the division. m is the midpoint between the centre row and its left neighbour, so anything
  // between m and m + d rounds to the centre.
  if (120 * b < -q * m) {
    int32_t t = m - d;
    int i = 1;
    // Moves outwards one row at a time; the bound on i keeps the row index within the list.
    while (i < fsMult && !(-q * t < 120 * b)) {
      t -= d;
      ++i;
    }
    const FitRow& r = row(fsMult - i + 1);
    value = static_cast<int16_t>(p0 + ((q * r.a + b * r.b) >> 8));
    offset = -i;
  } else if (-q * (m + d) < 120 * b) {
    int32_t t = m + 2 * d;
    int i = 1;
    while (i < fsMult && !(120 * b < -q * t)) {
      t += d;
      ++i;
    }
    const FitRow& r = row(fsMult + i + 1);
    value = static_cast<int16_t>((q * r.a + b * r.b + 256 * p0) >> 8);
    offset = i;
  } else {
    value = static_cast<int16_t>(p1);
    offset = 0;
  }
}

// Positions count from data[0], with 2 × fsMult per element, so the lag which data[0] stands for
// is not included. For index 12, fsMult 2 and offset 1 the position is 49.
void JitterEq_PeakSearch(int16_t* data, int length, int peaks, int fsMult, int16_t* positions,
                         int16_t* values) {
  // The maximum is looked for in the first searched - 1 elements, which leaves a right neighbour
  // for the fit. With a single peak that neighbour can be data[length], so the array must hold
  // length + 1 values.
  const int searched = peaks == 1 ? length + 1 : length;
  for (int peak = 0; peak < peaks; ++peak) {
    const int index = TessaroSpl_MaxIndexW16(data, searched - 1);
    // The first element has no left neighbour, so no parabola can be fitted.
    if (index == 0) {
      values[peak] = data[0];
      positions[peak] = 0;
    } else if (index == searched - 2 && data[index + 1] >= data[index]) {
      // The data still rises at the edge, so the peak is placed halfway between the last two
      // elements with their mean as its value.
      values[peak] = static_cast<int16_t>((data[index] + data[index + 1]) >> 1);
      positions[peak] = static_cast<int16_t>(fsMult * (2 * index + 1));
    } else {
      int offset = 0;
      JitterEq_ParabolicFit(data + index - 1, fsMult, offset, values[peak]);
      positions[peak] = static_cast<int16_t>(2 * fsMult * index + offset);
    }
    // Clears the peak and two elements on each side, so that the next pass finds another peak and
    // not the flank of this one.
    const int from = index - 2 < 0 ? 0 : index - 2;
    const int to = index + 2 > searched - 1 ? searched - 1 : index + 2;
    for (int i = from; i <= to; ++i) data[i] = 0;
  }
}

// Reads back n + hi samples before signalEnd, which must exist. The strict comparison keeps the
// shortest lag on a tie; an empty range returns lo with INT32_MAX.
void JitterEq_MinDistortion(const int16_t* signalEnd, int lo, int hi, int n, int& bestLag,
                            int32_t& distortion) {
  bestLag = lo;
  distortion = INT32_MAX;
  for (int lag = lo; lag <= hi; ++lag) {
    int32_t sum = 0;
    for (int j = -n; j < 0; ++j) sum += std::abs(signalEnd[j] - signalEnd[j - lag]);
    if (sum < distortion) {
      distortion = sum;
      bestLag = lag;
    }
  }
}

// The two weights add up to 16384, so equal inputs pass unchanged. The factor is not limited here:
// factor, step and n must keep it within 0..16384. The returned factor lets a following call
// continue the fade; 16384 with step 1024 over 4 samples returns 12288.
int16_t JitterEq_CrossFade(int16_t* out, const int16_t* a, const int16_t* b, int16_t factor,
                           int16_t step, int n) {
  int32_t f = factor;
  for (int i = 0; i < n; ++i) {
    out[i] = static_cast<int16_t>((f * a[i] + (16384 - f) * b[i] + 8192) >> 14);
    f -= step;
  }
  return static_cast<int16_t>(f);
}

void JitterEq_FadeOutWithSlope(int16_t* x, int32_t slope, int n) {
  // 1.0 in Q20 plus half of the 64 that the shift by 6 removes. With a slope of 65536 the Q14 gain
  // falls by 1024 per sample and reaches 0 at sample 16; the clamp then stops it from turning
  // negative and inverting the signal.
  int32_t gain = (1 << 20) + 32;
  for (int i = 0; i < n; ++i) {
    x[i] = static_cast<int16_t>(((gain >> 6) * x[i] + 8192) >> 14);
    gain -= slope;
    if (gain < 0) gain = 0;
  }
}

// Uses the factor before each update, so the value handed back is the one for the next sample and
// calls can be chained. Only whole Q14 steps survive between calls; the added 32 restarts the
// fraction in the middle. A slope of 64 changes the factor by 1 per sample.
void JitterEq_FadeWithFactorAndSlope(const int16_t* x, int16_t& factor, int16_t* y, int32_t slope,
                                     int n) {
  int32_t gain = 64 * factor + 32;
  int32_t f = factor;
  for (int i = 0; i < n; ++i) {
    y[i] = static_cast<int16_t>((f * x[i] + 8192) >> 14);
    gain += slope;
    if (gain < 0) gain = 0;
    f = gain >> 6;
    if (f > 16384) f = 16384;
  }
  factor = static_cast<int16_t>(f);
}

// One common shift keeps the ratios between values. With headroom 18 and a largest value of 10^9,
// whose normalisation shift is 1, all move down by 17 and the largest becomes 7629. Headroom must
// be at least 16 for the result to fit; small inputs are not scaled up.
void JitterEq_NormaliseTo16(const int32_t* raw, int n, int headroom, int16_t* out) {
  const int32_t largest = TessaroSpl_MaxAbsValueW32(raw, n);
  int down = headroom - TessaroSpl_NormW32(largest);
  if (down < 0) down = 0;
  for (int i = 0; i < n; ++i) out[i] = static_cast<int16_t>(raw[i] >> down);
}

int64_t JitterEq_Energy64(const int16_t* x, int n) {
  int64_t energy = 0;
  // A single product is at most 2^30 and fits 32 bits; only the sum needs 64.
  for (int i = 0; i < n; ++i) energy += static_cast<int32_t>(x[i]) * x[i];
  return energy;
}

uint32_t JitterEq_Sqrt64(uint64_t value) {
  uint64_t root = 0;
  // Digit-by-digit root, starting from the largest power of four in 64 bits. For 10, bit 4 leaves
  // 6 with root 4, then bit 1 leaves 1 with root 3. For 0 the bit runs down to 0 and the root
  // stays 0.
  uint64_t bit = uint64_t{1} << 62;
  while (bit > value) bit >>= 2;
  while (bit != 0) {
    if (value >= root + bit) {
      value -= root + bit;
      root = (root >> 1) + bit;
    } else {
      root >>= 1;
    }
    bit >>= 2;
  }
  return static_cast<uint32_t>(root);
}

int16_t JitterEq_CorrelationCoefficientQ14(int64_t correlation, int64_t energy1, int64_t energy2) {
  if (correlation <= 0 || energy1 <= 0 || energy2 <= 0) return 0;
  // sqrt(e1 × e2) without overflow: the product of two 45-bit energies needs scaling.
  int shift = 0;
  // Both energies get the same shift, so the root is scaled by that shift as well and the
  // correlation can be shifted to match. The product then stays within 2^60.
  while ((energy1 >> shift) > (int64_t{1} << 30) || (energy2 >> shift) > (int64_t{1} << 30)) {
    ++shift;
  }
  const uint64_t product =
      static_cast<uint64_t>(energy1 >> shift) * static_cast<uint64_t>(energy2 >> shift);
  const uint64_t root = JitterEq_Sqrt64(product);
  // A weak energy beside a very strong one can be shifted to 0, so this guards the division.
  if (root == 0) return 0;
  const int64_t scaledCorrelation = correlation >> shift;
  // Rounding the root down can push the ratio to 1 or above, hence the cap. Below it, correlation
  // 300 with energies 400 and 900 gives root 600 and 8192, which is 0.5.
  if (scaledCorrelation >= static_cast<int64_t>(root)) return 16384;
  return static_cast<int16_t>((scaledCorrelation << 14) / static_cast<int64_t>(root));
}

// Gathers all three sums in one pass, in the order that JitterEq_CorrelationCoefficientQ14 takes
// them. The outputs are reset first, so nothing accumulates across calls and n = 0 yields zeros.
void JitterEq_CorrelationAndEnergies(const int16_t* a, const int16_t* b, int n,
                                     int64_t& correlation, int64_t& energyA, int64_t& energyB) {
  correlation = 0;
  energyA = 0;
  energyB = 0;
  for (int i = 0; i < n; ++i) {
    correlation += static_cast<int32_t>(a[i]) * b[i];
    energyA += static_cast<int32_t>(a[i]) * a[i];
    energyB += static_cast<int32_t>(b[i]) * b[i];
  }
}

}  // namespace tessaromedia
