/*
 * Turns symbol statistics or code lengths into cumulative tables that end at 65535. Smoothed
 * spreads raw counts into weights, the kind of input MakeCdf rounds to integer widths, while
 * CdfFromBitsQ6 works back from costs to widths, using the rounding in BitsQ. Impossible input is
 * handled differently: MakeCdf ends the process, CdfFromBitsQ6 returns an empty table.
 */
#include "module/audio_codecs/silk/tables/Probability.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "module/audio_codecs/silk/tables/DeterministicMath.h"

namespace silk_tables {

constexpr int kTotal = 65535;

// Largest-remainder rounding: a free symbol starts at width 1 and gets the floor of its share of
// the spare width, then the units left over go to the largest fractions. Weights {1, 1} share
// 65533 as 32766.5 each, so the widths become 32768 and 32767.
std::vector<uint16_t> MakeCdf(const std::vector<double>& weights,
                              const std::map<int, int>& pinned) {
  const int n = static_cast<int>(weights.size());
  std::vector<int> width(n, 1);
  int fixedTotal = 0;
  double freeWeight = 0;
  int freeCount = 0;
  for (int s = 0; s < n; ++s) {
    auto it = pinned.find(s);
    if (it != pinned.end()) {
      width[s] = it->second;
      fixedTotal += it->second;
    } else {
      freeWeight += std::max(weights[s], 0.0);
      ++freeCount;
    }
  }
  const int spare = kTotal - fixedTotal - freeCount;  // above the minimum width of 1
  if (spare < 0) {
    std::fprintf(stderr, "silk tables: pinned widths leave no room\n");
    std::exit(1);
  }
  std::vector<std::pair<double, int>> remainders;
  int given = 0;
  for (int s = 0; s < n; ++s) {
    if (pinned.count(s)) continue;
    const double share = freeWeight > 0 ? spare * std::max(weights[s], 0.0) / freeWeight
                                        : static_cast<double>(spare) / freeCount;
    const int whole = static_cast<int>(std::floor(share));
    width[s] += whole;
    given += whole;
    remainders.push_back({share - whole, s});
  }
  // Stable, so equal fractions favour the lower symbol.
  std::stable_sort(remainders.begin(), remainders.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (int i = 0; i < spare - given && !remainders.empty(); ++i) {
    ++width[remainders[i % remainders.size()].second];
  }
  std::vector<uint16_t> cdf(n + 1, 0);
  int run = 0;
  for (int s = 0; s < n; ++s) {
    run += width[s];
    cdf[s + 1] = static_cast<uint16_t>(run);
  }
  // Fails when every symbol is pinned and the pins fall short of 65535, since no free symbol can
  // take up the rest.
  if (run != kTotal) {
    std::fprintf(stderr, "silk tables: widths add up to %d\n", run);
    std::exit(1);
  }
  return cdf;
}

// Cost of a symbol in bits, scaled by 2^q and rounded; in Q6 a width of 32768 costs 64, one bit.
int BitsQ(int width, int q) {
  const double bits = -Log2(static_cast<double>(width) / kTotal) * (1 << q);
  return static_cast<int>(std::floor(bits + 0.5));
}

// Several widths can round to one cost. Picks the one closest to `wanted`, the smaller on a tie,
// or -1 if no width has that cost.
int WidthForBits(int wanted, int bits, int q) {
  int best = -1;
  for (int w = 1; w <= kTotal; ++w) {
    if (BitsQ(w, q) != bits) continue;
    if (best < 0 || std::abs(w - wanted) < std::abs(best - wanted)) best = w;
  }
  return best;
}

std::vector<uint16_t> CdfFromBitsQ6(const std::vector<int>& bitsQ6) {
  const int n = static_cast<int>(bitsQ6.size());
  std::vector<int> low(n), high(n), width(n);
  int total = 0;
  for (int s = 0; s < n; ++s) {
    low[s] = high[s] = -1;
    for (int w = 1; w <= kTotal; ++w) {
      if (BitsQ(w, 6) != bitsQ6[s]) continue;
      if (low[s] < 0) low[s] = w;
      high[s] = w;
    }
    // No width has this cost, for instance anything above 1024, which is what width 1 costs in Q6.
    if (low[s] < 0) return {};
    width[s] = (low[s] + high[s]) / 2;
    total += width[s];
  }
  // Move the sum to 65535 one step at a time, always on the symbol with the most room left.
  while (total != kTotal) {
    const int step = total < kTotal ? 1 : -1;
    int pick = -1;
    int room = 0;
    for (int s = 0; s < n; ++s) {
      const int r = step > 0 ? high[s] - width[s] : width[s] - low[s];
      if (r > room) {
        room = r;
        pick = s;
      }
    }
    // Every symbol is at the end of its range, so these costs cannot add up to 65535.
    if (pick < 0) return {};
    width[pick] += step;
    total += step;
  }
  std::vector<uint16_t> cdf(n + 1, 0);
  for (int s = 0; s < n; ++s) cdf[s + 1] = static_cast<uint16_t>(cdf[s] + width[s]);
  return cdf;
}

std::vector<double> Smoothed(const std::vector<double>& counts, double floorShare, double minSigma,
                             double relativeSigma) {
  const int n = static_cast<int>(counts.size());
  double total = 0;
  for (double c : counts) total += c;
  // The constant keeps symbols without counts above zero even when the total is zero.
  std::vector<double> out(n, total * floorShare / n + 1e-3);
  for (int s = 0; s < n; ++s) {
    if (counts[s] <= 0) continue;
    const double sigma = std::max(minSigma, relativeSigma * s);
    if (sigma <= 0) {
      out[s] += counts[s];
      continue;
    }
    const int reach = static_cast<int>(3 * sigma) + 1;
    double norm = 0;
    std::vector<double> kernel(2 * reach + 1);
    for (int d = -reach; d <= reach; ++d) {
      const double z = d / sigma;
      // Places beyond either end get no weight, and dividing by the sum of what remains keeps a
      // symbol's whole count inside the table.
      kernel[d + reach] = (s + d >= 0 && s + d < n) ? Exp(-0.5 * z * z) : 0.0;
      norm += kernel[d + reach];
    }
    for (int d = -reach; d <= reach; ++d) {
      if (kernel[d + reach] > 0) out[s + d] += counts[s] * kernel[d + reach] / norm;
    }
  }
  return out;
}

}  // namespace silk_tables
