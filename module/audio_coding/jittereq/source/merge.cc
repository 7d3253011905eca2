/*
 * Joins newly decoded audio to the concealment that covered a loss. One more expansion is
 * generated and placed after the unplayed history, a correlation at 4 kHz finds where the decoded
 * block fits best, and the two are cross-faded there. Samples that stand in for unplayed history
 * go back into s.history, and only the remainder is left in out. TessaroJitterEQ_Expand works on
 * the same state, so its control fields are set before the call and the mute factor is read after
 * it.
 */
#include <cstdint>
#include <cstring>

#include "common_audio/signal_processing/spl_filters.h"
#include "common_audio/signal_processing/spl_min_max.h"
#include "module/audio_coding/jittereq/source/jittereq_error_codes.h"
#include "module/audio_coding/jittereq/source/signal_helpers.h"
#include "module/audio_coding/jittereq/source/signal_routines.h"
#include "module/audio_coding/jittereq/source/signal_state.h"
#include "module/audio_coding/jittereq/source/tessaro_jittereq.h"

namespace tessaromedia {

namespace {

constexpr int kMaxKeptHistory = 840;
constexpr int kMergeSignal8k = 202;
constexpr int kMergeCapacity = kMaxKeptHistory + 4 * kExpandMaxOutput + kMergeSignal8k * 4;
constexpr int kSignal4k = 100;
constexpr int kDecoded4k = 40;
constexpr int kMaxMergeLags = 60;
constexpr int kEnergySamples8k = 64;
constexpr int kCrossFade8k = 60;
constexpr int32_t kLargeProduct = 26843547;
constexpr int32_t kFadeInSlope8k = 4194;  // Q20 per sample

// Appends copies of the expansion until `signal` holds `wanted` samples (or the capacity).
void Extend(int16_t* signal, int& length, int wanted, const int16_t* expansion, int expanded) {
  if (wanted > kMergeCapacity) wanted = kMergeCapacity;
  // An empty expansion would loop forever without the second test, so callers cannot count on
  // length reaching wanted.
  while (length < wanted && expanded > 0) {
    int take = wanted - length;
    if (take > expanded) take = expanded;
    std::memcpy(signal + length, expansion, sizeof(int16_t) * take);
    length += take;
  }
}

// sqrt(numerator / denominator) in Q14 for numerator < denominator.
int16_t RatioRootQ14(int64_t numerator, int64_t denominator) {
  // Halving both values keeps their ratio, and a numerator of at most 2^34 can then be shifted
  // left by 28 within 63 bits. A ratio of 1/4 gives 2^26, whose root is 8192, or 0.5 in Q14.
  while (numerator > (int64_t{1} << 34) || denominator > (int64_t{1} << 34)) {
    numerator >>= 1;
    denominator >>= 1;
  }
  if (denominator <= 0) return 16384;
  const uint32_t root = JitterEq_Sqrt64(static_cast<uint64_t>((numerator << 28) / denominator));
  return static_cast<int16_t>(root > 16384 ? 16384 : root);
}

// Where in the concealment the decoded audio fits best, in rate samples.
int FindMergeLag(const JitterEqSignalState& s, const int16_t* signal, int signalLength,
                 const int16_t* decoded, int decodedLength, int unplayed) {
  const int fs = s.fsMult;
  const int taps = JitterEq_DecimationTaps(s.rate);
  int16_t signal4k[kSignal4k];
  int16_t decoded4k[kDecoded4k] = {};
  JitterEq_DecimateTo4k(signal, signalLength, s.rate, signal4k, kSignal4k, taps - 1);
  int count = kDecoded4k;
  // A short block fills only count entries and the rest of decoded4k stays zero. In this branch 42
  // samples at fs 1 give (42 - 2) / 2 = 20 entries.
  if (decodedLength <= kBlockSamples8k * fs) {
    const int guard = fs == 1 ? 2 : fs == 2 ? 4 : 6;
    count = (decodedLength - guard) / (2 * fs);
    if (count > kDecoded4k) count = kDecoded4k;
  }
  if (count > 0) {
    JitterEq_DecimateTo4k(decoded, decodedLength, s.rate, decoded4k, count, taps - 1);
  }
  int lags = s.expand.maxLag / (2 * fs) + 1;
  if (lags > kMaxMergeLags) lags = kMaxMergeLags;

  // The decoded block has to end at or beyond both the block plus overlap and the unplayed
  // history, which sets the earliest lag. The division rounds down, so the caller checks the
  // condition again in full-rate samples.
  int start = s.blockSamples + s.overlap;
  if (unplayed > start) start = unplayed;
  start = (start - decodedLength) / (2 * fs);
  if (start < 0) start = 0;
  // No offset below `start` may be taken; with none left to search, it is the lag.
  if (start >= lags) return start * 2 * fs;

  const int32_t product = static_cast<int32_t>(TessaroSpl_MaxAbsValueW16(signal4k, kSignal4k)) *
                          TessaroSpl_MaxAbsValueW16(decoded4k, kDecoded4k);
  // Two peaks of 32767 give a product of 1073676289, which starts at shift 3 and ends at 5.
  int shift = product >= kLargeProduct ? 3 : 0;
  // Loud audio: enough further shift that the 40 products always sum within 32 bits.
  while (static_cast<int64_t>(kDecoded4k) * ((product >> shift) + 1) > INT32_MAX) ++shift;
  int32_t raw[kMaxMergeLags + 1];
  // The highest offset is 60, and 60 + 40 samples is exactly what signal4k holds, so these three
  // sizes must change together.
  TessaroSpl_CrossCorrelation(raw, decoded4k, signal4k, kDecoded4k, lags + 1, shift, 1);
  int16_t correlation[kMaxMergeLags + 1];
  JitterEq_NormaliseTo16(raw, lags + 1, 17, correlation);
  int16_t position = 0;
  int16_t value = 0;
  JitterEq_PeakSearch(correlation + start, lags - start, 1, fs, &position, &value);
  return start * 2 * fs + position;
}

}  // namespace

int TessaroJitterEQ_MergeAfterLoss(JitterEqSignalState& s, int16_t* decoded, int length,
                                   int16_t* out, int& outLength) {
  if (s.msInfo == nullptr || s.msInfo->role < 0 || s.msInfo->role > 2) return -MASTER_SLAVE_ERROR;
  JitterEqExpandState& x = s.expand;
  const int fs = s.fsMult;
  x.stopMuting = 1;
  x.lagsDirection = 1;
  x.lagsPosition = -1;
  int unplayed = s.endIndex - s.currentPosition;
  if (unplayed < 0) unplayed = 0;
  // The 840 samples due next are kept and the newest ones are dropped: with 1000 unplayed, the
  // last 160 go. This comes before the expansion so that it works on the shortened history.
  if (unplayed > kMaxKeptHistory - 1) {
    std::memmove(s.history + s.endIndex - kMaxKeptHistory, s.history + s.currentPosition,
                 sizeof(int16_t) * kMaxKeptHistory);
    s.currentPosition = s.endIndex - kMaxKeptHistory;
    unplayed = kMaxKeptHistory;
  }
  int16_t expansion[kExpandMaxOutput];
  int16_t expanded = 0;
  const int result = TessaroJitterEQ_Expand(s, expansion, expanded, /*noiseOnly=*/false);
  // Cleared ahead of the error check so that a failed expansion does not leave the flag set.
  x.stopMuting = 0;
  if (result < 0) return result;

  // The signal to merge into: the unplayed history, then the concealment.
  int16_t signal[kMergeCapacity];
  std::memcpy(signal, s.history + s.endIndex - unplayed, sizeof(int16_t) * unplayed);
  int signalLength = unplayed;
  const int room = kMaxKeptHistory - unplayed;
  const int first = expanded < room ? expanded : room;
  std::memcpy(signal + signalLength, expansion, sizeof(int16_t) * first);
  signalLength += first;
  Extend(signal, signalLength, kMergeSignal8k * fs, expansion, expanded);

  // The decoded audio starts no quieter than the concealment it follows.
  s.normalMuteFactor = static_cast<int16_t>((s.normalMuteFactor * x.expandMuteFactor) >> 14);
  const int energyLength = length < kEnergySamples8k * fs ? length : kEnergySamples8k * fs;
  const int64_t signalEnergy = JitterEq_Energy64(signal, energyLength);
  const int64_t decodedEnergy = JitterEq_Energy64(decoded, energyLength);
  // Decoded audio with four times the energy of the concealment gives 8192, half amplitude. If it
  // is no louder, the gain is 1.0 and the fade below is skipped.
  const int16_t gain =
      signalEnergy < decodedEnergy ? RatioRootQ14(signalEnergy, decodedEnergy) : 16384;
  if (s.normalMuteFactor < gain) s.normalMuteFactor = gain;

  int lag = 0;
  // Role 2 takes bestLag as it finds it, so role 1 must already have stored its lag there. Role 0
  // searches but stores nothing.
  if (s.msInfo->role == 2) {
    lag = s.msInfo->bestLag;
  } else {
    lag = FindMergeLag(s, signal, signalLength, decoded, length, unplayed);
    if (s.msInfo->role == 1) s.msInfo->bestLag = static_cast<int16_t>(lag);
  }
  if (lag < 0) lag = 0;
  // Extend repeats the expansion with this same period, so whole steps keep the waveform aligned.
  // With lag 50, length 80, expanded 120 and 200 samples needed, the lag becomes 170.
  while (expanded > 0 && (lag + length < s.blockSamples + s.overlap || lag + length < unplayed)) {
    lag += expanded;
  }
  int fade = kCrossFade8k * fs;
  if (fade > length) fade = length;
  Extend(signal, signalLength, lag + fade, expansion, expanded);
  // Extend stops at the capacity and adds nothing from an empty expansion, so the lag and fade are
  // cut to what signal really holds.
  if (lag > signalLength) lag = signalLength;
  if (fade > signalLength - lag) fade = signalLength - lag;

  if (s.normalMuteFactor < 16384) {
    JitterEq_FadeWithFactorAndSlope(decoded, s.normalMuteFactor, decoded, kFadeInSlope8k / fs,
                                    length);
  }
  std::memcpy(out, signal, sizeof(int16_t) * lag);
  // A fade of 60 samples gives a step of 268 and a starting weight of 16116. The + 1 also avoids
  // dividing by zero when no fade is left.
  const int16_t step = static_cast<int16_t>(16384 / (fade + 1));
  JitterEq_CrossFade(out + lag, signal + lag, decoded, static_cast<int16_t>(16384 - step), step,
                     fade);
  std::memcpy(out + lag + fade, decoded + fade, sizeof(int16_t) * (length - fade));

  const int total = lag + length;
  // With 100 unplayed, lag 50 and length 240, the first 100 of 290 samples return to the history
  // and outLength is 190. The caller's out must still have room for all 290.
  const int replaced = unplayed < total ? unplayed : total;
  std::memcpy(s.history + s.endIndex - unplayed, out, sizeof(int16_t) * replaced);
  outLength = total - replaced;
  std::memmove(out, out + replaced, sizeof(int16_t) * outLength);
  s.mode = kModeMerge;
  x.consecutiveExpands = 0;
  // Only concealment beyond the unplayed history counts as added: lag 170 with 100 unplayed adds
  // 70.
  if (lag > unplayed) s.statExpanded += lag - unplayed;
  return 0;
}

}  // namespace tessaromedia
