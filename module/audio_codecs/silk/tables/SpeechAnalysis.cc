/*
 * Turns a speech signal into per-frame parameters over 20 ms frames, using double-precision
 * arithmetic. The constructor runs everything in two passes: the first fits a short-term predictor
 * per frame and fills the shared residual, the second searches pitch and fits long-term taps on
 * that residual. The whole residual is low-passed between the passes, since the pitch search reads
 * the filtered copy. Within the second pass, pitch comes before the tap fit, which relies on the
 * voicing flag and lags it leaves in the frame record. The free functions convert predictors to
 * ordered line spectral frequencies and weight them by spacing.
 */
#include "module/audio_codecs/silk/tables/SpeechAnalysis.h"

#include <algorithm>
#include <cmath>

#include "module/audio_codecs/silk/tables/DeterministicMath.h"
#include "module/audio_codecs/silk/tables/PrintedTables.h"

namespace silk_tables {
namespace {

// One grid step is π/1024, or 32 in Q15 units. Two roots of the same series inside one step leave
// its sign unchanged and go unseen, which makes the search fail.
constexpr int kRootGrid = 1024;
constexpr int kBisections = 40;
constexpr double kLagWindowHz = 50.0;
constexpr double kBandwidthExpansion = 0.995;
constexpr double kVoicingThreshold = 0.45;
constexpr double kPitchBandHz = 2000.0;
constexpr double kShortLagBias = 0.08;
constexpr double kLtpRegularisation = 0.003;

// Σ c[m] cos(m ω) for m = 0..n−1 at x = cos ω (Clenshaw's recurrence on Chebyshev polynomials).
double Chebyshev(const double* c, int n, double x) {
  double b1 = 0, b2 = 0;
  for (int m = n - 1; m >= 1; --m) {
    const double b0 = c[m] + 2 * x * b1 - b2;
    b2 = b1;
    b1 = b0;
  }
  return c[0] + x * b1 - b2;
}

// The roots in (0, π) of Σ c[m] cos(m ω); false unless exactly `wanted` are found.
bool CosineRoots(const double* c, int n, int wanted, double* roots) {
  static const std::vector<double> grid = [] {
    std::vector<double> g(kRootGrid + 1);
    for (int i = 0; i <= kRootGrid; ++i) g[i] = kPi * i / kRootGrid;
    return g;
  }();
  int found = 0;
  double lowOmega = grid[0];
  double lowValue = Chebyshev(c, n, 1.0);
  // Stopping at `wanted` loses nothing when n is wanted + 1, as in LpcToNlsf: such a series is a
  // polynomial of degree `wanted` in cos ω and has no further roots. It also keeps writes inside
  // `roots`.
  for (int i = 1; i <= kRootGrid && found < wanted; ++i) {
    const double highOmega = grid[i];
    const double highValue = Chebyshev(c, n, Cos(highOmega));
    // Zero is grouped with the negatives, so a crossing that lands exactly on a grid point is
    // counted in one interval, not in both neighbours.
    if ((lowValue <= 0) != (highValue <= 0)) {
      double a = lowOmega, b = highOmega, fa = lowValue;
      for (int k = 0; k < kBisections; ++k) {
        const double m = 0.5 * (a + b);
        const double fm = Chebyshev(c, n, Cos(m));
        if ((fa <= 0) == (fm <= 0)) {
          a = m;
          fa = fm;
        } else {
          b = m;
        }
      }
      roots[found++] = 0.5 * (a + b);
    }
    lowOmega = highOmega;
    lowValue = highValue;
  }
  return found == wanted;
}

// Prediction coefficients by the Levinson recursion; false for a non-positive energy.
bool Levinson(const double* r, int order, double* a) {
  double error = r[0];
  if (error <= 0) return false;
  double k[17];
  std::fill(a, a + order, 0.0);
  for (int i = 0; i < order; ++i) {
    double acc = r[i + 1];
    for (int j = 0; j < i; ++j) acc -= a[j] * r[i - j];
    k[i] = acc / error;
    // The update pairs a[j] with a[i-1-j], so new values go to a copy first; writing in place
    // would feed changed coefficients into the second half of the loop. The array sizes limit
    // order to 16.
    double next[16];
    for (int j = 0; j < i; ++j) next[j] = a[j] - k[i] * a[i - 1 - j];
    for (int j = 0; j < i; ++j) a[j] = next[j];
    a[i] = k[i];
    error *= 1 - k[i] * k[i];
    // A reflection coefficient of magnitude 1 or more brings the error to zero or below. By then
    // `a` is partly filled, so the caller must replace it on failure.
    if (error <= 0) return false;
  }
  return true;
}

// Solves the symmetric positive definite n × n system by Cholesky; false when not definite.
bool SolveCholesky(double m[kTaps][kTaps], const double* b, double* x) {
  double l[kTaps][kTaps] = {};
  for (int i = 0; i < kTaps; ++i) {
    for (int j = 0; j <= i; ++j) {
      double s = m[i][j];
      for (int k = 0; k < j; ++k) s -= l[i][k] * l[j][k];
      if (i == j) {
        // Testing the pivot before the square root keeps out NaNs and a zero divisor. On this exit
        // x is untouched.
        if (s <= 0) return false;
        l[i][i] = std::sqrt(s);
      } else {
        l[i][j] = s / l[j][j];
      }
    }
  }
  double y[kTaps];
  for (int i = 0; i < kTaps; ++i) {
    double s = b[i];
    for (int k = 0; k < i; ++k) s -= l[i][k] * y[k];
    y[i] = s / l[i][i];
  }
  // Back substitution with the transpose of l, hence l[k][i] rather than l[i][k].
  for (int i = kTaps - 1; i >= 0; --i) {
    double s = y[i];
    for (int k = i + 1; k < kTaps; ++k) s -= l[k][i] * x[k];
    x[i] = s / l[i][i];
  }
  return true;
}

}  // namespace

bool LpcToNlsf(const double* lpc, int order, double* nlsfQ15) {
  // A(z) = 1 − Σ lpc z^−k; P = A + z^−(d+1) A(1/z) without its root at z = −1, Q = A −
  // z^−(d+1) A(1/z) without its root at z = 1. P holds the lowest frequency.
  double a[18] = {1.0};
  for (int k = 1; k <= order; ++k) a[k] = -lpc[k - 1];
  a[order + 1] = 0;
  double p[18] = {}, q[18] = {};
  for (int i = 0; i <= order + 1; ++i) {
    p[i] = a[i] + a[order + 1 - i];
    q[i] = a[i] - a[order + 1 - i];
  }
  double pd[17], qd[17];
  pd[0] = p[0];
  qd[0] = q[0];
  // Synthetic division by 1 + z^−1 for P and 1 − z^−1 for Q. The remainder is zero by symmetry, so
  // it is not computed.
  for (int i = 1; i <= order; ++i) {
    pd[i] = p[i] - pd[i - 1];
    qd[i] = q[i] + qd[i - 1];
  }
  // Both quotients are palindromic, so coefficients equally far from the centre pair up into 2
  // cos(m ω) terms and leave a real cosine series of half + 1 terms.
  const int half = order / 2;
  double pc[9], qc[9];
  pc[0] = pd[half];
  qc[0] = qd[half];
  for (int m = 1; m <= half; ++m) {
    pc[m] = 2 * pd[half - m];
    qc[m] = 2 * qd[half - m];
  }
  double pr[8], qr[8];
  if (!CosineRoots(pc, half + 1, half, pr) || !CosineRoots(qc, half + 1, half, qr)) return false;
  for (int i = 0; i < half; ++i) {
    nlsfQ15[2 * i] = pr[i] / kPi * 32768.0;
    nlsfQ15[2 * i + 1] = qr[i] / kPi * 32768.0;
  }
  // Roots of P and Q must interlace for a stable filter, so any step that does not increase means
  // failure. nlsfQ15 has already been overwritten at this point, unlike on the earlier failure.
  for (int i = 1; i < order; ++i) {
    if (nlsfQ15[i] <= nlsfQ15[i - 1]) return false;
  }
  return true;
}

// Closely spaced neighbours get large weights. The ends count as neighbours at 0 and 32768. For 16
// evenly spaced values the gap is 32768/17, each inverse is 1088, and the weight is 2176/64 = 34.
// The gap floor of 3 avoids division by zero, and the cap limits weights to just under 512.
void NlsfWeights(const double* x, int order, double* weights) {
  auto inverse = [](double gap) { return 2097152.0 / std::max(gap, 3.0); };
  double below = inverse(x[0]);
  for (int i = 0; i < order; ++i) {
    const double above = inverse((i + 1 < order ? x[i + 1] : 32768.0) - x[i]);
    weights[i] = std::min(below + above, 32767.0) / 64.0;
    below = above;
  }
}

UtteranceAnalysis::UtteranceAnalysis(const std::vector<double>& signal, int rateKhz)
    : rateKhz_(rateKhz), signal_(signal) {
  const int length = frameLength();
  // A trailing partial frame is dropped and its residual stays 0: at 16 kHz, 1000 samples give 3
  // frames of 320 and 40 zeros.
  const int count = static_cast<int>(signal.size()) / length;
  residual_.assign(signal.size(), 0.0);
  frames_.resize(count);
  for (int f = 0; f < count; ++f) {
    FrameAnalysis& frame = frames_[f];
    frame.order = rateKhz == 8 ? 10 : 16;
    AnalyseLpc(f, &frame);
    const int start = f * length;
    for (int n = start; n < start + length; ++n) {
      double prediction = 0;
      for (int j = 0; j < frame.order; ++j) {
        const int at = n - 1 - j;
        // History comes from the signal itself and reaches into the previous frame, so only the
        // coefficients change at a frame boundary. Samples before the signal count as zero.
        if (at >= 0) prediction += frame.lpc[j] * signal_[at];
      }
      residual_[n] = signal_[n] - prediction;
    }
  }
  LowPassResidual();
  for (int f = 0; f < count; ++f) {
    AnalysePitch(f, &frames_[f]);
    AnalyseLtp(f, &frames_[f]);
  }
}

void UtteranceAnalysis::LowPassResidual() {
  // Two second-order Butterworth sections at 2 kHz (bilinear transform): the pitch search looks
  // at the band where voicing shows.
  const double w = kPi * kPitchBandHz / (1000.0 * rateKhz_);
  // The tangent prewarps the cutoff for the bilinear transform. At 8 kHz w is π/4 and k is 1,
  // giving b0 ≈ 0.293, a1 = 0, a2 ≈ 0.172 and unit gain at DC.
  const double k = Sin(w) / Cos(w);
  const double norm = 1 / (1 + std::sqrt(2.0) * k + k * k);
  const double b0 = k * k * norm, b1 = 2 * b0, b2 = b0;
  const double a1 = 2 * (k * k - 1) * norm, a2 = (1 - std::sqrt(2.0) * k + k * k) * norm;
  lowPassed_ = residual_;
  for (int section = 0; section < 2; ++section) {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (double& v : lowPassed_) {
      const double y = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
      x2 = x1;
      // The input must be saved before v is overwritten, because the filter works in place and the
      // second section reads the first one's output.
      x1 = v;
      y2 = y1;
      y1 = y;
      v = y;
    }
  }
}

// Expects out->order to be set. The 30 ms window extends 5 ms past the frame on both sides: at 16
// kHz frame 2 holds samples 640–959 and its window 560–1039.
void UtteranceAnalysis::AnalyseLpc(int frame, FrameAnalysis* out) const {
  const int fs = rateKhz_;
  const int window = 30 * fs;
  const int start = frame * frameLength() - 5 * fs;
  const int order = out->order;
  static std::vector<double> hann[25];
  static std::vector<double> lagWindow[25];
  // Tables are built on first use of a rate and indexed by kHz, so the rate must stay below 25.
  if (hann[fs].empty()) {
    hann[fs].resize(window);
    for (int n = 0; n < window; ++n) {
      const double s = Sin(kPi * (n + 0.5) / window);
      hann[fs][n] = s * s;
    }
    lagWindow[fs].resize(17);
    for (int k = 0; k <= 16; ++k) {
      const double w = 2 * kPi * kLagWindowHz * k / (1000.0 * fs);
      lagWindow[fs][k] = Exp(-0.5 * w * w);
    }
  }
  std::vector<double> x(window);
  for (int n = 0; n < window; ++n) {
    const int at = start + n;
    x[n] = at >= 0 && at < static_cast<int>(signal_.size()) ? signal_[at] * hann[fs][n] : 0.0;
  }
  double r[17];
  for (int k = 0; k <= order; ++k) {
    double sum = 0;
    for (int n = k; n < window; ++n) sum += x[n] * x[n - k];
    r[k] = sum * lagWindow[fs][k];
  }
  // The relative term acts as a faint noise floor; the absolute one keeps r[0] positive in
  // silence, where Levinson then returns an all-zero predictor.
  r[0] = r[0] * (1 + 1e-5) + 1e-3;
  double a[16];
  if (!Levinson(r, order, a)) std::fill(a, a + order, 0.0);
  // Expansion accumulates: after three passes a[0] has been scaled by 0.995³ and a[1] by 0.995⁶.
  // This pulls the poles inward until the roots separate. The first pass applies even to a filter
  // that would convert as it is.
  for (int expansion = 0; expansion < 20; ++expansion) {
    double g = kBandwidthExpansion;
    for (int j = 0; j < order; ++j) {
      a[j] *= g;
      g *= kBandwidthExpansion;
    }
    if (LpcToNlsf(a, order, out->nlsfQ15)) break;
  }
  // Copied after the loop so that the stored predictor is the expanded one the NLSFs were computed
  // from.
  std::copy(a, a + order, out->lpc);
  NlsfWeights(out->nlsfQ15, order, out->nlsfWeights);
}

// Narrows the lag in stages: a coarse biased search, a refinement at full resolution, then a lag
// per subframe matched to a contour table.
void UtteranceAnalysis::AnalysePitch(int frame, FrameAnalysis* out) const {
  const int fs = rateKhz_;
  const int sub = 5 * fs;
  const int minLag = 2 * fs;
  const int maxLag = 18 * fs;
  const int start = frame * frameLength();
  const int step = fs >= 16 ? fs / 8 : 1;  // the coarse search runs near 8 kHz
  auto low = [this](int n) { return n >= 0 ? lowPassed_[n] : 0.0; };
  auto e = [this](int n) { return n >= 0 ? residual_[n] : 0.0; };
  static std::vector<double> bias[25];
  if (bias[fs].empty()) {
    bias[fs].resize(maxLag + 1);
    for (int t = minLag; t <= maxLag; ++t) {
      bias[fs][t] = 1 - kShortLagBias * Log2(static_cast<double>(t) / minLag);
    }
  }
  // Normalised correlation of the frame's low-passed residual with itself `lag` back, on every
  // `stride`-th sample.
  auto correlation = [&](int lag, int stride) {
    double cross = 0, target = 0, basis = 0;
    for (int i = 0; i < 4 * sub; i += stride) {
      const double x = low(start + i), y = low(start + i - lag);
      cross += x * y;
      target += x * x;
      basis += y * y;
    }
    return cross / std::sqrt(target * basis + 1e-9);
  };
  int coarse = minLag;
  double bestScore = -2;
  for (int t = minLag; t <= maxLag; t += step) {
    // A signal with period T also correlates well at 2T, so the bias takes 0.08 off the factor per
    // doubling: at 8 kHz lag 16 keeps 1, lag 32 gets 0.92, lag 64 gets 0.84.
    const double score = correlation(t, step) * bias[fs][t];
    if (score > bestScore) {
      bestScore = score;
      coarse = t;
    }
  }
  int best = coarse;
  double bestCorrelation = -2;
  // The bias is left out here, so the voicing test compares the plain correlation with its
  // threshold.
  for (int t = std::max(minLag, coarse - step); t <= std::min(maxLag, coarse + step); ++t) {
    const double c = correlation(t, 1);
    if (c > bestCorrelation) {
      bestCorrelation = c;
      best = t;
    }
  }
  double energy = 0;
  for (int i = 0; i < 4 * sub; ++i) energy += e(start + i) * e(start + i);
  // The energy condition requires a residual RMS above 2, since 4 * sub equals the frame length.
  // Unvoiced frames return with lags and indices at their defaults.
  out->voiced = bestCorrelation > kVoicingThreshold && energy > 4.0 * frameLength();
  if (!out->voiced) return;
  // Lags per subframe near the frame's lag on the full residual, then the base and contour
  // that fit them best.
  const int reach = fs == 8 ? 3 : 9;
  int subLags[kSubframes];
  for (int k = 0; k < kSubframes; ++k) {
    const int p = start + k * sub;
    double bestSub = -2;
    subLags[k] = best;
    for (int t = std::max(minLag, best - reach); t <= std::min(maxLag, best + reach); ++t) {
      double cross = 0, target = 0, basis = 0;
      for (int i = 0; i < sub; ++i) {
        cross += e(p + i) * e(p + i - t);
        target += e(p + i) * e(p + i);
        basis += e(p + i - t) * e(p + i - t);
      }
      const double c = cross / std::sqrt(target * basis + 1e-9);
      if (c > bestSub) {
        bestSub = c;
        subLags[k] = t;
      }
    }
  }
  const int contours = fs == 8 ? 11 : 34;
  double bestCost = 1e300;
  for (int c = 0; c < contours; ++c) {
    auto offset = [&](int k) { return fs == 8 ? kContour8[k][c] : kContour[k][c]; };
    double mean = 0;
    for (int k = 0; k < kSubframes; ++k) mean += subLags[k] - offset(k);
    // For a given contour the rounded mean is the best least-squares base. With zero offsets, lags
    // 100, 101, 101, 102 give base 101 and cost 2.
    int base = static_cast<int>(std::floor(mean / kSubframes + 0.5));
    base = std::clamp(base, minLag, maxLag);
    base = std::min(base, maxLag - offset(0));
    double cost = 0;
    for (int k = 0; k < kSubframes; ++k) {
      const double d = subLags[k] - base - offset(k);
      cost += d * d;
    }
    // The strict comparison lets the lowest contour index win a tie.
    if (cost < bestCost) {
      bestCost = cost;
      out->contourIndex = c;
      out->lagIndex = base - minLag;
      for (int k = 0; k < kSubframes; ++k) out->lags[k] = base + offset(k);
    }
  }
}

void UtteranceAnalysis::AnalyseLtp(int frame, FrameAnalysis* out) const {
  const int sub = 5 * rateKhz_;
  const int start = frame * frameLength();
  auto e = [this](int n) { return n >= 0 ? residual_[n] : 0.0; };
  double total = 0, left = 0;
  for (int k = 0; k < kSubframes; ++k) {
    const int p = start + k * sub;
    LtpSubframe& s = out->ltp[k];
    double energy = 0;
    for (int i = 0; i < sub; ++i) energy += e(p + i) * e(p + i);
    s.residualEnergy = energy;
    out->residualRms[k] = std::sqrt(energy / sub);
    // Energy and RMS are already stored for unvoiced frames; taps and weights keep their zero
    // defaults.
    if (!out->voiced) continue;
    const int lag = out->lags[k];
    double r[kTaps][kTaps] = {}, c[kTaps] = {};
    for (int i = 0; i < sub; ++i) {
      double u[kTaps];
      // Tap 2 sits on the lag itself; taps 0 and 1 read later samples, taps 3 and 4 earlier ones.
      for (int t = 0; t < kTaps; ++t) u[t] = e(p + i - lag + 2 - t);
      for (int a = 0; a < kTaps; ++a) {
        c[a] += u[a] * e(p + i);
        for (int b = 0; b < kTaps; ++b) r[a][b] += u[a] * u[b];
      }
    }
    double regularised[kTaps][kTaps];
    const double trace = r[0][0] + r[1][1] + r[2][2] + r[3][3] + r[4][4];
    for (int a = 0; a < kTaps; ++a) {
      for (int b = 0; b < kTaps; ++b) regularised[a][b] = r[a][b];
      // Loading the diagonal with 0.3% of its mean tames near-singular systems, such as those from
      // a pure tone. The constant keeps the matrix definite when the history is all zero.
      regularised[a][a] += kLtpRegularisation * trace / kTaps + 1e-6;
    }
    if (!SolveCholesky(regularised, c, s.taps)) std::fill(s.taps, s.taps + kTaps, 0.0);
    // Expands the squared error as energy − 2·taps·c + taps·r·taps. It uses the unregularised r,
    // so this is the error the taps really leave; the floor below absorbs rounding that would make
    // it negative.
    double predicted = energy;
    for (int a = 0; a < kTaps; ++a) {
      predicted -= 2 * s.taps[a] * c[a];
      for (int b = 0; b < kTaps; ++b) predicted += s.taps[a] * r[a][b] * s.taps[b];
    }
    s.predictedEnergy = std::max(predicted, 1e-9 * energy);
    for (int a = 0; a < kTaps; ++a) {
      for (int b = 0; b < kTaps; ++b) s.weight[a][b] = r[a][b] / (energy + 1e-9);
    }
    total += energy;
    left += s.predictedEnergy;
  }
  // Compares energy summed over the subframes, so loud ones dominate: a total of 100 with 25 left
  // gives about 6 dB.
  out->ltpGainDb = out->voiced && left > 0 ? 10 * Log10((total + 1e-9) / left) : 0;
  // Sparseness: how much the energy of 2 ms blocks of the residual jumps within the frame.
  const int block = 2 * rateKhz_;
  double previous = 0;
  out->sparseness = 0;
  for (int b = 0; b < 10; ++b) {
    // Starting at `block` adds 1 per sample and keeps the logarithm finite in silence. At 16 kHz a
    // silent block has level log2(32) = 5; one with energy 96 has log2(128) = 7, so that step adds
    // 2.
    double energy = block;
    for (int i = 0; i < block; ++i) energy += e(start + b * block + i) * e(start + b * block + i);
    const double level = Log2(energy);
    if (b > 0) out->sparseness += std::abs(level - previous);
    previous = level;
  }
}

}  // namespace silk_tables
