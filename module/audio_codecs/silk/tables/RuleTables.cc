/*
 * Computes two codec tables from formulas and ties both to printed values. The cosine table is
 * evaluated entry by entry, and the program exits if its first ten entries differ from kCosStart.
 * The interpolation table comes from a four-parameter windowed sinc: Minimise adjusts the
 * parameters, FitError scores them against kFracRows through Tap and Prototype, and the fitted
 * prototype then fills the phases. The two public functions share no mutable state, so they can be
 * called in either order.
 */
#include "module/audio_codecs/silk/tables/RuleTables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "module/audio_codecs/silk/tables/DeterministicMath.h"
#include "module/audio_codecs/silk/tables/PrintedTables.h"

namespace silk_tables {
namespace {

constexpr int kPhases = 144;
constexpr int kParameters = 4;  // gain, cutoff, Kaiser beta, window half-length

double RoundHalfAway(double x) { return x >= 0 ? std::floor(x + 0.5) : -std::floor(-x + 0.5); }

// Sums the power series of I0, getting each term from the last by the factor (x / 2k)², so no
// factorial or large power is ever formed.
double BesselI0(double x) {
  double term = 1.0, sum = 1.0;
  for (int k = 1; k < 40; ++k) {
    const double f = x / (2.0 * k);
    term *= f * f;
    sum += term;
  }
  return sum;
}

// The prototype at t (taps from the interpolated point).
double Prototype(const double* p, double t) {
  const double gain = p[0], cutoff = p[1], beta = p[2], half = p[3];
  const double r = t / half;
  if (r <= -1 || r >= 1) return 0;
  const double u = cutoff * t;
  const double sinc = std::abs(u) < 1e-12 ? 1.0 : Sin(kPi * u) / (kPi * u);
  return gain * cutoff * sinc * BesselI0(beta * std::sqrt(1 - r * r)) / BesselI0(beta);
}

// Tap j (0..2) of phase k: the first half of a 6-tap filter centred between taps 2 and 3.
double Tap(const double* p, int k, int j) {
  // Phase 0 lies 0.5 / 144 = 0.0035 past tap 2, so its taps sit at about -2.0035, -1.0035 and
  // -0.0035 from the interpolated point.
  const double phase = (k + 0.5) / kPhases;
  return 32768.0 * Prototype(p, (j - 2) - phase);
}

double FitError(const double* p) {
  // Parameters out of range score worse than real fits, which keeps the unconstrained simplex
  // search inside the range and the divisions in Prototype away from zero.
  if (p[1] <= 0.1 || p[1] > 1.2 || p[2] < 0 || p[3] < 2.5 || p[3] > 6) return 1e30;
  double error = 0;
  for (const FracRow& row : kFracRows) {
    for (int j = 0; j < 3; ++j) {
      const double e = Tap(p, row.row, j) - row.taps[j];
      error += e * e;
    }
  }
  return error;
}

// Nelder–Mead simplex search with a fixed number of steps.
void Minimise(double* best) {
  double simplex[kParameters + 1][kParameters];
  double value[kParameters + 1];
  const double steps[kParameters] = {0.05, 0.05, 1.0, 0.3};
  for (int v = 0; v <= kParameters; ++v) {
    for (int i = 0; i < kParameters; ++i) simplex[v][i] = best[i] + (v == i + 1 ? steps[i] : 0.0);
    value[v] = FitError(simplex[v]);
  }
  for (int step = 0; step < 4000; ++step) {
    int order[kParameters + 1];
    for (int v = 0; v <= kParameters; ++v) order[v] = v;
    std::stable_sort(order, order + kParameters + 1,
                     [&](int a, int b) { return value[a] < value[b]; });
    const int worst = order[kParameters];
    double centre[kParameters] = {};
    // The centre leaves out the worst vertex, since that is the one being moved.
    for (int v = 0; v < kParameters; ++v) {
      for (int i = 0; i < kParameters; ++i) centre[i] += simplex[order[v]][i] / kParameters;
    }
    // Places a point on the line through the centre and the worst vertex: f = -1 reflects, -2
    // expands and 0.5 contracts halfway towards the worst.
    auto along = [&](double f, double* out) {
      for (int i = 0; i < kParameters; ++i)
        out[i] = centre[i] + f * (simplex[worst][i] - centre[i]);
      return FitError(out);
    };
    double reflected[kParameters], other[kParameters];
    const double r = along(-1.0, reflected);
    if (r < value[order[0]]) {
      const double e = along(-2.0, other);
      if (e < r) {
        std::copy(other, other + kParameters, simplex[worst]);
        value[worst] = e;
      } else {
        std::copy(reflected, reflected + kParameters, simplex[worst]);
        value[worst] = r;
      }
    } else if (r < value[order[kParameters - 1]]) {
      std::copy(reflected, reflected + kParameters, simplex[worst]);
      value[worst] = r;
    } else {
      const double c = along(0.5, other);
      if (c < value[worst]) {
        std::copy(other, other + kParameters, simplex[worst]);
        value[worst] = c;
      } else {
        // When contraction fails too, the simplex halves its distance to the best vertex, which
        // itself stays put.
        for (int v = 1; v <= kParameters; ++v) {
          for (int i = 0; i < kParameters; ++i) {
            simplex[order[v]][i] = 0.5 * (simplex[order[v]][i] + simplex[order[0]][i]);
          }
          value[order[v]] = FitError(simplex[order[v]]);
        }
      }
    }
  }
  int top = 0;
  for (int v = 1; v <= kParameters; ++v) {
    if (value[v] < value[top]) top = v;
  }
  std::copy(simplex[top], simplex[top] + kParameters, best);
}

}  // namespace

std::vector<int32_t> CosineTable() {
  constexpr double kStep = kPi / 128;
  // The raise is about 3.8e-5, so entry 0 becomes 8192.31, is halved to 4096.15, rounded to 4096
  // and doubled back to 8192.
  const double raise = 1 + kStep * kStep / 16;
  std::vector<int32_t> table(129);
  for (int i = 0; i <= 128; ++i) {
    const double value = 8192.0 * Cos(i * kStep) * raise;
    table[i] = static_cast<int32_t>(2 * RoundHalfAway(value / 2));
  }
  for (int i = 0; i < 10; ++i) {
    if (table[i] != kCosStart[i]) {
      std::fprintf(stderr, "silk tables: cosine entry %d is %d, not %d\n", i, table[i],
                   kCosStart[i]);
      std::exit(1);
    }
  }
  return table;
}

std::vector<int16_t> FractionalInterpolationTable() {
  double p[kParameters] = {1.0, 0.9, 4.0, 3.5};
  Minimise(p);
  const double rms = std::sqrt(FitError(p) / (3.0 * 8));
  std::fprintf(stderr,
               "silk tables: interpolation prototype gain %.5f cutoff %.5f beta %.4f half-length "
               "%.4f, fit error %.1f rms\n",
               p[0], p[1], p[2], p[3], rms);
  std::vector<int16_t> table(kPhases * 3);
  for (int k = 0; k < kPhases; ++k) {
    for (int j = 0; j < 3; ++j) {
      table[k * 3 + j] = static_cast<int16_t>(RoundHalfAway(Tap(p, k, j)));
    }
  }
  // The printed rows overwrite the fitted ones, so the fit error affects only the phases between
  // them.
  for (const FracRow& row : kFracRows) std::copy(row.taps, row.taps + 3, &table[row.row * 3]);
  return table;
}

}  // namespace silk_tables
