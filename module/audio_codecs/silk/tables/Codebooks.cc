/*
 * Trains codebooks by alternating between assigning samples to their nearest codeword and moving
 * codewords to the best centre of their cell. TrainDiagonal grows its codebook by splitting and
 * calls Refine after each split, with NearestDiagonal doing the assignment. TrainMatrix instead
 * seeds by random draws and solves a 5 × 5 linear system per cell, because its weights couple the
 * taps. Codebooks and training sets are flat row-major arrays, so row c starts at c times the
 * dimension.
 */
#include "module/audio_codecs/silk/tables/Codebooks.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace silk_tables {
namespace {

double DiagonalDistance(const double* c, const float* x, const float* w, int dimension) {
  double d = 0;
  for (int i = 0; i < dimension; ++i) {
    const double e = x[i] - c[i];
    d += w[i] * e * e;
  }
  return d;
}

// A row counts as fixed when its first component is a number, so given rows must be complete; an
// empty `fixed` leaves every row free.
bool IsFixed(const std::vector<double>& fixed, int row, int dimension) {
  return !fixed.empty() && !std::isnan(fixed[static_cast<size_t>(row) * dimension]);
}

// Lloyd iterations on a diagonally weighted set; empty cells take the worst-coded sample.
void Refine(const WeightedSet& set, std::vector<double>& codebook, int count,
            const std::vector<double>& fixed, int iterations) {
  const int d = set.dimension;
  const int n = set.size();
  std::vector<int> assignment(n);
  std::vector<double> error(n);
  for (int it = 0; it < iterations; ++it) {
    for (int s = 0; s < n; ++s) {
      assignment[s] = NearestDiagonal(codebook, count, &set.vectors[s * d], &set.weights[s * d], d);
      error[s] = DiagonalDistance(&codebook[assignment[s] * d], &set.vectors[s * d],
                                  &set.weights[s * d], d);
    }
    // The weighted error separates by component, so a cell's best centre is a weighted mean with
    // its own divisor in each dimension.
    std::vector<double> sum(static_cast<size_t>(count) * d, 0.0), weight(sum.size(), 0.0);
    std::vector<int> members(count, 0);
    for (int s = 0; s < n; ++s) {
      const int c = assignment[s];
      ++members[c];
      for (int i = 0; i < d; ++i) {
        sum[c * d + i] += set.weights[s * d + i] * set.vectors[s * d + i];
        weight[c * d + i] += set.weights[s * d + i];
      }
    }
    for (int c = 0; c < count; ++c) {
      // Samples still gather at a fixed codeword, which keeps them from pulling on the other
      // cells, but the codeword does not move.
      if (IsFixed(fixed, c, d)) continue;
      if (members[c] == 0) {
        const int worst =
            static_cast<int>(std::max_element(error.begin(), error.end()) - error.begin());
        for (int i = 0; i < d; ++i) codebook[c * d + i] = set.vectors[worst * d + i];
        // Keeps another empty cell in this pass from taking the same sample.
        error[worst] = 0;
        continue;
      }
      for (int i = 0; i < d; ++i) codebook[c * d + i] = sum[c * d + i] / weight[c * d + i];
    }
  }
}

}  // namespace

int NearestDiagonal(const std::vector<double>& codebook, int count, const float* x, const float* w,
                    int dimension) {
  int best = 0;
  double bestDistance = 1e300;
  for (int c = 0; c < count; ++c) {
    const double d = DiagonalDistance(&codebook[c * dimension], x, w, dimension);
    if (d < bestDistance) {
      bestDistance = d;
      best = c;
    }
  }
  return best;
}

std::vector<double> TrainDiagonal(const WeightedSet& set, int count,
                                  const std::vector<double>& fixed, int iterations) {
  const int d = set.dimension;
  const int n = set.size();
  // Split from the weighted mean until `count` codewords exist, refining after each split.
  std::vector<double> mean(d, 0.0), weight(d, 0.0);
  for (int s = 0; s < n; ++s) {
    for (int i = 0; i < d; ++i) {
      mean[i] += set.weights[s * d + i] * set.vectors[s * d + i];
      weight[i] += set.weights[s * d + i];
    }
  }
  for (int i = 0; i < d; ++i) mean[i] = weight[i] > 0 ? mean[i] / weight[i] : 0.0;
  std::vector<double> spread(d, 0.0);
  for (int s = 0; s < n; ++s) {
    for (int i = 0; i < d; ++i) spread[i] += std::abs(set.vectors[s * d + i] - mean[i]);
  }
  for (int i = 0; i < d; ++i) spread[i] = n > 0 ? spread[i] / n : 1.0;
  std::vector<double> codebook(static_cast<size_t>(count) * d);
  int have = 1;
  for (int i = 0; i < d; ++i) codebook[i] = mean[i];
  double scale = 0.25;
  while (have < count) {
    // The last split may be partial: for 10 codewords the sizes run 1, 2, 4, 8, 10, and the final
    // round splits just the first two.
    const int adding = std::min(have, count - have);
    for (int c = 0; c < adding; ++c) {
      for (int i = 0; i < d; ++i) {
        // Alternating signs push neighbouring components opposite ways, and the shrinking scale
        // makes later splits finer: 0.25, 0.175, then 0.1225 of the spread.
        const double delta = scale * spread[i] * ((i & 1) ? -1 : 1);
        codebook[(have + c) * d + i] = codebook[c * d + i] + delta;
        codebook[c * d + i] -= delta;
      }
    }
    have += adding;
    scale *= 0.7;
    for (int c = 0; c < have; ++c) {
      // The split shifted the fixed rows as well, so they are restored before samples are assigned
      // again.
      if (IsFixed(fixed, c, d)) {
        std::copy(&fixed[c * d], &fixed[c * d] + d, &codebook[c * d]);
      }
    }
    Refine(set, codebook, have, fixed, std::max(3, iterations / 3));
  }
  Refine(set, codebook, count, fixed, iterations);
  return codebook;
}

// Quadratic form of the error with the full matrix, so errors in different taps interact through
// the off-diagonal weights.
double MatrixDistance(const double* codeword, const float* taps, const float* weight) {
  double e[5];
  for (int i = 0; i < 5; ++i) e[i] = taps[i] - codeword[i];
  double d = 0;
  for (int a = 0; a < 5; ++a) {
    for (int b = 0; b < 5; ++b) d += e[a] * weight[a * 5 + b] * e[b];
  }
  return d;
}

// Codeword 0 stays `fixedFirst`: it takes part in seeding and assignment, but the centroid update
// starts at 1.
std::vector<double> TrainMatrix(const MatrixSet& set, int count, const double* fixedFirst,
                                int iterations, uint32_t seed) {
  const int n = set.size();
  std::vector<double> codebook(static_cast<size_t>(count) * 5, 0.0);
  std::copy(fixedFirst, fixedFirst + 5, codebook.begin());
  // Seeding: each further codeword drawn with probability growing with the distance to the
  // nearest one so far.
  std::mt19937 random(seed);
  std::vector<double> nearest(n, 1e300);
  for (int c = 1; c < count; ++c) {
    double total = 0;
    for (int s = 0; s < n; ++s) {
      // Measuring the newest codeword is enough, since `nearest` already holds the minimum over
      // the earlier ones.
      nearest[s] = std::min(nearest[s], MatrixDistance(&codebook[(c - 1) * 5], &set.taps[s * 5],
                                                       &set.weights[s * 25]));
      total += nearest[s];
    }
    // A raw mt19937 draw over 2^32 lies in [0, 1) and is the same in any standard library, unlike
    // the library's distributions. With distances 1 and 3 and a draw of 0.5 the target is 2, which
    // picks the second sample.
    const double target = total * (static_cast<double>(random()) / 4294967296.0);
    double run = 0;
    int pick = n - 1;
    for (int s = 0; s < n; ++s) {
      run += nearest[s];
      if (run >= target) {
        pick = s;
        break;
      }
    }
    for (int i = 0; i < 5; ++i) codebook[c * 5 + i] = set.taps[pick * 5 + i];
  }
  std::vector<int> assignment(n);
  for (int it = 0; it < iterations; ++it) {
    for (int s = 0; s < n; ++s) {
      double best = 1e300;
      for (int c = 0; c < count; ++c) {
        const double d = MatrixDistance(&codebook[c * 5], &set.taps[s * 5], &set.weights[s * 25]);
        if (d < best) {
          best = d;
          assignment[s] = c;
        }
      }
    }
    // Centroid of a cell: (Σ W) c = Σ W x.
    std::vector<double> m(static_cast<size_t>(count) * 25, 0.0),
        v(static_cast<size_t>(count) * 5, 0.0);
    for (int s = 0; s < n; ++s) {
      const int c = assignment[s];
      for (int a = 0; a < 5; ++a) {
        for (int b = 0; b < 5; ++b) {
          m[c * 25 + a * 5 + b] += set.weights[s * 25 + a * 5 + b];
          v[c * 5 + a] += set.weights[s * 25 + a * 5 + b] * set.taps[s * 5 + b];
        }
      }
    }
    for (int c = 1; c < count; ++c) {
      double a[5][6];
      double trace = 0;
      // Diagonal entries of a row-major 5 × 5 matrix are 6 apart. A cell without members has a
      // zero trace and keeps its codeword.
      for (int r = 0; r < 5; ++r) trace += m[c * 25 + r * 6];
      if (trace <= 0) continue;
      for (int r = 0; r < 5; ++r) {
        for (int k = 0; k < 5; ++k) a[r][k] = m[c * 25 + r * 5 + k];
        // A cell with few samples may have a singular matrix; this small ridge makes it solvable
        // at the price of a slight pull towards zero.
        a[r][r] += 1e-6 * trace;
        a[r][5] = v[c * 5 + r];
      }
      // Gaussian elimination with partial pivoting.
      for (int col = 0; col < 5; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 5; ++r) {
          if (std::abs(a[r][col]) > std::abs(a[pivot][col])) pivot = r;
        }
        std::swap(a[col], a[pivot]);
        for (int r = col + 1; r < 5; ++r) {
          const double f = a[r][col] / a[col][col];
          // Column 5 holds the right-hand side and is reduced along with the matrix.
          for (int k = col; k < 6; ++k) a[r][k] -= f * a[col][k];
        }
      }
      double x[5];
      for (int r = 4; r >= 0; --r) {
        double s = a[r][5];
        for (int k = r + 1; k < 5; ++k) s -= a[r][k] * x[k];
        x[r] = s / a[r][r];
      }
      std::copy(x, x + 5, &codebook[c * 5]);
    }
  }
  return codebook;
}

}  // namespace silk_tables
