/*
 * Quantises a vector of line spectral frequencies as a sum of one codebook vector per stage,
 * rebuilds it from the stage indices and turns it into prediction filter coefficients. The encoder
 * carries a set of survivors from stage to stage, each with its residual, code length and path,
 * and finishes by calling the same decoder that rebuilds a vector from indices. Decoding ends in
 * stabilisation, so both directions yield the same spaced vector. The filter conversion expands
 * two polynomials from interpolated cosines, then shrinks the coefficients until they fit 16 bits
 * and pass the stability test.
 */
#include "module/audio_codecs/silk/SilkNlsf.h"

#include <algorithm>
#include <cstring>

#include "module/audio_codecs/silk/SilkLinearPrediction.h"
#include "module/audio_codecs/silk/SilkMath.h"

namespace tessaromedia {
namespace {

// Bounds candidates times vectors in each stage: with 16 survivors carried over, a stage may have
// at most 16 vectors.
constexpr int kMaxCosts = 256;
// With at most 16 survivors, survivors * costs[0] stays below 2^31 under this limit, so the
// threshold product cannot overflow.
constexpr int32_t kPruneLimit = 134217727;  // 2^27 − 1
constexpr int32_t kPruneFactorQ16 = 6554;   // 0.1
constexpr int kStabiliseRounds = 20;
constexpr int kChirpRounds = 10;
constexpr int kStableRounds = 20;
constexpr int32_t kMaxNlsfQ15 = 32767;

// R(t × x): the 64-bit product brought from Q40 to Q20, rounded.
inline int32_t ProductQ20(int32_t t, int32_t x) {
  return static_cast<int32_t>(SilkRoundShift64(static_cast<int64_t>(t) * x, 20));
}

// Survivors of one stage: what is left to quantise, the code length so far in Q5 bits, and the
// vector chosen at each stage. Residual rows lie kSilkMaxOrder apart whatever d is, and
// SilkNlsfWeightedError relies on that stride.
struct Candidates {
  int32_t residual[kSilkNlsfMaxSurvivors][kSilkMaxOrder];
  int32_t length[kSilkNlsfMaxSurvivors];
  int32_t path[kSilkNlsfMaxSurvivors][kSilkMaxNlsfStages];
};

// The fluctuation-reduced choice among the last stage's survivors: the first of the strictly
// smallest cost plus weighted distance to the previous frame's vector.
int ChooseSurvivor(const Candidates& last, const int32_t* sortedCosts, int count,
                   const SilkNlsfCodebook& codebook, const int32_t* previousQ15,
                   const int32_t* weightsQ6, int32_t fluctuationWeightQ16, int d) {
  int best = 0;
  int32_t bestTotal = INT32_MAX;
  for (int k = 0; k < count; ++k) {
    int32_t decoded[kSilkMaxOrder];
    // Decoding includes stabilisation, so the distance is measured from the vector that would
    // really be used and not from the raw sum.
    SilkNlsfDecode(decoded, codebook, last.path[k], d);
    int32_t e = 0;
    for (int i = 0; i < d; ++i) {
      const int32_t diff = decoded[i] - previousQ15[i];
      e = SilkMulAddW16(e, SilkMul16(diff, diff), weightsQ6[i]);
    }
    const int64_t total =
        static_cast<int64_t>(sortedCosts[k]) + SilkMulW16(e, fluctuationWeightQ16);
    // The sum is formed in 64 bits and clipped, so a huge cost cannot wrap round and win. If each
    // total clips to INT32_MAX, none is strictly smaller and survivor 0 stays.
    const int32_t clipped = total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
    if (clipped < bestTotal) {
      bestTotal = clipped;
      best = k;
    }
  }
  return best;
}

}  // namespace

void SilkNlsfEncode(int32_t* indices, int32_t* nlsfQ15, const SilkNlsfCodebook& codebook,
                    const int32_t* previousQ15, const int32_t* weightsQ6, int32_t muQ15,
                    int32_t fluctuationWeightQ16, int survivors, int d, int fluctuationOff) {
  Candidates current{};
  Candidates next{};
  // The search starts from a single candidate whose residual is the whole input vector.
  std::memcpy(current.residual[0], nlsfQ15, sizeof(int32_t) * static_cast<size_t>(d));
  current.length[0] = 0;
  int previousCount = 1;
  const int minSurvivors = survivors / 2;
  int32_t costs[kMaxCosts];
  int32_t order[kMaxCosts];
  int count = 1;
  for (int s = 0; s < codebook.stages; ++s) {
    const SilkNlsfCodebookStage& stage = codebook.stage[s];
    const int vectors = stage.vectors;
    // The survivor set can grow only as fast as the combinations allow: with 8 vectors per stage
    // and survivors = 16, the first stage keeps 8 and the second picks 16 of 64.
    count = std::min(survivors, previousCount * vectors);
    SilkNlsfRateDistortion(costs, stage, current.residual[0], weightsQ6, current.length, muQ15,
                           previousCount, d);
    SilkPartialSortUp(costs, order, previousCount * vectors, count);
    if (costs[0] < kPruneLimit) {
      // Drops survivors costing more than the best by a tenth per requested survivor, but keeps at
      // least half of them. With survivors = 16 and a best cost of 1000, the threshold is 1000 +
      // 1600 = 2600.
      const int32_t threshold = costs[0] + SilkMulW16(survivors * costs[0], kPruneFactorQ16);
      while (count > minSurvivors && costs[count - 1] > threshold) --count;
    }
    for (int k = 0; k < count; ++k) {
      // Sorted positions are flat, parent times vectors plus vector: position 19 with 8 vectors is
      // parent 2, vector 3.
      const int j = order[k] / vectors;
      const int v = order[k] - j * vectors;
      const int16_t* vector = stage.vectorQ15 + v * d;
      // Several survivors may share one parent, so results go to a second set and the parents stay
      // intact until the swap.
      for (int i = 0; i < d; ++i) next.residual[k][i] = current.residual[j][i] - vector[i];
      next.length[k] = current.length[j] + stage.bitsQ5[v];
      std::memcpy(next.path[k], current.path[j], sizeof(int32_t) * static_cast<size_t>(s));
      next.path[k][s] = v;
    }
    std::swap(current, next);
    previousCount = count;
  }
  // costs still holds the last stage's sorted values, in step with current.path, so survivor 0 is
  // the cheapest.
  const int winner = fluctuationOff ? 0
                                    : ChooseSurvivor(current, costs, count, codebook, previousQ15,
                                                     weightsQ6, fluctuationWeightQ16, d);
  std::memcpy(indices, current.path[winner],
              sizeof(int32_t) * static_cast<size_t>(codebook.stages));
  SilkNlsfDecode(nlsfQ15, codebook, indices, d);
}

void SilkNlsfDecode(int32_t* nlsfQ15, const SilkNlsfCodebook& codebook, const int32_t* indices,
                    int d) {
  // The first stage supplies the base vector and later stages add corrections to it. Each index
  // must lie within its stage's vector count, since it directly selects a row of d values.
  const int16_t* first = codebook.stage[0].vectorQ15 + indices[0] * d;
  for (int i = 0; i < d; ++i) nlsfQ15[i] = first[i];
  for (int s = 1; s < codebook.stages; ++s) {
    const int16_t* vector = codebook.stage[s].vectorQ15 + indices[s] * d;
    for (int i = 0; i < d; ++i) nlsfQ15[i] += vector[i];
  }
  SilkNlsfStabilise(nlsfQ15, codebook.minSpacingQ15, d);
}

// Each round finds the most violated spacing, counting the distances to 0 and 32768 as the first
// and last, and repairs that one. A vector that already keeps its spacings returns unchanged.
void SilkNlsfStabilise(int32_t* x, const int32_t* m, int d) {
  for (int round = 0; round < kStabiliseRounds; ++round) {
    int32_t smallest = x[0] - m[0];
    int at = 0;
    for (int i = 1; i < d; ++i) {
      const int32_t margin = x[i] - (x[i - 1] + m[i]);
      if (margin < smallest) {
        smallest = margin;
        at = i;
      }
    }
    const int32_t last = 32768 - (x[d - 1] + m[d]);
    if (last < smallest) {
      smallest = last;
      at = d;
    }
    if (smallest >= 0) return;
    if (at == 0) {
      x[0] = m[0];
    } else if (at == d) {
      x[d - 1] = 32768 - m[d];
    } else {
      // low and high bound the pair's centre so that the spacings below and above it still have
      // room. For values 1000 and 1002 with a spacing of 10, an unclamped centre of 1001 moves
      // them to 996 and 1006.
      int32_t low = m[at] >> 1;
      for (int k = 0; k < at; ++k) low += m[k];
      int32_t high = 32768 - (m[at] - (m[at] >> 1));
      for (int k = d; k > at; --k) high -= m[k];
      const int32_t centre = SilkClamp(SilkRoundShift(x[at - 1] + x[at], 1), low, high);
      x[at - 1] = centre - (m[at] >> 1);
      x[at] = x[at - 1] + m[at];
    }
  }
  // Repairing one gap can break its neighbour, so the rounds may run out. The fallback sorts,
  // pushes values up from the bottom, then caps the top and pushes down; this meets each spacing
  // as long as they sum to at most 32768.
  SilkSortUpAll(x, d);
  x[0] = std::max(x[0], m[0]);
  for (int i = 1; i < d; ++i) x[i] = std::max(x[i], x[i - 1] + m[i]);
  x[d - 1] = std::min(x[d - 1], 32768 - m[d]);
  for (int i = d - 2; i >= 0; --i) x[i] = std::min(x[i], x[i + 1] - m[i + 1]);
}

void SilkNlsfWeightedError(int32_t* errors, const int32_t* residualsQ15, const int32_t* weightsQ6,
                           const int16_t* vectorsQ15, int candidates, int vectors, int d) {
  for (int j = 0; j < candidates; ++j) {
    const int32_t* x = residualsQ15 + j * kSilkMaxOrder;
    for (int v = 0; v < vectors; ++v) {
      const int16_t* vector = vectorsQ15 + v * d;
      int32_t sum = 0;
      for (int i = 0; i < d; ++i) {
        const int32_t diff = x[i] - vector[i];
        // A squared Q15 difference is Q30; times a Q6 weight and shifted by 16 it becomes Q20. The
        // difference must fit 16 bits, because SilkMul16 reads low halves.
        sum = SilkMulAddW16(sum, SilkMul16(diff, diff), weightsQ6[i]);
      }
      errors[j * vectors + v] = sum;
    }
  }
}

void SilkNlsfRateDistortion(int32_t* costs, const SilkNlsfCodebookStage& stage,
                            const int32_t* residualsQ15, const int32_t* weightsQ6,
                            const int32_t* lengthsQ5, int32_t muQ15, int candidates, int d) {
  const int vectors = stage.vectors;
  SilkNlsfWeightedError(costs, residualsQ15, weightsQ6, stage.vectorQ15, candidates, vectors, d);
  for (int j = 0; j < candidates; ++j) {
    for (int v = 0; v < vectors; ++v) {
      // Q5 bits times a Q15 mu give Q20, the scale of the error, so the two can be added directly.
      costs[j * vectors + v] =
          SilkAdd32(costs[j * vectors + v], SilkMul16(lengthsQ5[j] + stage.bitsQ5[v], muQ15));
    }
  }
}

void SilkNlsfWeights(int32_t* weightsQ6, const int32_t* x, int d) {
  // 2^21 divided by a Q15 gap is its reciprocal in Q6: a gap of 1024 gives 2048, or 32. The floor
  // of 3 also covers zero and negative gaps.
  auto inverse = [](int32_t gap) { return 2097152 / std::max(gap, 3); };
  int32_t below = inverse(x[0]);
  for (int i = 0; i < d; ++i) {
    const int32_t above = inverse((i + 1 < d ? x[i + 1] : 32768) - x[i]);
    // Close neighbours on either side raise the weight. The cap matters because the weighted error
    // reads weights as signed 16-bit values, where a larger one would turn negative.
    weightsQ6[i] = std::min(below + above, 32767);
    below = above;
  }
}

// Multiplies out dd factors of the form 1 - t z + z^2. The product is symmetric, so the first dd +
// 1 coefficients describe it fully.
void SilkNlsfPolynomial(int32_t* out, const int32_t* cosQ20, int stride, int dd) {
  out[0] = 1 << 20;
  out[1] = SilkSub32(0, cosQ20[0]);
  for (int k = 1; k < dd; ++k) {
    const int32_t t = cosQ20[k * stride];
    // The coefficient past the middle equals out[k - 1] by symmetry, hence the doubling. It is
    // computed first, while out[k] and out[k - 1] still hold the old product.
    out[k + 1] = SilkSub32(SilkLsh32(out[k - 1], 1), ProductQ20(t, out[k]));
    // Runs downwards because each coefficient needs the previous product's two lower ones. For t
    // values 0 and 1.0 the result is 1, -1, 2.
    for (int n = k; n > 1; --n) {
      out[n] = SilkSub32(SilkAdd32(out[n], out[n - 2]), ProductQ20(t, out[n - 1]));
    }
    out[1] = SilkSub32(out[1], t);
  }
}

void SilkNlsfToLpc(int16_t* aQ12, const int32_t* nlsfQ15, int d) {
  const int dd = d / 2;
  int32_t y[kSilkMaxOrder];
  for (int k = 0; k < d; ++k) {
    // Stabilised vectors lie inside 0..32767; the clamp keeps any other within the table.
    const int32_t x = std::clamp(nlsfQ15[k], 0, kMaxNlsfQ15);
    // Splits the frequency into a table cell and a position within it for linear interpolation:
    // 1000 gives cell 3 and remainder 232. Reading f + 1 needs a table entry 128.
    const int32_t f = x >> 8;
    const int32_t r = x - (f << 8);
    y[k] = (kSilkLsfCosQ12[f] << 8) + (kSilkLsfCosQ12[f + 1] - kSilkLsfCosQ12[f]) * r;
  }
  int32_t p[kSilkMaxOrder / 2 + 1];
  int32_t q[kSilkMaxOrder / 2 + 1];
  SilkNlsfPolynomial(p, y, 2, dd);
  SilkNlsfPolynomial(q, y + 1, 2, dd);
  int32_t a[kSilkMaxOrder];
  for (int k = 0; k < dd; ++k) {
    // Sums and differences of neighbours multiply p by 1 + z and q by 1 - z. Symmetry then yields
    // two filter coefficients per step; the shift by 9 is 8 bits from Q20 to Q12 plus one for the
    // halving.
    const int32_t sum = SilkAdd32(p[k + 1], p[k]);
    const int32_t difference = SilkSub32(q[k + 1], q[k]);
    a[k] = SilkSub32(0, SilkRoundShift(SilkAdd32(sum, difference), 9));
    a[d - 1 - k] = SilkRoundShift(SilkSub32(difference, sum), 9);
  }
  for (int round = 0; round < kChirpRounds; ++round) {
    int32_t largest = 0;
    int at = 0;
    for (int k = 0; k < d; ++k) {
      const int32_t magnitude = SilkAbsSat32(a[k]);
      if (magnitude > largest) {
        largest = magnitude;
        at = k;
      }
    }
    if (largest <= 32767) break;
    // The cap keeps 16367 * (m - 32767) below 2^31. A largest value of 40000 at position 0 gives
    // chirp 65470 - 11838 = 53632; at a later position the divisor grows and the chirp is milder.
    const int32_t m = std::min(largest, 98369);
    const int32_t chirp = 65470 - (16367 * (m - 32767)) / ((m * (at + 1)) >> 2);
    SilkChirp32(a, d, chirp);
  }
  for (int k = 0; k < d; ++k) aQ12[k] = static_cast<int16_t>(SilkSat16(a[k]));
}

void SilkNlsfToLpcStable(int16_t* aQ12, const int32_t* nlsfQ15, int d) {
  SilkNlsfToLpc(aQ12, nlsfQ15, d);
  int32_t invGain;
  for (int i = 0; i < kStableRounds; ++i) {
    if (SilkPredictionGainInverse(&invGain, aQ12, d) == 0) return;
    // The chirp drops from 65536 at i = 0 to 65525 at i = 1 and 64985 at i = 19, so early rounds
    // disturb the filter least.
    SilkChirp16(aQ12, d, 65536 - (10 + i) * i);
  }
  // The last chirp has not been tested yet, so one more check precedes the all-zero filter.
  if (SilkPredictionGainInverse(&invGain, aQ12, d) == 0) return;
  std::memset(aQ12, 0, sizeof(int16_t) * static_cast<size_t>(d));
}

}  // namespace tessaromedia
