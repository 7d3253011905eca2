/*
 * Derives the encoder's per-frame control values from the input: quantiser gains, noise-shaping
 * filters, long-term predictor taps and short-term prediction. SilkNoiseShapeAnalysis must run
 * before SilkPredictionStage, which weights the subframes by the gains it leaves in the frame
 * control. The prediction stage fits and quantises the taps, forms a gain-normalised residual and
 * estimates the LPC from it. Smoothed gains, tilt, harmonic shaping and the previous NLSFs stay in
 * the encoder state, so each function runs once per frame, in order. The arithmetic is fixed
 * point, with the Q format in most names.
 */
#include "module/audio_codecs/silk/SilkEncoderAnalysis.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "module/audio_codecs/silk/SilkEncoderStages.h"
#include "module/audio_codecs/silk/SilkLinearPrediction.h"
#include "module/audio_codecs/silk/SilkLpcEstimation.h"
#include "module/audio_codecs/silk/SilkMath.h"

namespace tessaromedia {
namespace {

// Keeps the coefficients within 16 bits once they are in Q13: 3.999 × 8192 is about 32760.
constexpr int32_t kShapeLimitQ24 = 67092087;  // 3.999
// 15 ms at 24 kHz, the longest shaping window the stack buffer can hold.
constexpr int kShapeMaxWindow = 15 * 24;
// Falling thresholds: the higher the expected loss, the less prediction gain it takes to choose a
// stronger scale-down.
constexpr int32_t kLtpScaleThresholdsQ15[11] = {31129, 26214, 16384, 13107, 9830, 6554,
                                                4915,  3276,  2621,  2458,  0};

// A result that came out negative takes the largest value.
int32_t TopIfNegative(int32_t v) { return v < 0 ? INT32_MAX : v; }

// Turns the coefficients of two warped filters into a form with a leading coefficient of one, and
// returns the gains used so that SilkLimitWarpedCoefs can undo it. The loop runs downwards because
// each step needs the already updated higher coefficient. With w = 0 both gains are 65536 and
// nothing changes.
void MonicWarped(int32_t* syn, int32_t* ana, int32_t w, int order, int32_t* gs, int32_t* ga) {
  for (int i = order - 1; i > 0; --i) {
    syn[i - 1] = SilkMulAddW16(syn[i - 1], syn[i], -w);
    ana[i - 1] = SilkMulAddW16(ana[i - 1], ana[i], -w);
  }
  const int32_t nom = SilkMulAddW16(65536, -w, w);
  *gs = SilkDivideQ(nom, SilkMulAddW16(1 << 24, syn[0], w), 24);
  *ga = SilkDivideQ(nom, SilkMulAddW16(1 << 24, ana[0], w), 24);
  for (int i = 0; i < order; ++i) {
    syn[i] = SilkMulW32(*gs, syn[i]);
    ana[i] = SilkMulW32(*ga, ana[i]);
  }
}

// Shifted sum of x[i] × y[i] over n samples: each product shifted when shift > 0.
int32_t LtpDot(const int16_t* x, const int16_t* y, int n, int shift) {
  int32_t sum = 0;
  for (int i = 0; i < n; ++i) {
    // The product of two 16-bit values is at most 2^30, so only the sum can overflow; shifting
    // each product before adding prevents that.
    const int32_t p = x[i] * y[i];
    sum = SilkAdd32(sum, shift > 0 ? p >> shift : p);
  }
  return sum;
}

}  // namespace

// Horner evaluation of the filter at the warping point, giving 1 / (1 + warp × g) in Q16. With no
// warping the result is 2^40 / 2^24 = 65536, a gain of one.
int32_t SilkWarpedGain(const int32_t* aQ24, int32_t warpQ16, int order) {
  int32_t g = aQ24[order - 1];
  for (int i = order - 2; i >= 0; --i) g = SilkMulAddW16(aQ24[i], g, -warpQ16);
  return SilkInverseQ(SilkMulAddW16(1 << 24, g, warpQ16), 40);
}

// Both sets come back in the converted form, even when nothing needed limiting. Each round finds
// the largest coefficient of either set, goes back to the original form, expands the bandwidth of
// both by the same factor and converts again. Ten rounds may still leave a value above the limit,
// so the caller saturates when it stores them.
void SilkLimitWarpedCoefs(int32_t* syn, int32_t* ana, int32_t w, int32_t limit, int order) {
  int32_t gs, ga;
  MonicWarped(syn, ana, w, order, &gs, &ga);
  for (int round = 0; round < 10; ++round) {
    int32_t largest = -1;
    int index = 0;
    for (int i = 0; i < order; ++i) {
      const int32_t v = std::max(SilkAbsSat32(syn[i]), SilkAbsSat32(ana[i]));
      if (v > largest) {
        largest = v;
        index = i;
      }
    }
    if (largest <= limit) return;
    // The exact reverse of the loop in MonicWarped: running upwards, each step still sees the
    // unmodified higher coefficient.
    for (int i = 1; i < order; ++i) {
      syn[i - 1] = SilkMulAddW16(syn[i - 1], syn[i], w);
      ana[i - 1] = SilkMulAddW16(ana[i - 1], ana[i], w);
    }
    gs = SilkInverseQ(gs, 32);
    ga = SilkInverseQ(ga, 32);
    for (int i = 0; i < order; ++i) {
      syn[i] = SilkMulW32(gs, syn[i]);
      ana[i] = SilkMulW32(ga, ana[i]);
    }
    // In real numbers, 0.99 - (0.8 + 0.1 × round) × (largest - limit) / (largest × (index + 1)). A
    // first coefficient at twice the limit in round 0 gives 0.99 - 0.4 = 0.59. Higher indices get
    // a milder factor, because the expansion acts on coefficient i with the power i + 1.
    const int32_t chirp = 64881 - SilkDivideQ(SilkMulW16(largest - limit, 819 + 102 * round),
                                              SilkMul32(largest, index + 1), 22);
    SilkChirp32(syn, order, chirp);
    SilkChirp32(ana, order, chirp);
    MonicWarped(syn, ana, w, order, &gs, &ga);
  }
}

void SilkNoiseShapeAnalysis(SilkEncoderState* encoder, SilkEncoderFrameControl* control,
                            const int16_t* pitchResidual, const int16_t* input) {
  const int32_t a = encoder->speechActivityQ8;
  const int rate = encoder->rateKhz;
  const bool voiced = control->indices.signalType == 0;

  // Quality targets.
  int32_t snr = encoder->snrTargetQ7 - SilkMulW16(encoder->bufferedMs << 7, 3277);
  // The target is in Q7 dB and has already lost 0.05 dB for each buffered millisecond: 100 ms
  // costs 640, or 5 dB. Halving turns the Q8 compensation into Q7.
  if (a > 128) snr -= encoder->fecSnrCompensationQ8 >> 1;
  control->currentSnrQ7 = snr;
  // The sum shifted by 2 is the mean of the two Q15 bands, in Q14.
  const int32_t inputQuality =
      (control->inputQualityBandsQ15[0] + control->inputQualityBandsQ15[1]) >> 2;
  control->inputQualityQ14 = inputQuality;
  // The curve is centred on 18 dB (2304 in Q7).
  const int32_t codingQuality = SilkLogisticQ15(SilkRoundShift(snr - 2304, 4)) >> 1;
  control->codingQualityQ14 = codingQuality;
  int32_t b = 256 - a;
  // The square of the inactivity in Q8: an activity of 128 gives 64, a quarter.
  b = SilkMulW16(b << 8, b);
  // Lowers the target for inactive input. At zero activity and full quality on both measures the
  // term is -512, or 4 dB.
  int32_t adjusted =
      snr + SilkMulW16(SilkMul16(-16, b), SilkMulW16(16384 + inputQuality, codingQuality));
  if (voiced) {
    // Strong pitch correlation earns up to 2 dB.
    adjusted += encoder->pitchCorrelationQ15 >> 7;
  } else {
    // Adds (6 - 0.4 × SNR) dB, scaled by how poor the input quality is. The term is zero at 15 dB
    // and turns negative above that.
    adjusted += SilkMulW16(3072 + SilkMulW16(-104858, snr), 16384 - inputQuality);
  }

  // Sparseness of an unvoiced residual decides its offset type.
  if (voiced) {
    control->indices.offsetType = 0;
    control->sparsenessQ8 = 0;
  } else {
    const int n = 2 * rate;
    int32_t variation = 0, previous = 0;
    for (int k = 0; k < 10; ++k) {
      int32_t e, s;
      SilkEnergyShifted(pitchResidual + k * n, n, &e, &s);
      // One unit for each sample, at the energy's own shift, keeps a silent segment's logarithm
      // from swinging wildly.
      e += n >> s;
      const int32_t log = SilkLinToLogQ7(e);
      if (k > 0) variation += std::abs(log - previous);
      previous = log;
    }
    // The sum of the nine level changes between 2 ms segments measures how bursty the residual is;
    // the curve is centred on 640.
    control->sparsenessQ8 = SilkLogisticQ15(SilkMulW16(variation - 640, 6554)) >> 7;
    // Above 0.75 in Q8 the residual counts as sparse and takes offset type 0.
    control->indices.offsetType = control->sparsenessQ8 > 192 ? 0 : 1;
    adjusted += control->sparsenessQ8 - 128;
  }

  // Bandwidth expansions of the two shaping filters.
  const int32_t strength = SilkMulW16(control->predictionGainQ16, 66);
  // 0.95 / (1 + strength²) in Q16. A prediction gain of 1000 gives a strength near 1 and about
  // 0.47 here, so strongly predictable spectra get wider shaping.
  int32_t bw = SilkDivideQ(62259, SilkAdd32(SilkMulW32(strength, strength), 65536), 16);
  const int32_t delta = SilkMulW16(65536 - SilkMul16(3, codingQuality), 655);
  int32_t bw1 = bw - delta;
  const int32_t bw2 = bw + delta;
  // The analysis filter is copied from the synthesis filter after that one has been expanded by
  // bw2, so only the ratio bw1 / bw2 remains to be applied.
  bw1 = SilkLsh32(bw1, 14) / (bw2 >> 2);
  const int32_t warp =
      encoder->warpingQ16 > 0 ? encoder->warpingQ16 + SilkMulW16(codingQuality, 2621) : 0;

  const int sub = encoder->subframeLength;
  const int order = encoder->shapingOrder;
  const int window = encoder->shapingWindowLength;
  const int flat = 5 * rate;
  // The window is a flat 5 ms between two equal sine slopes. At 16 kHz a window of 240 gives 80 +
  // 80 + 80. The difference must be even for the three parts to fill the block.
  const int slope = (window - flat) >> 1;
  for (int k = 0; k < kSilkSubframes; ++k) {
    // The window starts shapingLookahead samples before the subframe, so the input buffer must
    // hold that much earlier signal.
    const int16_t* x = input - encoder->shapingLookahead + k * sub;
    alignas(4) int16_t block[kShapeMaxWindow];
    SilkSineWindow(block, x, 1, slope);
    std::memcpy(block + slope, x + slope, sizeof(int16_t) * static_cast<size_t>(flat));
    SilkSineWindow(block + slope + flat, x + slope + flat, 2, slope);

    int32_t r[kSilkMaxOrder + 1];
    int32_t scale;
    if (encoder->warpingQ16 > 0) {
      SilkWarpedCorrelation(r, &scale, block, warp, window, order);
    } else {
      SilkAutocorrelation(r, &scale, block, window, order + 1);
    }
    // A white noise floor of about 1e-5 of the energy, and at least 1, keeps the recursion away
    // from a zero energy in silence.
    r[0] = SilkAdd32(r[0], std::max(SilkMulW16(r[0] >> 4, 10), 1));

    int32_t rcQ16[kSilkMaxOrder];
    int32_t energy = SilkSchurPrecise(rcQ16, r, order);
    int32_t a2[kSilkMaxOrder];
    SilkReflectionToPredictionQ16(a2, rcQ16, order);

    int q = -scale;
    // The exponent must be even for the square root to halve it. With a scale of 3, q goes from -3
    // to -4 while the energy is halved, and the Q16 gain becomes root << 18.
    if (q & 1) {
      q -= 1;
      energy >>= 1;
    }
    const int32_t root = SilkApproxRoot(energy);
    q >>= 1;
    // The clamp keeps the shift count valid when q is large.
    int32_t gain = 16 - q >= 0 ? SilkShiftLeftSat32(root, 16 - q) : root >> std::min(q - 16, 31);
    if (encoder->warpingQ16 > 0) {
      // The warped filter is not monic, so its own gain has to be part of the quantiser gain.
      gain = TopIfNegative(SilkMulW32(gain, SilkWarpedGain(a2, warp, order)));
    }
    control->gainsQ16[k] = gain;

    SilkChirp32(a2, order, bw2);
    int32_t a1[kSilkMaxOrder];
    std::copy(a2, a2 + order, a1);
    SilkChirp32(a1, order, bw1);
    int32_t inverse2 = 1 << 30, inverse1 = 1 << 30;
    SilkPredictionGainInverseQ24(&inverse2, a2, order);
    SilkPredictionGainInverseQ24(&inverse1, a1, order);
    inverse2 = SilkLsh32(SilkMulW16(inverse2, 22938), 1);
    // 0.3 + 0.7 × the ratio of the two inverse prediction gains, in Q14. Equal filters give about
    // 16384, a pre-gain of one.
    control->preGainQ14[k] = 4915 + SilkDivideQ(inverse2, inverse1, 14);

    // Has to follow the prediction gains, which are taken from the unconverted coefficients.
    SilkLimitWarpedCoefs(a2, a1, warp, kShapeLimitQ24, order);
    for (int i = 0; i < order; ++i) {
      control->shapingAnalysisQ13[k][i] =
          static_cast<int16_t>(SilkSat16(SilkRoundShift(a1[i], 11)));
      control->shapingSynthesisQ13[k][i] =
          static_cast<int16_t>(SilkSat16(SilkRoundShift(a2[i], 11)));
    }
  }

  // Gains towards the SNR target, with a floor that follows the average gain.
  const int32_t multiplier = SilkLogQ7ToLin(2048 - SilkMulW16(adjusted, 10486));
  // Fixed before the loop below updates the average, so all four subframes share one floor: a
  // constant plus 1/256 of the average gain.
  const int32_t floor =
      SilkAddSat32(SilkLogQ7ToLin(2129), SilkMulW32(encoder->averageGainQ16, SilkLogQ7ToLin(1024)));
  for (int32_t& g : control->gainsQ16) g = TopIfNegative(SilkMulW32(g, multiplier));
  for (int32_t& g : control->gainsQ16) {
    g = TopIfNegative(SilkAdd32(g, floor));
    // The step is proportional to speech activity, about 0.1 % of the difference at full activity
    // and none at zero, so pauses do not pull the average down.
    encoder->averageGainQ16 =
        SilkAddSat32(encoder->averageGainQ16,
                     SilkMulW16(SilkSub32(g, encoder->averageGainQ16), SilkRoundShift(a, 2)));
  }

  // Pre-gain tilt and de-essing.
  int32_t m = 65536 + SilkRoundShift(3355443 + codingQuality * 410, 10);
  // Unvoiced input with energy towards the high band gets a lower pre-gain, the more so when it is
  // active and not sparse. A tilt of zero leaves m unchanged.
  if (control->inputTiltQ15 <= 0 && !voiced && (rate == 24 || rate == 16)) {
    const int32_t e = rate == 24 ? 81 : 40;
    const int32_t t = SilkMulW32(-control->inputTiltQ15, SilkMul16(a, 256 - control->sparsenessQ8));
    m = SilkMulW32(m, SilkLogQ7ToLin(2048 - SilkMulW16(t, e)));
  }
  for (int32_t& g : control->preGainQ14) g = SilkMulW16(m, g);

  // Low-frequency shaping and tilt.
  const int32_t lowStrength = 3 * (control->inputQualityBandsQ15[0] + 32768);
  int32_t tiltTarget;
  if (voiced) {
    const int32_t f = 3277 / rate;
    for (int k = 0; k < kSilkSubframes; ++k) {
      // 0.2 / rate + 3 / lag in Q14, so a short lag moves the corner up. At 16 kHz and lag 100
      // this is 204 + 491 = 695.
      const int32_t bk = f + 49152 / std::max(control->pitchLags[k], 1);
      // Two signed 16-bit coefficients share the word. The unsigned casts stop the negative low
      // half from sign-extending into the high half.
      control->lowFrequencyShaping[k] = static_cast<int32_t>(
          static_cast<uint32_t>(SilkLsh32(16384 - bk - SilkMulW16(lowStrength, bk), 16)) |
          static_cast<uint16_t>(bk - 16384));
    }
    tiltTarget = -19661 - SilkMulW16(45875, SilkMulW16(5872026, a));
  } else {
    const int32_t bk = 21299 / rate;
    const int32_t word =
        static_cast<int32_t>(static_cast<uint32_t>(SilkLsh32(
                                 16384 - bk - SilkMulW16(lowStrength, SilkMulW16(39322, bk)), 16)) |
                             static_cast<uint16_t>(bk - 16384));
    for (int32_t& w : control->lowFrequencyShaping) w = word;
    tiltTarget = -19661;
  }

  // Harmonic shaping, smoothed over the subframes.
  const int32_t corr = encoder->pitchCorrelationQ15;
  // At most 0.2 in Q16: a tenth for strong correlation at low coding quality, and a tenth for poor
  // input quality.
  const int32_t boostTarget = SilkMulW16(SilkMulW16(131072 - (codingQuality << 3), corr), 6554) +
                              SilkMulW16(65536 - (inputQuality << 2), 6554);
  int32_t harmonicTarget = 0;
  if (voiced) {
    harmonicTarget =
        19661 + SilkMulW16(65536 - SilkMulW16(262144 - (codingQuality << 4), inputQuality), 13107);
    // Scales by the square root of the correlation; the shift by 15 makes it Q30, so the root
    // comes out in Q15.
    harmonicTarget = SilkMulW16(harmonicTarget << 1, SilkApproxRoot(corr << 15));
  }
  for (int k = 0; k < kSilkSubframes; ++k) {
    // Each subframe covers 0.4 of the remaining distance, about 87 % over a frame. The smoothed
    // values carry over to the next frame and avoid jumps at its start.
    encoder->smoothedHarmonicBoostQ16 = SilkMulAddW16(
        encoder->smoothedHarmonicBoostQ16, boostTarget - encoder->smoothedHarmonicBoostQ16, 26214);
    encoder->smoothedHarmonicShapingGainQ16 =
        SilkMulAddW16(encoder->smoothedHarmonicShapingGainQ16,
                      harmonicTarget - encoder->smoothedHarmonicShapingGainQ16, 26214);
    encoder->smoothedTiltQ16 =
        SilkMulAddW16(encoder->smoothedTiltQ16, tiltTarget - encoder->smoothedTiltQ16, 26214);
    control->harmonicBoostQ14[k] = SilkRoundShift(encoder->smoothedHarmonicBoostQ16, 2);
    control->harmonicShapingGainQ14[k] = SilkRoundShift(encoder->smoothedHarmonicShapingGainQ16, 2);
    control->tiltQ14[k] = SilkRoundShift(encoder->smoothedTiltQ16, 2);
  }
}

// Fits five taps around the lag of each subframe by regularised least squares, then evens out
// their sums across the frame. The residual must reach back lag + 2 samples before the first
// subframe. The weights and shifts returned describe how much an error in each tap costs.
void SilkFindLtp(int16_t* tapsQ14, int32_t* weightsQ18, int32_t* ltpGainQ7, const int16_t* residual,
                 const int32_t* lags, const int32_t* weightsQ15, int subLength, int32_t* shifts) {
  const int s = subLength;
  int32_t targetEnergy[kSilkSubframes], residualEnergy[kSilkSubframes], centre[kSilkSubframes];
  for (int k = 0; k < kSilkSubframes; ++k) {
    const int16_t* target = residual + k * s;
    const int16_t* lagged = target - lags[k] - 2;
    int32_t te, shift;
    SilkEnergyShifted(target, s, &te, &shift);
    // Keeps two leading zero bits, so adding the regularisation cannot overflow.
    const int lz = SilkLeadingZeros32(te);
    if (lz < 2) {
      te = SilkRoundShift(te, 2 - lz);
      shift += 2 - lz;
    }
    const int targetShift = shift;
    // Common shift of the matrix: the lagged data's energy with two bits of headroom.
    int32_t e, es;
    // Four extra samples cover all five delays, so one shift serves the whole matrix.
    SilkEnergyShifted(lagged, s + 4, &e, &es);
    es += std::max(2 - static_cast<int>(SilkLeadingZeros32(e)), 0);
    shift = std::max(shift, es);
    // Brings the target energy to the same scale as the matrix and the vector.
    if (shift > targetShift) te >>= shift - targetShift;

    int32_t* w = weightsQ18 + k * 25;
    for (int r = 0; r < 5; ++r) {
      for (int c = r; c < 5; ++c) {
        // The matrix is symmetric, so only one triangle is computed and then mirrored.
        w[r * 5 + c] = w[c * 5 + r] = LtpDot(lagged + 4 - r, lagged + 4 - c, s, shift);
      }
    }
    int32_t vector[5];
    for (int j = 0; j < 5; ++j) vector[j] = LtpDot(lagged + 4 - j, target, s, shift);

    const int32_t regularisation =
        1 + SilkMulW16(te, 218) + SilkMulW16(w[0], 218) + SilkMulW16(w[24], 218);
    // Adds about 0.3 % of the energies, plus 1, to the diagonal, which keeps the system solvable
    // for silent or purely periodic input.
    SilkAddDiagonal(w, &te, regularisation, 5);
    int32_t matrix[25];
    // The solver works on a copy, because the matrix is still needed for the residual energy and
    // as the quantiser's weights.
    std::copy(w, w + 25, matrix);
    int32_t tapsQ16[5];
    SilkSolveSymmetric(matrix, 5, vector, tapsQ16);
    int16_t* taps = tapsQ14 + k * 5;
    for (int j = 0; j < 5; ++j)
      taps[j] = static_cast<int16_t>(SilkSat16(SilkRoundShift(tapsQ16[j], 2)));
    residualEnergy[k] = SilkQuadraticResidualEnergy(taps, w, vector, te, 5, 14);

    const int extra = std::min(shift, 2);
    int32_t denominator =
        SilkAdd32(SilkShiftLeftSat32(SilkMulW16(residualEnergy[k], weightsQ15[k]), 1 + extra),
                  ((s * 655) >> 16) >> (shift - extra));
    // Guards the division below when the residual is fully predicted.
    denominator = std::max(denominator, 1);
    int32_t factor = SilkLsh32(weightsQ15[k], 16) / denominator;
    factor >>= std::min(shift - extra + 5, 31);
    int32_t largest = w[0];
    for (int i = 1; i < 25; ++i) largest = std::max(largest, w[i]);
    const int lshift = SilkLeadingZeros32(largest) - 4;
    // Caps the factor by the largest matrix entry so the scaled weights keep headroom. From 23
    // upwards the cap would need a shift of 31 or more and is not needed.
    if (lshift < 23) factor = std::min(factor, SilkLsh32(1, std::max(lshift + 8, 0)));
    SilkGainQ26(w, factor, 25);
    centre[k] = w[12];
    targetEnergy[k] = te;
    shifts[k] = shift;
  }

  int32_t maxShift = shifts[0];
  for (int k = 1; k < kSilkSubframes; ++k) maxShift = std::max(maxShift, shifts[k]);
  if (ltpGainQ7 != nullptr) {
    int32_t lpcEnergy = 0, ltpEnergy = 0;
    for (int k = 0; k < kSilkSubframes; ++k) {
      // Subframes were summed with different shifts; this puts them on one scale, with a spare bit
      // for the addition.
      const int d = std::min(1 + maxShift - shifts[k], 31);
      lpcEnergy =
          SilkAdd32(lpcEnergy, SilkAdd32(SilkMulW16(targetEnergy[k], weightsQ15[k]), 1) >> d);
      ltpEnergy =
          SilkAdd32(ltpEnergy, SilkAdd32(SilkMulW16(residualEnergy[k], weightsQ15[k]), 1) >> d);
    }
    ltpEnergy = std::max(ltpEnergy, 1);
    *ltpGainQ7 = SilkMul16(3, SilkLinToLogQ7(SilkDivideQ(lpcEnergy, ltpEnergy, 16)) - 2048);
  }

  // Pull each subframe's summed tap gain towards the weighted mean.
  int32_t sums[kSilkSubframes];
  int32_t largestSum = 0, largestBits = 0;
  for (int k = 0; k < kSilkSubframes; ++k) {
    sums[k] = 0;
    for (int j = 0; j < 5; ++j) sums[k] += tapsQ14[k * 5 + j];
    largestSum = std::max(largestSum, std::abs(sums[k]));
    largestBits = std::max(largestBits, 32 - SilkLeadingZeros32(centre[k]) + shifts[k] - maxShift);
  }
  // Extra right shift for when the largest weight times the largest tap sum would not fit in the
  // weighted total.
  const int extra = std::max(
      largestBits + 32 - static_cast<int>(SilkLeadingZeros32(largestSum)) - 14 - (29 + maxShift),
      0);
  const int total = maxShift + extra;
  // Starts above zero, so the mean is defined even if every weight is zero.
  int32_t weightSum = (262 >> std::min(total, 31)) + 1;
  int32_t weighted = 0;
  for (int k = 0; k < kSilkSubframes; ++k) {
    const int32_t wk = centre[k] >> std::min(total - shifts[k], 31);
    weightSum = SilkAdd32(weightSum, wk);
    weighted = SilkAdd32(weighted, SilkLsh32(SilkMulW32(wk, sums[k]), 2));
  }
  const int32_t meanQ12 = SilkDivideQ(weighted, weightSum, 12);
  for (int k = 0; k < kSilkSubframes; ++k) {
    const int32_t wQ16 =
        shifts[k] < 2 ? centre[k] >> (2 - shifts[k]) : SilkShiftLeftSat32(centre[k], shifts[k] - 2);
    // 0.1 / (0.1 + weight) times the distance to the mean. A weight of zero moves the subframe all
    // the way (1024 in Q10), while a weight of 0.9 moves it by about a tenth.
    int32_t g = SilkMul32(6710887 / (6553 + std::max(wQ16, 0)),
                          SilkShiftLeftSat32(SilkSubSat32(meanQ12, sums[k] >> 2), 4));
    int16_t* taps = tapsQ14 + k * 5;
    int32_t deltaSum = 0;
    int32_t deltas[5];
    for (int j = 0; j < 5; ++j) {
      // The floor of 0.1 in Q14 makes every share positive, so deltaSum cannot be zero; larger
      // taps take more of the correction.
      deltas[j] = std::max<int32_t>(taps[j], 1638);
      deltaSum += deltas[j];
    }
    g /= deltaSum;
    for (int j = 0; j < 5; ++j) {
      taps[j] = static_cast<int16_t>(
          std::clamp(taps[j] + SilkMulW16(SilkShiftLeftSat32(g, 4), deltas[j]), -16000, 28000));
    }
  }
}

// Writes order + subLength samples for each subframe while the input advances by subLength only,
// so each block begins with the `order` samples the LPC filter needs as history. `x` must
// therefore start `order` samples before the frame. The tap order matches the decoder: b[2] sits
// exactly at the lag.
void SilkLtpResidual(int16_t* out, const int16_t* x, const int16_t* tapsQ14, const int32_t* lags,
                     const int32_t* inverseGainsQ16, int subLength, int order) {
  for (int k = 0; k < kSilkSubframes; ++k) {
    const int16_t* b = tapsQ14 + k * 5;
    const int32_t lag = lags[k];
    for (int i = 0; i < order + subLength; ++i) {
      const int16_t* p = x + i - lag;
      int32_t prediction = SilkMul16(p[2], b[0]);
      prediction = SilkAdd32(prediction, SilkMul16(p[1], b[1]));
      prediction = SilkAdd32(prediction, SilkMul16(p[0], b[2]));
      prediction = SilkAdd32(prediction, SilkMul16(p[-1], b[3]));
      prediction = SilkAdd32(prediction, SilkMul16(p[-2], b[4]));
      const int32_t r = SilkSat16(x[i] - SilkRoundShift(prediction, 14));
      out[i] = static_cast<int16_t>(SilkMulW16(inverseGainsQ16[k], r));
    }
    x += subLength;
    out += order + subLength;
  }
}

void SilkLtpScaleControl(SilkEncoderState* encoder, SilkEncoderFrameControl* control) {
  const int32_t gain = control->ltpPredictionGainQ7;
  // Only a rise in gain feeds this value, and it halves with each frame, so a sudden onset of
  // prediction counts for more than a steady one.
  encoder->ltpGainHighPassQ7 = std::max(gain - encoder->previousLtpGainQ7, 0) +
                               SilkRoundShift(encoder->ltpGainHighPassQ7, 1);
  encoder->previousLtpGainQ7 = gain;
  const int32_t g = SilkRoundShift((encoder->ltpGainHighPassQ7 >> 1) + (gain >> 1), 3);
  // The curve is centred where the average of the gain and its high-passed rise is 6 dB (96 × 8 =
  // 768 in Q7).
  const int32_t limit = SilkLogisticQ15(g - 96);
  int index = 0;
  // Later frames of a packet keep index 0: the frame they predict from arrives in the same packet.
  if (encoder->framesInPacket == 0) {
    // With 2 % loss and 20 ms packets r is 2, so a limit above 16384 selects index 2 and one above
    // 13107 index 1.
    const int32_t r = encoder->lossPercent + encoder->packetMs / 20 - 1;
    const int32_t t1 = kLtpScaleThresholdsQ15[std::clamp(r, 0, 10)];
    const int32_t t2 = kLtpScaleThresholdsQ15[std::clamp(r + 1, 0, 10)];
    index = limit > t1 ? 2 : (limit > t2 ? 1 : 0);
  }
  control->indices.ltpScaleIndex = index;
  control->ltpScaleQ14 = kSilkLtpScaleQ14[index];
}

void SilkPredictionStage(SilkEncoderState* encoder, SilkEncoderFrameControl* control,
                         const int16_t* pitchResidual, const int16_t* input) {
  const int sub = encoder->subframeLength;
  const int order = encoder->predictionOrder;

  // Weights that make each subframe count by its inverse gain.
  int32_t smallest = 33554431;
  for (int32_t g : control->gainsQ16) smallest = std::min(smallest, g);
  int32_t inverseQ14[kSilkSubframes], weightsQ15[kSilkSubframes], localGains[kSilkSubframes];
  for (int k = 0; k < kSilkSubframes; ++k) {
    // 363 is the smallest value whose weight is not zero: 363² >> 16 is 2, halved to 1, while 362
    // would give 0. It also bounds the division for localGains.
    inverseQ14[k] = std::max(SilkDivideQ(smallest, control->gainsQ16[k], 14), 363);
    weightsQ15[k] = SilkMulW16(inverseQ14[k], inverseQ14[k]) >> 1;
    localGains[k] = 65536 / inverseQ14[k];
  }

  alignas(4) int16_t analysis[kSilkSubframes * (kSilkMaxOrder + kSilkMaxSubframeLength)];
  if (control->indices.signalType == 0) {
    int32_t weights[kSilkSubframes * 25];
    int32_t shifts[kSilkSubframes];
    // The quantiser must run before the residual is formed, so that the LPC is fitted to what
    // remains after the taps actually sent.
    SilkFindLtp(control->ltpTapsQ14, weights, &control->ltpPredictionGainQ7, pitchResidual,
                control->pitchLags, weightsQ15, sub, shifts);
    SilkLtpGainQuantizer(control->ltpTapsQ14, control->indices.ltpIndex,
                         &control->indices.periodicityIndex, weights, encoder->ltpWeightQ8,
                         encoder->lowComplexityLtp);
    SilkLtpScaleControl(encoder, control);
    // The Q14 inverse gains act as Q16 ones: the analysis signal keeps two bits of headroom.
    SilkLtpResidual(analysis, input - order, control->ltpTapsQ14, control->pitchLags, inverseQ14,
                    sub, order);
  } else {
    // Uses the same block layout as SilkLtpResidual, so the LPC search below needs no separate
    // unvoiced case.
    for (int k = 0; k < kSilkSubframes; ++k) {
      SilkGainCopy16(analysis + k * (order + sub), input - order + k * sub, inverseQ14[k],
                     order + sub);
    }
    std::fill(control->ltpTapsQ14, control->ltpTapsQ14 + kSilkSubframes * 5, 0);
    control->ltpPredictionGainQ7 = 0;
  }

  int32_t nlsfQ15[kSilkMaxOrder];
  // Interpolation needs valid NLSFs from the previous frame, which do not exist right after a
  // reset.
  SilkFindLpc(nlsfQ15, &control->indices.nlsfInterpolation, encoder->previousNlsfQ15,
              encoder->nlsfInterpolationAllowed && !encoder->firstFrameAfterReset, order, analysis,
              order + sub);
  SilkNlsfStage(encoder, control, nlsfQ15);
  // Must follow SilkNlsfStage, which provides the final LPC sets; localGains undo the weighting of
  // the analysis signal.
  SilkSubframeResidualEnergies(control->residualEnergy, control->residualEnergyQ, analysis,
                               control->lpcQ12, localGains, sub, order);
  // Saved last, because the search and the NLSF stage above still need the previous frame's
  // values.
  std::copy(nlsfQ15, nlsfQ15 + order, encoder->previousNlsfQ15);
}

}  // namespace tessaromedia
