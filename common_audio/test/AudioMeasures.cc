/*
 * Compares received audio with a reference and looks for audible defects. A delay found by
 * correlation can be passed to the segmental SNR, which then subtracts the reference sample by
 * sample; the spectral distance needs its two blocks aligned by the caller. The remaining
 * functions examine one signal alone, or make a click and locate it again. The only state kept
 * between calls is a table cache per thread, so threads need no lock.
 */
#include "common_audio/test/AudioMeasures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

namespace testbed {

namespace {
constexpr double kFullScale = 32767.0;
}  // namespace

// Tries each lag and scores it by correlation divided by both spans' energies, so a level
// difference between output and reference does not move the result. If no lag fits inside the two
// vectors the answer is 0, the same as for a true delay of 0.
int FindDelay(const std::vector<int16_t>& output, const std::vector<int16_t>& reference,
              int64_t from, int length, int maxDelay) {
  int best = 0;
  // Scores lie between -1 and 1, so the first lag that fits always replaces this start value. The
  // strict comparison below keeps the smallest delay on a tie.
  double bestScore = -2.0;
  for (int d = 0; d <= maxDelay; ++d) {
    // Skips a lag instead of stopping, because a larger one may fit: with from = 1000 and length =
    // 500, a reference of 1400 samples is too short for d = 0 but long enough from d = 100 on.
    if (from - d < 0 || from + length > static_cast<int64_t>(output.size()) ||
        from - d + length > static_cast<int64_t>(reference.size())) {
      continue;
    }
    double cross = 0;
    double energyOut = 0;
    double energyRef = 0;
    for (int i = 0; i < length; ++i) {
      const double o = output[from + i];
      const double r = reference[from + i - d];
      cross += o * r;
      energyOut += o * o;
      energyRef += r * r;
    }
    // A silent span has no defined correlation; it gets the lowest score instead of a division by
    // zero.
    const double score =
        energyOut > 0 && energyRef > 0 ? cross / std::sqrt(energyOut * energyRef) : -1.0;
    if (score > bestScore) {
      bestScore = score;
      best = d;
    }
  }
  return best;
}

// Averages decibel values, not energies, so a quiet block weighs as much as a loud one. Blocks
// that are unmarked, or that reach outside either vector after the shift by `delay`, are left out
// of both the sum and the count; with none left the result is 0.
double SegmentalSnrDb(const std::vector<int16_t>& output, const std::vector<int16_t>& reference,
                      int delay, int block, const std::vector<bool>& blocks) {
  double sum = 0;
  int counted = 0;
  for (size_t b = 0; b < blocks.size(); ++b) {
    const int64_t from = static_cast<int64_t>(b) * block;
    if (!blocks[b] || from - delay < 0 || from + block > static_cast<int64_t>(output.size()) ||
        from - delay + block > static_cast<int64_t>(reference.size())) {
      continue;
    }
    double signal = 0, noise = 0;
    for (int i = 0; i < block; ++i) {
      const double r = reference[from - delay + i];
      const double e = output[from + i] - r;
      signal += r * r;
      noise += e * e;
    }
    // The floors keep the logarithm finite. Two silent blocks give 0 dB, and an exact copy of an
    // audible block gives a huge ratio that the clamp cuts to 35, so one perfect or ruined block
    // cannot dominate the mean.
    const double snr = 10.0 * std::log10(std::max(signal, 1e-9) / std::max(noise, 1e-9));
    sum += std::clamp(snr, -10.0, 35.0);
    ++counted;
  }
  return counted > 0 ? sum / counted : 0.0;
}

namespace {

// The Hann window and the DFT's cosines and sines (bin k, sample i at k × n + i) for blocks of
// `n` samples: made once per size and thread, as distances are taken over thousands of blocks.
struct SpectrumTables {
  std::vector<double> window;
  std::vector<double> cosines;
  std::vector<double> sines;
};

// Returns tables that stay valid until the thread ends, since a std::map does not move its
// elements when others are added.
const SpectrumTables& SpectrumTablesFor(int n) {
  thread_local std::map<int, SpectrumTables> made;
  const auto [at, added] = made.try_emplace(n);
  SpectrumTables& tables = at->second;
  // Fills the tables only when try_emplace made a new entry. Bins stop at n / 2 because a real
  // signal's upper half mirrors the lower; n = 320 stores 161 × 320 values in each table.
  if (added) {
    for (int i = 0; i < n; ++i) {
      tables.window.push_back(0.5 - 0.5 * std::cos(2.0 * M_PI * (i + 0.5) / n));
    }
    for (int k = 0; k <= n / 2; ++k) {
      for (int i = 0; i < n; ++i) {
        const double angle = 2.0 * M_PI * k * i / n;
        tables.cosines.push_back(std::cos(angle));
        tables.sines.push_back(std::sin(angle));
      }
    }
  }
  return tables;
}

}  // namespace

// A bin where both blocks are below the floor contributes no difference, so inaudible noise does
// not count. The floor is a negative number of decibels: -60 gives a power of 1e-6.
double LogSpectralDistanceDb(const int16_t* a, const int16_t* b, int n, double floorDb) {
  const double floorPower = std::pow(10.0, floorDb / 10.0);
  const SpectrumTables& tables = SpectrumTablesFor(n);
  double sum = 0;
  int bins = 0;
  for (int k = 0; k <= n / 2; ++k) {
    const double* cosines = &tables.cosines[static_cast<size_t>(k) * n];
    const double* sines = &tables.sines[static_cast<size_t>(k) * n];
    double reA = 0, imA = 0, reB = 0, imB = 0;
    for (int i = 0; i < n; ++i) {
      const double window = tables.window[i];
      reA += window * a[i] / kFullScale * cosines[i];
      imA -= window * a[i] / kFullScale * sines[i];
      reB += window * b[i] / kFullScale * cosines[i];
      imB -= window * b[i] / kFullScale * sines[i];
    }
    // Normalised so that a full-scale sine gives about 0 dB in its bin.
    const double scale = 4.0 / (n * n);
    const double powerA = std::max((reA * reA + imA * imA) * scale, floorPower);
    const double powerB = std::max((reB * reB + imB * imB) * scale, floorPower);
    // A ratio of powers becomes a difference in dB: 10 times the power in one block is 10 dB,
    // whichever block is louder once squared.
    const double difference = 10.0 * std::log10(powerA / powerB);
    sum += difference * difference;
    ++bins;
  }
  return std::sqrt(sum / bins);
}

// Runs a two-term recurrence over the block with a single cosine, so the frequency need not fall
// on a DFT bin. No window is applied.
double GoertzelDb(const int16_t* x, int n, double frequencyHz, int rateHz) {
  const double coefficient = 2.0 * std::cos(2.0 * M_PI * frequencyHz / rateHz);
  double previous = 0;
  double beforePrevious = 0;
  for (int i = 0; i < n; ++i) {
    const double current = x[i] / kFullScale + coefficient * previous - beforePrevious;
    beforePrevious = previous;
    previous = current;
  }
  // Gives the squared magnitude from the last two states without complex arithmetic. For n = 160 a
  // full-scale sine reaches about 6400, which the return line maps to 0 dB; silence ends near -238
  // dB because of the floor.
  const double power = previous * previous + beforePrevious * beforePrevious -
                       coefficient * previous * beforePrevious;
  // A full-scale sine gives (n / 2)².
  return 10.0 * std::log10(std::max(power, 1e-20) / (n * n / 4.0));
}

int MaxStep(const int16_t* x, int n) {
  int largest = 0;
  // The subtraction is done in int, so the largest possible step, 65535, does not overflow. Fewer
  // than two samples give 0.
  for (int i = 1; i < n; ++i) largest = std::max(largest, std::abs(x[i] - x[i - 1]));
  return largest;
}

int LongestZeroRun(const int16_t* x, int n) {
  int longest = 0;
  int run = 0;
  for (int i = 0; i < n; ++i) {
    run = x[i] == 0 ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

std::vector<int16_t> Click() {
  constexpr int kRateHz = 16000;
  constexpr size_t kLength = 32;
  constexpr double kAmplitude = 20000;
  constexpr double kHz = 2000;
  std::vector<int16_t> click(kLength);
  for (size_t i = 0; i < kLength; ++i) {
    const double window = 0.5 - 0.5 * std::cos(2 * M_PI * (i + 0.5) / kLength);
    // At 16 kHz a 2 kHz tone has 8 samples per period, so the 32 samples hold four cycles. The
    // window brings both ends close to 0.
    click[i] = static_cast<int16_t>(kAmplitude * window * std::sin(2 * M_PI * kHz * i / kRateHz));
  }
  return click;
}

// The correlation is signed and not normalised: a louder match beats a quieter one, and an
// inverted click does not count as a match. The click must end by `to`. If it fits nowhere the
// result is `from`, as it is for plain silence.
size_t FindClick(const std::vector<int16_t>& samples, const std::vector<int16_t>& click,
                 size_t from, size_t to) {
  size_t best = from;
  double bestScore = -1;
  for (size_t at = from; at + click.size() <= std::min(to, samples.size()); ++at) {
    double score = 0;
    for (size_t i = 0; i < click.size(); ++i) score += double(samples[at + i]) * click[i];
    if (score > bestScore) {
      bestScore = score;
      best = at;
    }
  }
  return best;
}

}  // namespace testbed
