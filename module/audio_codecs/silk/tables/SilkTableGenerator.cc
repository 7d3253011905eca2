// Trains the SILK codec's tables on a speech corpus and writes SilkTables.cc.
//
//   silk_table_generator --corpus LIST --output SilkTables.cc --recipe TEXT
//
// LIST names one raw 16-bit little-endian mono file per line, preceded by its rate in Hz. Each
// utterance is analysed at its speech level, clean and with low-passed noise 25 dB below it, and
// its gains also at 10 dB above and below. The run is deterministic: the same corpus gives the
// same file byte for byte.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "module/audio_codecs/silk/SilkFrameCoding.h"
#include "module/audio_codecs/silk/SilkGainQuantiser.h"
#include "module/audio_codecs/silk/SilkNlsf.h"
#include "module/audio_codecs/silk/SilkTables.h"
#include "module/audio_codecs/silk/tables/Codebooks.h"
#include "module/audio_codecs/silk/tables/DeterministicMath.h"
#include "module/audio_codecs/silk/tables/PrintedTables.h"
#include "module/audio_codecs/silk/tables/Probability.h"
#include "module/audio_codecs/silk/tables/RuleTables.h"
#include "module/audio_codecs/silk/tables/SpeechAnalysis.h"
#include "module/audio_codecs/silk/tables/TableWriter.h"

namespace silk_tables {
namespace {

using tessaromedia::SilkCombinePulseSums;
using tessaromedia::SilkGainQuantise;
using tessaromedia::SilkNlsfCodebook;
using tessaromedia::SilkNlsfCodebookStage;
using tessaromedia::SilkNlsfEncode;
using tessaromedia::SilkNlsfStabilise;
using tessaromedia::SilkNlsfWeights;

// Relative to a full scale of 32767, so -26 dB is an RMS of about 1642.
constexpr double kNominalLevelDb = -26.0;
constexpr double kNoiseBelowSpeechDb = 25.0;
constexpr double kLevelOffsetsDb[3] = {0.0, 10.0, -10.0};
constexpr int kLtpSizes[3] = {10, 20, 40};
// Cumulative shares, not class sizes: about 32.0% of voiced frames fall below the first LTP
// threshold and 62.2% below the second, leaving some 37.8% for the third class.
constexpr double kPeriodicityShares[2] = {20992.0 / 65535, 40788.0 / 65535};
constexpr double kGainScale = 1.25;  // quantisation step over the residual's RMS
constexpr double kDeadZone = 0.2;    // rounding towards zero of the excitation quantiser
constexpr int kNlsfSurvivors = 8;
constexpr int32_t kNlsfMuQ15[2] = {40, 59};  // voiced, unvoiced, at a speech activity of 0.8
constexpr int kBlocksMax = 30;
constexpr int kLevels = 9;
constexpr int kSymbols = 20;
// Largest sum that may still be split at each shell level, for sums of 2, 4, 8 and 16 magnitudes.
// These must stay equal to the limits that ModelExcitation passes to SilkCombinePulseSums, and
// they also set how many CDFs ShellFamily produces.
constexpr int kShellMax[4] = {6, 8, 12, 18};

struct Utterance {
  int rateKhz;
  std::vector<double> samples;
};

// Reads rate and path pairs until extraction fails. Paths are split at white space, so they cannot
// contain any. The order of the list matters: an utterance's position seeds its noise in Prepared.
std::vector<Utterance> ReadCorpus(const std::string& list) {
  std::vector<Utterance> corpus;
  std::ifstream in(list);
  int rate;
  std::string path;
  while (in >> rate >> path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), {});
    Utterance u{rate / 1000, {}};
    u.samples.resize(bytes.size() / 2);
    for (size_t i = 0; i < u.samples.size(); ++i) {
      // The casts to uint8_t stop a negative char from spreading its sign over the other byte, and
      // the cast to int16_t restores the sign of the sample. Bytes 0x34 0x12 give 0x1234, or 4660.
      u.samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                          (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    }
    corpus.push_back(std::move(u));
  }
  return corpus;
}

// The constant is ln 10, so this is 10^(db / 20): -20 dB gives 0.1.
double DbToGain(double db) { return Exp(db * 2.30258509299404568402 / 20); }

// The utterance at the nominal speech level, with noise when asked, rounded to 16 bits.
std::vector<double> Prepared(const Utterance& u, int index, bool noisy) {
  const int frame = 20 * u.rateKhz;
  double loudest = 0;
  std::vector<double> frameEnergy;
  // Energy is taken over whole 20 ms frames, and a shorter tail is left out of the level
  // measurement though it is still scaled.
  for (size_t s = 0; s + frame <= u.samples.size(); s += frame) {
    double e = 0;
    for (int i = 0; i < frame; ++i) e += u.samples[s + i] * u.samples[s + i];
    frameEnergy.push_back(e / frame);
    loudest = std::max(loudest, e / frame);
  }
  double active = 0;
  int activeFrames = 0;
  for (double e : frameEnergy) {
    // Only frames within 40 dB of the loudest count as active, so pauses do not drag the level
    // down. The comparison is strict: in an all-zero utterance no frame is active, and the level
    // falls back to 1 instead of dividing by zero.
    if (e > loudest * 1e-4) {
      active += e;
      ++activeFrames;
    }
  }
  const double level = activeFrames > 0 ? std::sqrt(active / activeFrames) : 1.0;
  const double scale = 32767.0 * DbToGain(kNominalLevelDb) / level;
  std::vector<double> out(u.samples.size());
  std::vector<double> noise(u.samples.size(), 0.0);
  if (noisy) {
    // The seed depends only on the utterance's index, so both training passes see the same noise.
    // The Gaussian values are made by hand with Box–Muller because the standard fixes the output
    // of mt19937 but not that of std::normal_distribution.
    std::mt19937 random(1000003u * static_cast<uint32_t>(index + 1));
    double y = 0, power = 0;
    for (double& n : noise) {
      // Adding 0.5 keeps u1 strictly between 0 and 1, so its logarithm is finite.
      const double u1 = (random() + 0.5) / 4294967296.0;
      const double u2 = (random() + 0.5) / 4294967296.0;
      const double g = std::sqrt(-2 * Log(u1)) * Cos(2 * kPi * u2);
      // A one-pole low-pass filter. It changes the noise power, so the RMS is measured on the
      // filtered signal and the gain applied afterwards.
      y = g + 0.6 * y;
      n = y;
      power += y * y;
    }
    const double rms = std::sqrt(power / std::max<size_t>(noise.size(), 1));
    // The noise target is -51 dB of full scale, an RMS of about 92, whatever the level of the
    // original recording was.
    const double target = 32767.0 * DbToGain(kNominalLevelDb - kNoiseBelowSpeechDb);
    for (double& n : noise) n *= target / rms;
  }
  for (size_t i = 0; i < out.size(); ++i) {
    const double v = u.samples[i] * scale + noise[i];
    out[i] = std::clamp(std::floor(v + 0.5), -32768.0, 32767.0);
  }
  return out;
}

// True only for frames made entirely of exact zeros. Both passes skip such frames, so digital
// silence adds nothing to the statistics.
bool Silent(const std::vector<double>& x, int frame, int length) {
  for (int i = 0; i < length; ++i) {
    if (x[frame * length + i] != 0) return false;
  }
  return true;
}

// Order 10 uses books 0 and 1, the other order books 2 and 3, with voiced first in each pair.
// TrainNlsf relies on this when it takes an even index as voiced, and kNlsfShapes is indexed the
// same way.
int NlsfCodebookIndex(const FrameAnalysis& f) {
  return (f.order == 10 ? 0 : 2) + (f.voiced ? 0 : 1);
}

// ---------------------------------------------------------------------------------------------
// What the first pass collects: NLSF vectors per codebook and LTP vectors.

struct LtpSample {
  double gainDb;
  float taps[5];
  float weight[25];
};

// The gains cover every voiced frame, while `ltp` holds only half of the voiced subframes;
// thresholds and codebooks are thus drawn from sets of different size.
struct FirstPass {
  WeightedSet nlsf[4];
  std::vector<LtpSample> ltp;
  std::vector<double> voicedGainsDb;
};

// Adds one prepared utterance to the pass. Vectors and weights are appended flat, `order` values
// per frame, so the two arrays of a set stay parallel.
void CollectFirstPass(const std::vector<double>& x, int rateKhz, FirstPass* pass) {
  UtteranceAnalysis analysis(x, rateKhz);
  const int length = analysis.frameLength();
  int subframeCounter = 0;
  for (size_t f = 0; f < analysis.frames().size(); ++f) {
    if (Silent(x, static_cast<int>(f), length)) continue;
    const FrameAnalysis& frame = analysis.frames()[f];
    WeightedSet& set = pass->nlsf[NlsfCodebookIndex(frame)];
    set.dimension = frame.order;
    double weightSum = 0;
    for (int i = 0; i < frame.order; ++i) weightSum += frame.nlsfWeights[i];
    for (int i = 0; i < frame.order; ++i) {
      set.vectors.push_back(static_cast<float>(frame.nlsfQ15[i]));
      // Scales the weights to a mean of 1 within the frame, so no frame dominates the training
      // through the size of its weights. With two coefficients, weights 3 and 1 become 1.5 and
      // 0.5.
      set.weights.push_back(static_cast<float>(frame.nlsfWeights[i] * frame.order / weightSum));
    }
    if (!frame.voiced) continue;
    pass->voicedGainsDb.push_back(frame.ltpGainDb);
    for (int k = 0; k < kSubframes; ++k) {
      // Keeps every other voiced subframe, which halves the memory taken by the weight matrices.
      // The counter runs on across the utterance's frames and restarts with each call.
      if (subframeCounter++ % 2 != 0) continue;
      LtpSample s;
      s.gainDb = frame.ltpGainDb;
      for (int t = 0; t < 5; ++t) s.taps[t] = static_cast<float>(frame.ltp[k].taps[t]);
      for (int a = 0; a < 5; ++a) {
        for (int b = 0; b < 5; ++b)
          s.weight[a * 5 + b] = static_cast<float>(frame.ltp[k].weight[a][b]);
      }
      pass->ltp.push_back(s);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// LTP codebooks.

struct LtpCodebooks {
  double thresholdsDb[2];
  std::vector<int16_t> vectors[3];  // K × 5, Q14
};

// A gain exactly on a threshold belongs to the class above it. Training and the second pass both
// go through here, so a frame is classed the same way in each.
int LtpClass(const LtpCodebooks& books, double gainDb) {
  return gainDb < books.thresholdsDb[0] ? 0 : (gainDb < books.thresholdsDb[1] ? 1 : 2);
}

// Sets the thresholds from quantiles of the voiced gains, then trains one codebook per class on
// the samples that fall into it. The samples are released at the end, so this can run only once
// per first pass.
LtpCodebooks TrainLtp(FirstPass& pass) {
  LtpCodebooks books;
  std::vector<double> sorted = pass.voicedGainsDb;
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < 2; ++i) {
    // Picks the gain at a cumulative share of the sorted list. With 1001 gains, the thresholds are
    // entries 320 and 622.
    books.thresholdsDb[i] =
        sorted[static_cast<size_t>(kPeriodicityShares[i] * (sorted.size() - 1))];
  }
  for (int c = 0; c < 3; ++c) {
    MatrixSet set;
    for (const LtpSample& s : pass.ltp) {
      if (LtpClass(books, s.gainDb) != c) continue;
      set.taps.insert(set.taps.end(), s.taps, s.taps + 5);
      set.weights.insert(set.weights.end(), s.weight, s.weight + 25);
    }
    double first[5];
    for (int t = 0; t < 5; ++t) first[t] = kLtpFirstVector[c][t] / 16384.0;
    const std::vector<double> trained = TrainMatrix(set, kLtpSizes[c], first, 20, 17u + c);
    books.vectors[c].resize(trained.size());
    for (size_t i = 0; i < trained.size(); ++i) {
      // Taps go from real values to Q14, where 16384 stands for 1.0.
      books.vectors[c][i] =
          static_cast<int16_t>(std::clamp(std::floor(trained[i] * 16384 + 0.5), -32767.0, 32767.0));
    }
    // Writes the given first vector back in its exact integers, so row 0 does not depend on how
    // the trainer or the rounding treated it.
    std::copy(kLtpFirstVector[c], kLtpFirstVector[c] + 5, books.vectors[c].begin());
    std::fprintf(stderr, "silk tables: LTP codebook %d from %d vectors\n", c, set.size());
  }
  // Clearing alone would keep the capacity; shrink_to_fit asks for the memory back before the NLSF
  // training starts.
  pass.ltp.clear();
  pass.ltp.shrink_to_fit();
  return books;
}

// Searches the rounded Q14 vectors, not the trained real values, so the choice reflects the table
// that gets written. On equal distances the lowest index wins.
int NearestLtp(const LtpCodebooks& books, int c, const LtpSubframe& s) {
  float taps[5], weight[25];
  for (int t = 0; t < 5; ++t) taps[t] = static_cast<float>(s.taps[t]);
  for (int a = 0; a < 5; ++a) {
    for (int b = 0; b < 5; ++b) weight[a * 5 + b] = static_cast<float>(s.weight[a][b]);
  }
  int best = 0;
  double bestDistance = 1e300;
  for (int v = 0; v < kLtpSizes[c]; ++v) {
    double codeword[5];
    for (int t = 0; t < 5; ++t) codeword[t] = books.vectors[c][v * 5 + t] / 16384.0;
    const double d = MatrixDistance(codeword, taps, weight);
    if (d < bestDistance) {
      bestDistance = d;
      best = v;
    }
  }
  return best;
}

// ---------------------------------------------------------------------------------------------
// NLSF codebooks.

struct NlsfBook {
  const NlsfShape* shape;
  std::vector<std::vector<int16_t>> stages;  // K × d each
  std::vector<std::vector<uint16_t>> cdfs;
  std::vector<std::vector<int16_t>> bits;  // Q5
};

// The vector that must appear unchanged as row 0 of the given book and stage, or null where every
// row is free. Both the training and the ordering ask here, so the two agree on which rows are
// fixed.
const int16_t* PinnedNlsfRow(int book, int stage) {
  if (book == 0 && stage == 0) return kVoiced10Stage0Vector0;
  if (book == 0 && stage == 1) return kVoiced10Stage1Vector0;
  if (book == 3 && stage == 0) return kUnvoiced16Stage0Vector0;
  return nullptr;
}

// Trains the stages one after another, each on what the stages before it left over. The set is
// taken by value because its vectors are overwritten by these residuals, while the caller still
// needs the originals for counting.
void TrainNlsfVectors(int bookIndex, WeightedSet set, NlsfBook* book) {
  const NlsfShape& shape = *book->shape;
  const int d = shape.order;
  const int n = set.size();
  for (int s = 0; s < shape.stages; ++s) {
    const int count = shape.vectors[s];
    std::vector<double> fixed;
    if (const int16_t* pinned = PinnedNlsfRow(bookIndex, s)) {
      // NaN marks the values that are not fixed; only the first row is then filled with real
      // numbers.
      fixed.assign(static_cast<size_t>(count) * d, std::nan(""));
      std::copy(pinned, pinned + d, fixed.begin());
    }
    const std::vector<double> trained = TrainDiagonal(set, count, fixed, 15);
    std::vector<int16_t> vectors(trained.size());
    for (int v = 0; v < count; ++v) {
      int32_t row[16];
      for (int i = 0; i < d; ++i)
        row[i] = static_cast<int32_t>(std::floor(trained[v * d + i] + 0.5));
      // Only stage 0 holds complete NLSF vectors, which need their order and minimum spacing.
      // Later stages hold signed corrections, to which neither applies.
      if (s == 0) SilkNlsfStabilise(row, shape.minSpacing, d);
      for (int i = 0; i < d; ++i)
        vectors[v * d + i] = static_cast<int16_t>(std::clamp(row[i], -32767, 32767));
    }
    // Restores the exact pinned values, which must happen before the residuals are taken so that
    // the next stage trains against the final row.
    if (const int16_t* pinned = PinnedNlsfRow(bookIndex, s))
      std::copy(pinned, pinned + d, vectors.begin());
    std::vector<double> asDouble(vectors.begin(), vectors.end());
    for (int x = 0; x < n; ++x) {
      const int v = NearestDiagonal(asDouble, count, &set.vectors[x * d], &set.weights[x * d], d);
      // Subtracts the rounded vector rather than the trained one, so the next stage also learns to
      // correct the rounding error.
      for (int i = 0; i < d; ++i) set.vectors[x * d + i] -= static_cast<float>(vectors[v * d + i]);
    }
    book->stages.push_back(std::move(vectors));
  }
}

// Counts of each stage's indices when the codec's quantiser codes the training vectors.
std::vector<std::vector<double>> CountNlsf(const NlsfBook& book, const WeightedSet& set,
                                           bool voiced) {
  const NlsfShape& shape = *book.shape;
  const int d = shape.order;
  std::vector<SilkNlsfCodebookStage> stages(shape.stages);
  for (int s = 0; s < shape.stages; ++s) {
    // These stages only point into the book, so it must outlive the codebook and keep its vectors
    // unchanged during the count.
    stages[s] = {shape.vectors[s], book.stages[s].data(), book.bits[s].data()};
  }
  const SilkNlsfCodebook codebook{shape.stages, stages.data(), shape.minSpacing,
                                  nullptr,      nullptr,       shape.middle};
  std::vector<std::vector<double>> counts(shape.stages);
  for (int s = 0; s < shape.stages; ++s) counts[s].assign(shape.vectors[s], 0.0);
  for (int x = 0; x < set.size(); ++x) {
    int32_t nlsf[16], weights[16], indices[10];
    for (int i = 0; i < d; ++i)
      nlsf[i] = static_cast<int32_t>(std::floor(set.vectors[x * d + i] + 0.5));
    // Stabilising comes first so that the weights are computed from the same vector that is then
    // encoded. The weights stored in the set serve the training only and are not used here.
    SilkNlsfStabilise(nlsf, shape.minSpacing, d);
    SilkNlsfWeights(weights, nlsf, d);
    SilkNlsfEncode(indices, nlsf, codebook, nlsf, weights, kNlsfMuQ15[voiced ? 0 : 1], 0,
                   kNlsfSurvivors, d, 1);
    for (int s = 0; s < shape.stages; ++s) counts[s][indices[s]] += 1;
  }
  return counts;
}

// Turns counts into CDFs and then into Q5 code lengths. The 2% floor gives vectors that were never
// chosen a usable probability, so their cost does not shut them out of the next count.
void BuildNlsfTables(NlsfBook* book, const std::vector<std::vector<double>>& counts,
                     int bookIndex) {
  const NlsfShape& shape = *book->shape;
  book->cdfs.clear();
  for (int s = 0; s < shape.stages; ++s) {
    std::map<int, int> pinned;
    // The first four widths of this stage are given, and the remaining symbols share what is left
    // of 65535.
    if (bookIndex == 0 && s == 0) {
      for (int v = 0; v < 4; ++v)
        pinned[v] = kVoiced10Stage0CdfStart[v + 1] - kVoiced10Stage0CdfStart[v];
    }
    book->cdfs.push_back(MakeCdf(Smoothed(counts[s], 0.02, 0, 0), pinned));
    for (int v = 0; v < shape.vectors[s]; ++v)
      book->bits[s][v] = static_cast<int16_t>(BitsQ(Width(book->cdfs[s], v), 5));
  }
}

// Orders each stage's vectors by use, the pinned first row staying first.
void OrderNlsf(NlsfBook* book, const std::vector<std::vector<double>>& counts, int bookIndex) {
  const int d = book->shape->order;
  for (int s = 0; s < book->shape->stages; ++s) {
    const int count = book->shape->vectors[s];
    std::vector<int> order(count);
    for (int v = 0; v < count; ++v) order[v] = v;
    const int first = PinnedNlsfRow(bookIndex, s) ? 1 : 0;
    // The stable sort keeps equal counts in their earlier order, which the reproducible output
    // depends on. Counts 5, 2, 9, 2 give the order 2, 0, 1, 3, or 0, 2, 1, 3 when row 0 is pinned.
    std::stable_sort(order.begin() + first, order.end(),
                     [&](int a, int b) { return counts[s][a] > counts[s][b]; });
    std::vector<int16_t> reordered(book->stages[s].size());
    for (int v = 0; v < count; ++v) {
      std::copy(&book->stages[s][order[v] * d], &book->stages[s][order[v] * d] + d,
                &reordered[v * d]);
    }
    book->stages[s] = std::move(reordered);
  }
}

// Trains the vectors, then settles their code lengths by repeated counting. The lengths steer the
// quantiser's choices and the choices set the lengths, so counting and table building alternate
// twice.
NlsfBook TrainNlsf(int bookIndex, const WeightedSet& set) {
  NlsfBook book;
  book.shape = &kNlsfShapes[bookIndex];
  TrainNlsfVectors(bookIndex, set, &book);
  const bool voiced = bookIndex % 2 == 0;
  book.bits.resize(book.shape->stages);
  for (int s = 0; s < book.shape->stages; ++s) {
    // Starts with equal costs within a stage. A stage of 64 vectors would get width 1023, about 6
    // bits, or 192 in Q5.
    book.bits[s].assign(book.shape->vectors[s],
                        static_cast<int16_t>(BitsQ(65535 / book.shape->vectors[s], 5)));
  }
  auto counts = CountNlsf(book, set, voiced);
  // Reordering is possible at this point without moving the bits along, because they are still the
  // same for every vector of a stage. The counts belong to the old order and are taken afresh.
  OrderNlsf(&book, counts, bookIndex);
  counts = CountNlsf(book, set, voiced);
  BuildNlsfTables(&book, counts, bookIndex);
  counts = CountNlsf(book, set, voiced);
  BuildNlsfTables(&book, counts, bookIndex);
  std::fprintf(stderr, "silk tables: NLSF codebook %s from %d vectors\n", book.shape->name,
               set.size());
  return book;
}

// ---------------------------------------------------------------------------------------------
// Second pass: symbol statistics of the modelled encoder.

struct PulseFrame {
  int signalType;
  int offsetType;
  int histogram[kSymbols];
  int negatives;
  int positives;
};

// Raw counts over the whole corpus. Transitions are indexed by previous and then current type,
// lags by rate slot with room for the longest table, and shell counts by level, parent sum and
// left half.
struct SecondPass {
  double transitions[4][4] = {};
  double gainAbsolute[2][64] = {};
  double gainDelta[45] = {};
  double lags[4][385] = {};
  double contour8[11] = {};
  double contour[34] = {};
  double ltp[3][40] = {};
  double shell[4][19][19] = {};
  double escape[kSymbols] = {};
  std::vector<PulseFrame> pulses;
  double ltpShare[3] = {};
};

double Logistic(double t) { return 1 / (1 + Exp(-t)); }

// Returns 0 for strongly predictable voiced frames or sparse unvoiced ones, and 1 otherwise. The
// result selects the quantisation offset and forms the low bit of the joint type symbol.
int OffsetType(const FrameAnalysis& f) {
  if (f.voiced) return f.ltpGainDb > 1.0 ? 0 : 1;
  return f.sparseness > 7.75 ? 0 : 1;
}

// Counts the shell splits of one block's (shifted) magnitudes.
void CountShell(const int32_t* m, SecondPass* pass) {
  int32_t level[5][16];
  std::copy(m, m + 16, level[0]);
  int width = 16;
  for (int l = 1; l <= 4; ++l) {
    width /= 2;
    // Each level adds neighbouring pairs of the one below, going from 16 magnitudes to 8, 4, 2 and
    // finally 1 sum.
    for (int i = 0; i < width; ++i) level[l][i] = level[l - 1][2 * i] + level[l - 1][2 * i + 1];
  }
  for (int l = 1, width2 = 8; l <= 4; ++l, width2 /= 2) {
    for (int i = 0; i < width2; ++i) {
      // Only the left half is counted, since the right one is the parent minus it. A parent of 0
      // has nothing to split. Magnitudes 3 and 1 have the parent 4 and add one to shell[0][4][3].
      const int parent = level[l][i];
      if (parent > 0 && parent <= kShellMax[l - 1])
        pass->shell[l - 1][parent][level[l - 1][2 * i]] += 1;
    }
  }
}

// Quantises one frame's residual with a simple open-loop model and records the pulse statistics.
// Prediction uses the unquantised past residual, so no decoder state is carried from frame to
// frame.
void ModelExcitation(const UtteranceAnalysis& analysis, int f, const FrameAnalysis& frame,
                     const double* stepQ0, const double ltpTaps[4][5], int offsetType,
                     int frameCounter, SecondPass* pass) {
  const int length = analysis.frameLength();
  const int sub = length / 4;
  const int start = f * length;
  const std::vector<double>& e = analysis.residual();
  // Lags can reach back before the utterance, where the residual counts as zero.
  auto past = [&e](int n) { return n >= 0 ? e[n] : 0.0; };
  const double offset = kQuantisationOffsetQ10[frame.voiced ? 0 : 1][offsetType] / 1024.0;
  int32_t pulses[480];
  uint32_t seed = static_cast<uint32_t>(frameCounter % 4);
  PulseFrame record{frame.voiced ? 0 : 1, offsetType, {}, 0, 0};
  for (int n = 0; n < length; ++n) {
    const int k = n / sub;
    double target = e[start + n];
    if (frame.voiced) {
      // The five taps are centred on the lag: t = 0 reads the sample at n - lag + 2, t = 2 the one
      // at n - lag and t = 4 the one at n - lag - 2.
      for (int t = 0; t < 5; ++t) target -= ltpTaps[k][t] * past(start + n - frame.lags[k] + 2 - t);
    }
    target /= stepQ0[k];
    // A linear congruential generator whose top bit decides the sign flip. Each pulse is added to
    // the seed below, so later signs depend on the pulses already produced, and the order of these
    // steps matters.
    seed = seed * 196314165u + 907633515u;
    const double sign = static_cast<int32_t>(seed) < 0 ? -1.0 : 1.0;
    const double v = sign * target - offset;
    // Rounds to nearest with a threshold of 0.7 instead of 0.5: 0.69 gives 0 and 0.71 gives 1.
    // This favours small pulses.
    double magnitude = std::floor(std::abs(v) + 0.5 - kDeadZone);
    // Limits pulses to -128..127, the range of a signed byte.
    magnitude = std::clamp(magnitude, 0.0, v < 0 ? 128.0 : 127.0);
    const int32_t pulse = static_cast<int32_t>(v < 0 ? -magnitude : magnitude);
    pulses[n] = pulse;
    seed += static_cast<uint32_t>(pulse);
    if (pulse < 0) ++record.negatives;
    if (pulse > 0) ++record.positives;
  }
  for (int b = 0; b < length / 16; ++b) {
    int32_t m[16];
    for (int i = 0; i < 16; ++i) m[i] = std::abs(pulses[b * 16 + i]);
    int shifts = 0;
    int32_t total = 0;
    for (;;) {
      int32_t pairs[8], quads[4], halves[2], sum[1];
      // The calls stop at the first level over its limit, so `sum` is read only after all four
      // have succeeded.
      const int exceeded =
          SilkCombinePulseSums(pairs, m, 6, 8) || SilkCombinePulseSums(quads, pairs, 8, 4) ||
          SilkCombinePulseSums(halves, quads, 12, 2) || SilkCombinePulseSums(sum, halves, 18, 1);
      if (!exceeded) {
        total = sum[0];
        break;
      }
      // Halves the whole block until the sums fit. A pair 5 and 4 adds up to 9, above 6; after one
      // shift it is 2 and 2, which fits. The loop ends because the magnitudes shrink to zero.
      for (int32_t& v : m) v >>= 1;
      ++shifts;
    }
    if (shifts == 0) {
      ++record.histogram[total];
    } else {
      // The first escape is coded with the frame's own pulse-sum table, and everything after it
      // with the escape table. Three shifts therefore count one escape in the histogram, two more
      // in `escape`, and then the final sum there.
      ++record.histogram[tessaromedia::kSilkPulseEscape];
      pass->escape[tessaromedia::kSilkPulseEscape] += shifts - 1;
      pass->escape[total] += 1;
    }
    // The shell coder sees the shifted magnitudes, and a block that sums to zero has no splits.
    if (total > 0) CountShell(m, pass);
  }
  pass->pulses.push_back(record);
}

// Runs the modelled encoder over one utterance with the finished LTP codebooks, counting the
// symbols it would send. State for types and gains is local, so nothing carries over between
// utterances.
void CollectSecondPass(const std::vector<double>& x, int rateKhz, const LtpCodebooks& books,
                       SecondPass* pass) {
  UtteranceAnalysis analysis(x, rateKhz);
  const int length = analysis.frameLength();
  // Only 8 kHz packs three frames together here, so frames with a nonzero position in the packet
  // occur only at that rate.
  const int framesPerPacket = rateKhz == 8 ? 3 : 1;
  const int rateSlot = tessaromedia::SilkRateIndex(rateKhz);
  // One gain history per level offset, so the three simulated loudnesses do not disturb one
  // another.
  int32_t previousIndex[3] = {1, 1, 1};
  int previousTypeOffset = -1;
  for (size_t f = 0; f < analysis.frames().size(); ++f) {
    if (Silent(x, static_cast<int>(f), length)) {
      // A silent frame breaks the chain: the next frame starts without a predecessor and adds no
      // transition.
      previousTypeOffset = -1;
      continue;
    }
    const FrameAnalysis& frame = analysis.frames()[f];
    const int signalType = frame.voiced ? 0 : 1;
    const int offsetType = OffsetType(frame);
    const int typeOffset = 2 * signalType + offsetType;
    if (previousTypeOffset >= 0) pass->transitions[previousTypeOffset][typeOffset] += 1;
    previousTypeOffset = typeOffset;

    double taps[4][5] = {};
    if (frame.voiced) {
      pass->lags[rateSlot][frame.lagIndex] += 1;
      (rateKhz == 8 ? pass->contour8 : pass->contour)[frame.contourIndex] += 1;
      const int c = LtpClass(books, frame.ltpGainDb);
      pass->ltpShare[c] += 1;
      for (int k = 0; k < kSubframes; ++k) {
        const int v = NearestLtp(books, c, frame.ltp[k]);
        pass->ltp[c][v] += 1;
        // The excitation model gets the quantised taps, so the residual includes the codebook's
        // error.
        for (int t = 0; t < 5; ++t) taps[k][t] = books.vectors[c][v * 5 + t] / 16384.0;
      }
    }
    // Lowers the step for voiced frames as prediction improves. A gain of 12 dB gives 1 - 0.5 ×
    // 0.5 = 0.75, and very high gains approach 0.5.
    const double reduction = frame.voiced ? 1 - 0.5 * Logistic((frame.ltpGainDb - 12) / 4) : 1.0;
    const int conditional = static_cast<int>(f) % framesPerPacket;
    double steps[4];
    for (int l = 0; l < 3; ++l) {
      int32_t gains[4], indices[4];
      for (int k = 0; k < kSubframes; ++k) {
        const double step =
            kGainScale * frame.residualRms[k] * reduction * DbToGain(kLevelOffsetsDb[l]);
        // Steps are passed in Q16, held between 1 and the largest int32_t so that the gain stays
        // positive and the conversion cannot overflow.
        gains[k] =
            static_cast<int32_t>(std::clamp(std::floor(step * 65536 + 0.5), 1.0, 2147483647.0));
      }
      SilkGainQuantise(indices, gains, &previousIndex[l], conditional);
      for (int k = 0; k < kSubframes; ++k) {
        // Only the first subframe of an independently coded frame has an absolute index; the rest
        // are counted as deltas, including the first subframe of later frames in a packet.
        if (k == 0 && conditional == 0) {
          pass->gainAbsolute[signalType][indices[0]] += 1;
        } else {
          pass->gainDelta[indices[k]] += 1;
        }
      }
      // Only the nominal level feeds the excitation model; the two offset levels add to the gain
      // statistics alone. The steps are read after the gain quantiser has run on the array.
      if (l == 0) {
        for (int k = 0; k < kSubframes; ++k) steps[k] = gains[k] / 65536.0;
      }
    }
    ModelExcitation(analysis, static_cast<int>(f), frame, steps, taps, offsetType,
                    static_cast<int>(f), pass);
  }
}

// ---------------------------------------------------------------------------------------------
// Rate levels: Lloyd iterations between the levels' pulse-sum tables and the frames each level
// codes most cheaply.

struct RateLevelTables {
  std::vector<uint16_t> rateLevel[2];
  std::vector<uint16_t> pulseSum[kLevels + 1];
  int rateLevelBits[2][kLevels];
  int pulseSumBits[kLevels][kSymbols];
  std::vector<int> level;  // per frame
};

// The CDF of `weights` with symbol 0's width moved to the nearest whose cost is `bitsQ6`.
std::vector<uint16_t> CdfWithFirstBits(const std::vector<double>& weights, int bitsQ6) {
  // Builds the CDF once freely to learn the natural width of symbol 0, then again with the nearest
  // width that gives the required cost, so the other symbols absorb the difference.
  const int free = Width(MakeCdf(weights), 0);
  return MakeCdf(weights, {{0, WidthForBits(free, bitsQ6, 6)}});
}

// Starts from frames sorted by pulse density, then alternates between building tables from the
// current assignment and moving each frame to its cheapest level.
RateLevelTables TrainRateLevels(const SecondPass& pass) {
  const int n = static_cast<int>(pass.pulses.size());
  RateLevelTables t;
  t.level.resize(n);
  std::vector<std::pair<double, int>> density(n);
  for (int f = 0; f < n; ++f) {
    double sum = 0, blocks = 0;
    for (int s = 0; s < kSymbols; ++s) {
      // The escape symbol carries no exact sum, so it is weighted as 25 pulses, above the largest
      // plain sum of 18.
      sum += pass.pulses[f].histogram[s] * (s == kSymbols - 1 ? 25.0 : s);
      blocks += pass.pulses[f].histogram[s];
    }
    density[f] = {sum / std::max(blocks, 1.0), f};
  }
  std::stable_sort(density.begin(), density.end());
  // Splits the ranking into nine nearly equal groups, sparsest first. With 18 frames, ranks 0 and
  // 1 go to level 0 and ranks 16 and 17 to level 8.
  for (int r = 0; r < n; ++r) t.level[density[r].second] = r * kLevels / std::max(n, 1);
  for (int iteration = 0; iteration < 25; ++iteration) {
    double counts[kLevels][kSymbols] = {};
    double levelCounts[2][kLevels] = {};
    for (int f = 0; f < n; ++f) {
      for (int s = 0; s < kSymbols; ++s) counts[t.level[f]][s] += pass.pulses[f].histogram[s];
      levelCounts[pass.pulses[f].signalType][t.level[f]] += 1;
    }
    for (int k = 0; k < kLevels; ++k) {
      const std::vector<double> c = Smoothed({counts[k], counts[k] + kSymbols}, 0.002, 0, 0);
      // Level 0 keeps a prescribed cost for empty blocks; it begins as the sparsest group, where
      // such blocks are the most frequent.
      t.pulseSum[k] = k == 0 ? CdfWithFirstBits(c, kPulseSumLevel0Sum0BitsQ6) : MakeCdf(c);
      for (int s = 0; s < kSymbols; ++s) t.pulseSumBits[k][s] = BitsQ(Width(t.pulseSum[k], s), 6);
    }
    for (int type = 0; type < 2; ++type) {
      const std::vector<double> c =
          Smoothed({levelCounts[type], levelCounts[type] + kLevels}, 0.01, 0, 0);
      t.rateLevel[type] = type == 0 ? CdfWithFirstBits(c, kVoicedRateLevel0BitsQ6) : MakeCdf(c);
      for (int k = 0; k < kLevels; ++k)
        t.rateLevelBits[type][k] = BitsQ(Width(t.rateLevel[type], k), 6);
    }
    int changed = 0;
    for (int f = 0; f < n; ++f) {
      int best = 0, fewest = 1 << 30;
      for (int k = 0; k < kLevels; ++k) {
        // The total cost of a frame is its level symbol plus its blocks' sums under that level.
        // Costs are integers and ties go to the lowest level, so the result does not hang on
        // floating-point rounding.
        int bits = t.rateLevelBits[pass.pulses[f].signalType][k];
        for (int s = 0; s < kSymbols; ++s)
          bits += pass.pulses[f].histogram[s] * t.pulseSumBits[k][s];
        if (bits < fewest) {
          fewest = bits;
          best = k;
        }
      }
      // The number of moves is only reported; the iteration count is fixed. After the last round
      // the levels are the cheapest under the final tables, which is what the sign counts and the
      // bit estimate in Train build on.
      changed += best != t.level[f];
      t.level[f] = best;
    }
    std::fprintf(stderr, "silk tables: rate levels, iteration %d: %d frames moved\n", iteration,
                 changed);
  }
  std::vector<double> escape(pass.escape, pass.escape + kSymbols);
  t.pulseSum[kLevels] = MakeCdf(Smoothed(escape, 0.01, 0, 0));
  return t;
}

// ---------------------------------------------------------------------------------------------
// Writing.

std::vector<int64_t> Values(const std::vector<uint16_t>& v) { return {v.begin(), v.end()}; }
template <typename T, size_t N>
std::vector<int64_t> Values(const T (&v)[N]) {
  return std::vector<int64_t>(v, v + N);
}
template <typename T, size_t R, size_t C>
std::vector<int64_t> Values(const T (&v)[R][C]) {
  // Flattens the array row by row, the order in which the table's dimensions are given.
  return std::vector<int64_t>(&v[0][0], &v[0][0] + R * C);
}

void Append(std::vector<int64_t>& to, const std::vector<uint16_t>& cdf) {
  to.insert(to.end(), cdf.begin(), cdf.end());
}

// Everything WriteTables needs from the training. The vectors, CDFs and bit costs here are already
// in their final order, so writing involves no further reordering.
struct Trained {
  std::vector<uint16_t> conditional[4];
  std::vector<uint16_t> gainAbsolute[2];
  std::vector<uint16_t> gainDelta;
  std::vector<uint16_t> lag[4];
  std::vector<uint16_t> contour8, contour;
  std::vector<uint16_t> ltpCdf[3];
  std::vector<int16_t> ltpVectors[3];
  std::vector<int> ltpBits[3];
  RateLevelTables rateLevels;
  std::vector<uint16_t> sign;
  std::vector<uint16_t> shell[4];
  NlsfBook nlsf[4];
};

// Lays out trained and printed tables under the names the codec uses. The last argument of Add and
// AddCode is true for the kSilk names and false for the kNlsf pieces, which are reached only
// through the codebook structures generated below.
std::string WriteTables(const Trained& t, const std::string& recipe) {
  TableWriter w;
  w.Add("kSilkRateCdf", "uint16_t", {5}, Values(kRateCdf), true);
  w.Add("kSilkTypeOffsetCdf", "uint16_t", {5}, Values(kTypeOffsetCdf), true);
  std::vector<int64_t> conditional;
  for (const auto& c : t.conditional) Append(conditional, c);
  w.Add("kSilkTypeOffsetConditionalCdf", "uint16_t", {4, 5}, conditional, true);
  std::vector<int64_t> absolute;
  for (const auto& c : t.gainAbsolute) Append(absolute, c);
  w.Add("kSilkGainAbsoluteCdf", "uint16_t", {2, 65}, absolute, true);
  w.Add("kSilkGainDeltaCdf", "uint16_t", {46}, Values(t.gainDelta), true);
  w.Add("kSilkNlsfInterpolationCdf", "uint16_t", {6}, Values(kNlsfInterpolationCdf), true);
  const char* lagNames[4] = {"kSilkLagCdf8", "kSilkLagCdf12", "kSilkLagCdf16", "kSilkLagCdf24"};
  for (int r = 0; r < 4; ++r) {
    w.Add(lagNames[r], "uint16_t", {static_cast<int>(t.lag[r].size())}, Values(t.lag[r]), true);
  }
  w.Add("kSilkLagStart", "int32_t", {4}, Values(kLagStart), true);
  w.Add("kSilkContourCdf8", "uint16_t", {12}, Values(t.contour8), true);
  w.Add("kSilkContourCdf", "uint16_t", {35}, Values(t.contour), true);
  w.Add("kSilkPeriodicityCdf", "uint16_t", {4}, Values(kPeriodicityCdf), true);
  for (int c = 0; c < 3; ++c) {
    w.Add("kSilkLtpGainCdf" + std::to_string(c), "uint16_t", {kLtpSizes[c] + 1},
          Values(t.ltpCdf[c]), true);
  }
  w.Add("kSilkLtpGainStart", "int32_t", {3}, Values(kLtpGainStart), true);
  w.Add("kSilkLtpScaleCdf", "uint16_t", {4}, Values(kLtpScaleCdf), true);
  w.Add("kSilkSeedCdf", "uint16_t", {5}, Values(kSeedCdf), true);
  std::vector<int64_t> rateLevel, pulseSum, rateBits, pulseBits;
  for (const auto& c : t.rateLevels.rateLevel) Append(rateLevel, c);
  for (const auto& c : t.rateLevels.pulseSum) Append(pulseSum, c);
  for (const auto& row : t.rateLevels.rateLevelBits)
    rateBits.insert(rateBits.end(), row, row + kLevels);
  for (const auto& row : t.rateLevels.pulseSumBits)
    pulseBits.insert(pulseBits.end(), row, row + kSymbols);
  // A CDF has one entry more than its symbols: nine levels need 10 entries, and twenty pulse sums
  // need 21. The tenth pulse-sum row is the escape table.
  w.Add("kSilkRateLevelCdf", "uint16_t", {2, 10}, rateLevel, true);
  w.Add("kSilkPulseSumCdf", "uint16_t", {10, 21}, pulseSum, true);
  w.Add("kSilkLowBitsCdf", "uint16_t", {3}, Values(kLowBitsCdf), true);
  w.Add("kSilkSignCdf", "uint16_t", {36}, Values(t.sign), true);
  w.Add("kSilkVadFlagCdf", "uint16_t", {3}, Values(kVadFlagCdf), true);
  w.Add("kSilkFrameTerminationCdf", "uint16_t", {5}, Values(kFrameTerminationCdf), true);
  w.Add("kSilkShellOffsets", "uint16_t", {19}, Values(kShellOffsets), true);
  for (int l = 0; l < 4; ++l) {
    // The families hold p + 2 entries for each parent p, so level 0, with parents 1 to 6, has 3 +
    // 4 + 5 + 6 + 7 + 8 = 33.
    w.Add("kSilkShellCdf" + std::to_string(l), "uint16_t", {static_cast<int>(t.shell[l].size())},
          Values(t.shell[l]), true);
  }
  w.Add("kSilkRateLevelBitsQ6", "int16_t", {2, kLevels}, rateBits, true);
  w.Add("kSilkPulseSumBitsQ6", "int16_t", {kLevels, kSymbols}, pulseBits, true);
  w.Add("kSilkContour8", "int16_t", {4, 11}, Values(kContour8), true);
  w.Add("kSilkContour", "int16_t", {4, 34}, Values(kContour), true);
  for (int c = 0; c < 3; ++c) {
    w.Add("kSilkLtpCodebook" + std::to_string(c), "int16_t", {kLtpSizes[c], 5},
          {t.ltpVectors[c].begin(), t.ltpVectors[c].end()}, true);
  }
  for (int c = 0; c < 3; ++c) {
    w.Add("kSilkLtpBitsQ6_" + std::to_string(c), "int16_t", {kLtpSizes[c]},
          {t.ltpBits[c].begin(), t.ltpBits[c].end()}, true);
  }
  w.Add("kSilkLtpCodebookSize", "int32_t", {3}, Values(kLtpSizes), true);
  w.Add("kSilkLtpScaleQ14", "int16_t", {3}, Values(kLtpScaleQ14), true);
  w.Add("kSilkQuantisationOffsetQ10", "int32_t", {2, 2}, Values(kQuantisationOffsetQ10), true);

  std::ostringstream nlsfCode, exportedCode;
  for (int b = 0; b < 4; ++b) {
    const NlsfBook& book = t.nlsf[b];
    const NlsfShape& shape = *book.shape;
    const std::string base = std::string("kNlsf") + shape.name;
    std::vector<int64_t> vectors, bits, cdf, starts;
    int vectorCount = 0;
    for (int s = 0; s < shape.stages; ++s) {
      vectors.insert(vectors.end(), book.stages[s].begin(), book.stages[s].end());
      bits.insert(bits.end(), book.bits[s].begin(), book.bits[s].end());
      // Must be taken before the stage's CDF is appended. Each stage adds its vector count plus
      // one, so stages of 64 and 16 vectors would start at 0 and 65.
      starts.push_back(static_cast<int64_t>(cdf.size()));
      Append(cdf, book.cdfs[s]);
      vectorCount += shape.vectors[s];
    }
    w.Add(base + "Vectors", "int16_t", {vectorCount * shape.order}, vectors, false);
    w.Add(base + "BitsQ5", "int16_t", {vectorCount}, bits, false);
    w.Add(base + "Spacing", "int32_t", {shape.order + 1},
          std::vector<int64_t>(shape.minSpacing, shape.minSpacing + shape.order + 1), false);
    w.Add(base + "Cdf", "uint16_t", {static_cast<int>(cdf.size())}, cdf, false);
    w.Add(base + "StageStart", "int32_t", {shape.stages}, starts, false);
    w.Add(base + "Middle", "int32_t", {shape.stages},
          std::vector<int64_t>(shape.middle, shape.middle + shape.stages), false);
    nlsfCode << "\nconst SilkNlsfCodebookStage " << base << "Stages[" << shape.stages << "] = {\n";
    int at = 0;
    for (int s = 0; s < shape.stages; ++s) {
      // Vectors are addressed in values and bits in vectors, hence the factor of `order` on the
      // first offset only.
      nlsfCode << "    {" << shape.vectors[s] << ", " << base << "Vectors + " << at * shape.order
               << ", " << base << "BitsQ5 + " << at << "},\n";
      at += shape.vectors[s];
    }
    nlsfCode << "};\n";
    // Dropping the leading k lets the name continue after kSilk, so kNlsf followed by the shape's
    // name becomes kSilkNlsf followed by it.
    exportedCode << "\nconst SilkNlsfCodebook kSilk" << base.substr(1) << " = {" << shape.stages
                 << ", " << base << "Stages, " << base << "Spacing, " << base << "Cdf,\n    "
                 << base << "StageStart, " << base << "Middle};\n";
  }
  w.AddCode(nlsfCode.str(), false);
  w.Add(
      "kSilkLsfCosQ12", "int32_t", {129},
      [] {
        const std::vector<int32_t> c = CosineTable();
        return std::vector<int64_t>(c.begin(), c.end());
      }(),
      true);
  w.Add(
      "kSilkResamplerFracFir", "int16_t", {144, 3},
      [] {
        const std::vector<int16_t> f = FractionalInterpolationTable();
        return std::vector<int64_t>(f.begin(), f.end());
      }(),
      true);
  exportedCode << R"(
const uint16_t* const kSilkLagCdf[kSilkRates] = {kSilkLagCdf8, kSilkLagCdf12, kSilkLagCdf16,
                                                 kSilkLagCdf24};
const uint16_t* const kSilkLtpGainCdf[kSilkLtpCodebooks] = {kSilkLtpGainCdf0, kSilkLtpGainCdf1,
                                                            kSilkLtpGainCdf2};
const uint16_t* const kSilkShellCdf[4] = {kSilkShellCdf0, kSilkShellCdf1, kSilkShellCdf2,
                                          kSilkShellCdf3};
const int16_t* const kSilkLtpCodebook[kSilkLtpCodebooks] = {
    &kSilkLtpCodebook0[0][0], &kSilkLtpCodebook1[0][0], &kSilkLtpCodebook2[0][0]};
const int16_t* const kSilkLtpBitsQ6[kSilkLtpCodebooks] = {kSilkLtpBitsQ6_0, kSilkLtpBitsQ6_1,
                                                          kSilkLtpBitsQ6_2};
)";
  w.AddCode(exportedCode.str(), true);
  return w.Render(recipe);
}

// ---------------------------------------------------------------------------------------------

std::vector<uint16_t> ShellFamily(const SecondPass& pass, int level) {
  std::vector<int64_t> family;
  std::vector<uint16_t> out;
  // Joins one CDF per parent sum, smallest first. A sum of 0 has a single possible split and needs
  // none.
  for (int p = 1; p <= kShellMax[level]; ++p) {
    std::vector<double> weights(p + 1);
    double binomial = 1;
    // Adds pseudo-counts shaped like a fair split of p pulses, so sums rarely or never seen still
    // get a sensible CDF. For p = 2 the weight is 2.5, spread as 0.625, 1.25 and 0.625.
    const double prior = 1 + 0.5 * (p + 1);
    for (int x = 0; x <= p; ++x) {
      weights[x] = pass.shell[level][p][x] + prior * binomial / std::ldexp(1.0, p);
      // Steps to the next binomial coefficient; for p = 3 the values run 1, 3, 3, 1.
      binomial = binomial * (p - x) / (x + 1);
    }
    std::vector<uint16_t> cdf = MakeCdf(weights);
    const uint16_t* fixed = nullptr;
    if (level == 0 && p <= 3) fixed = kShell0Start + kShellOffsets[p];
    if (level == 3 && p <= 2) fixed = kShell3Start + kShellOffsets[p];
    // The smallest sums of the first and last level take the printed CDF in place of the trained
    // one, with the same p + 2 entries, so the offsets stay valid.
    if (fixed) cdf.assign(fixed, fixed + p + 2);
    out.insert(out.end(), cdf.begin(), cdf.end());
  }
  return out;
}

// Runs the two passes over the corpus and turns the counts into final tables. The LTP codebooks
// must be finished before the second pass, which codes with them, and the rate levels before the
// sign counts, which are split by level.
Trained Train(const std::vector<Utterance>& corpus) {
  Trained t;
  FirstPass first;
  for (size_t u = 0; u < corpus.size(); ++u) {
    for (int noisy = 0; noisy < 2; ++noisy) {
      // Utterances are prepared again in each pass instead of being stored; the same index gives
      // the same samples both times.
      CollectFirstPass(Prepared(corpus[u], static_cast<int>(u), noisy), corpus[u].rateKhz, &first);
    }
    if (u % 100 == 99) std::fprintf(stderr, "silk tables: first pass, %zu utterances\n", u + 1);
  }
  const LtpCodebooks books = TrainLtp(first);
  for (int b = 0; b < 4; ++b) t.nlsf[b] = TrainNlsf(b, first.nlsf[b]);

  SecondPass second;
  for (size_t u = 0; u < corpus.size(); ++u) {
    for (int noisy = 0; noisy < 2; ++noisy) {
      CollectSecondPass(Prepared(corpus[u], static_cast<int>(u), noisy), corpus[u].rateKhz, books,
                        &second);
    }
    if (u % 100 == 99) std::fprintf(stderr, "silk tables: second pass, %zu utterances\n", u + 1);
  }

  for (int p = 0; p < 4; ++p) {
    std::vector<double> weights(second.transitions[p], second.transitions[p] + 4);
    // One extra count per transition keeps unseen ones possible and spares MakeCdf a row of zeros.
    // The first symbol's width is given, so the counts only divide the rest.
    for (double& w : weights) w += 1;
    t.conditional[p] = MakeCdf(weights, {{0, kTypeOffsetConditionalFirst[p]}});
  }
  for (int type = 0; type < 2; ++type) {
    t.gainAbsolute[type] = MakeCdf(
        Smoothed({second.gainAbsolute[type], second.gainAbsolute[type] + 64}, 0.02, 1.0, 0));
  }
  t.gainDelta = MakeCdf(Smoothed({second.gainDelta, second.gainDelta + 45}, 0.01, 0.7, 0));
  for (int r = 0; r < 4; ++r) {
    // Sixteen lags per kHz plus one: 129 symbols at 8 kHz and 385 at 24 kHz, which is the full
    // width of the count rows.
    const int symbols = 16 * (r == 0 ? 8 : r == 1 ? 12 : r == 2 ? 16 : 24) + 1;
    // The spread widens with the lag index, so neighbouring long lags share their counts more than
    // short ones do.
    t.lag[r] = MakeCdf(Smoothed({second.lags[r], second.lags[r] + symbols}, 0.05, 1.0, 0.03));
  }
  t.contour8 = MakeCdf(Smoothed({second.contour8, second.contour8 + 11}, 0.02, 0, 0));
  t.contour = MakeCdf(Smoothed({second.contour, second.contour + 34}, 0.02, 0, 0));
  std::fprintf(stderr, "silk tables: periodicity shares %.3f %.3f %.3f\n",
               second.ltpShare[0] / (second.ltpShare[0] + second.ltpShare[1] + second.ltpShare[2]),
               second.ltpShare[1] / (second.ltpShare[0] + second.ltpShare[1] + second.ltpShare[2]),
               second.ltpShare[2] / (second.ltpShare[0] + second.ltpShare[1] + second.ltpShare[2]));

  for (int c = 0; c < 3; ++c) {
    const int size = kLtpSizes[c];
    std::vector<int> order(size);
    for (int v = 0; v < size; ++v) order[v] = v;
    // Row 0 stays first because its vector is given; the others follow by falling use, with ties
    // in their old order.
    std::stable_sort(order.begin() + 1, order.end(),
                     [&](int a, int b) { return second.ltp[c][a] > second.ltp[c][b]; });
    std::vector<double> counts(size);
    t.ltpVectors[c].resize(static_cast<size_t>(size) * 5);
    for (int v = 0; v < size; ++v) {
      counts[v] = second.ltp[c][order[v]];
      // Vectors move together with their counts, so index v means the same entry in the codebook,
      // the CDF and the bit costs.
      std::copy(&books.vectors[c][order[v] * 5], &books.vectors[c][order[v] * 5] + 5,
                &t.ltpVectors[c][v * 5]);
    }
    // The first codebook's CDF is derived from its printed code lengths, not from the counts.
    // Without a matching CDF the run stops, so no file is written.
    if (c == 0) {
      t.ltpCdf[c] = CdfFromBitsQ6(std::vector<int>(kLtpBits0Q6, kLtpBits0Q6 + 10));
      if (t.ltpCdf[c].empty()) {
        std::fprintf(stderr, "silk tables: no CDF has the LTP code lengths\n");
        std::exit(1);
      }
    } else {
      t.ltpCdf[c] = MakeCdf(Smoothed(counts, 0.02, 0, 0));
    }
    t.ltpBits[c].resize(size);
    for (int v = 0; v < size; ++v) t.ltpBits[c][v] = BitsQ(Width(t.ltpCdf[c], v), 6);
  }

  t.rateLevels = TrainRateLevels(second);
  double negatives[36] = {}, positives[36] = {};
  for (size_t f = 0; f < second.pulses.size(); ++f) {
    const PulseFrame& p = second.pulses[f];
    // There are 36 sign contexts, nine levels for each of four type and offset pairs: type 1,
    // offset 0 and level 4 give 9 × 2 + 4 = 22.
    const int index = 9 * (2 * p.signalType + p.offsetType) + t.rateLevels.level[f];
    negatives[index] += p.negatives;
    positives[index] += p.positives;
  }
  t.sign.resize(36);
  for (int i = 0; i < 36; ++i) {
    // The added counts keep an empty context at one half. With 30 negatives and 68 positives the
    // share is 31 / 100, stored as 20316.
    const double share = (negatives[i] + 1) / (negatives[i] + positives[i] + 2);
    // The clamp keeps the value off 0 and 65535, so both signs always have a nonzero width.
    t.sign[i] = static_cast<uint16_t>(std::clamp(std::floor(share * 65535 + 0.5), 1.0, 65534.0));
  }
  for (int i = 0; i < 3; ++i) t.sign[i] = kSignFirst[i];
  for (int l = 0; l < 4; ++l) t.shell[l] = ShellFamily(second, l);

  // The modelled bit rate at 16 kHz is not separated here; print the excitation's bits per
  // frame over the whole corpus as a check of the model's operating point.
  double bits = 0;
  for (size_t f = 0; f < second.pulses.size(); ++f) {
    const PulseFrame& p = second.pulses[f];
    const int level = t.rateLevels.level[f];
    // Costs are in Q6, so dividing by 64 gives bits.
    bits += t.rateLevels.rateLevelBits[p.signalType][level] / 64.0;
    for (int s = 0; s < kSymbols; ++s)
      bits += p.histogram[s] * t.rateLevels.pulseSumBits[level][s] / 64.0;
  }
  std::fprintf(stderr, "silk tables: pulse sums cost %.1f bits per frame on average\n",
               bits / std::max<size_t>(second.pulses.size(), 1));
  return t;
}

}  // namespace
}  // namespace silk_tables

int main(int argc, char** argv) {
  std::string corpus, output, recipe;
  // Options come in pairs, and the bound on i + 1 ignores a last key without a value. Unknown keys
  // are skipped, and a repeated key takes its last value.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--corpus") corpus = argv[i + 1];
    if (key == "--output") output = argv[i + 1];
    if (key == "--recipe") recipe = argv[i + 1];
  }
  // The recipe may be left empty; only the corpus and the output are required.
  if (corpus.empty() || output.empty()) {
    std::fprintf(stderr, "usage: %s --corpus LIST --output FILE --recipe TEXT\n", argv[0]);
    return 2;
  }
  const auto utterances = silk_tables::ReadCorpus(corpus);
  if (utterances.empty()) {
    std::fprintf(stderr, "silk tables: empty corpus\n");
    return 1;
  }
  const silk_tables::Trained trained = silk_tables::Train(utterances);
  const std::string text = silk_tables::WriteTables(trained, recipe);
  // The file is opened only once the whole text exists, so a run that stops earlier leaves an
  // existing output alone. Binary mode prevents newline translation, which would make the bytes
  // differ between platforms.
  std::ofstream(output, std::ios::binary) << text;
  return 0;
}
