/*
 * Delivers decoded audio in normal play and smooths the change from whatever was played before it.
 * The previous s.mode picks the treatment: after concealment a gain fade and a cross-fade from a
 * fresh expansion, after comfort noise a cross-fade only, and otherwise the rest of an unfinished
 * fade. That fade lives in s.normalMuteFactor and so carries over from block to block. The mode
 * becomes normal only at the end, because the earlier steps depend on its old value.
 */
#include <cstring>

#include "module/audio_coding/jittereq/source/signal_helpers.h"
#include "module/audio_coding/jittereq/source/signal_routines.h"
#include "module/audio_coding/jittereq/source/signal_state.h"

namespace tessaromedia {

namespace {

constexpr int kEnergySamples8k = 64;
constexpr int kCrossFadeSamples8k = 8;
constexpr int kCngPreviewSamples = 32;
constexpr int32_t kFadeInStep8k = 64;  // Q14 per sample

// Raises the gain from the normal mute factor toward 1.0 over the decoded samples.
void FadeIn(JitterEqSignalState& s, int16_t* x, int n) {
  int32_t factor = s.normalMuteFactor;
  const int32_t step = kFadeInStep8k / s.fsMult;
  // At fsMult 1 the gain climbs from 0 to 16384 in 256 samples; samples after that point are left
  // as they are.
  for (int i = 0; i < n && factor < 16384; ++i) {
    x[i] = static_cast<int16_t>((factor * x[i] + 8192) >> 14);
    factor += step;
    if (factor > 16384) factor = 16384;
  }
  // Storing the gain reached lets the next block carry on from it.
  s.normalMuteFactor = static_cast<int16_t>(factor);
}

// The first 8 × fsMult samples start from the sound that played before them.
void CrossFadeFrom(const JitterEqSignalState& s, const int16_t* before, int16_t* x, int n) {
  const int length = kCrossFadeSamples8k * s.fsMult < n ? kCrossFadeSamples8k * s.fsMult : n;
  const int32_t step = 4 / s.fsMult;
  // At fsMult 2 the new audio's weight runs 2, 4, up to 32 over 16 samples, so the last one is
  // purely new. The before array must hold as many samples as are faded.
  int32_t w = step;
  for (int i = 0; i < length; ++i, w += step) {
    x[i] = static_cast<int16_t>((w * x[i] + (32 - w) * before[i] + 8) >> 5);
  }
}

// Decoded audio at or below the background noise needs no fade.
int16_t NoiseLimitedGain(const JitterEqSignalState& s, const int16_t* x, int n) {
  const int count = n < kEnergySamples8k * s.fsMult ? n : kEnergySamples8k * s.fsMult;
  const int64_t signal = count > 0 ? JitterEq_Energy64(x, count) / count : 0;
  const int64_t noise = s.bgn.energy;
  if (signal <= noise || signal <= 0) return 16384;
  // Mean energies of 100 for noise and 400 for signal give 8192, which starts the audio at about
  // the noise level.
  const uint32_t root = JitterEq_Sqrt64(static_cast<uint64_t>((noise << 28) / signal));
  return static_cast<int16_t>(root > 16384 ? 16384 : root);
}

void AfterConcealment(JitterEqSignalState& s, int16_t* decoded, int length) {
  JitterEqExpandState& x = s.expand;
  const bool afterNoiseFill = s.mode == kModeNoiseFill;
  x.stopMuting = 1;
  x.lagsPosition = 0;
  x.lagsDirection = 0;
  int16_t continuation[kExpandMaxOutput];
  int16_t produced = static_cast<int16_t>(kCrossFadeSamples8k * s.fsMult);
  const int result = TessaroJitterEQ_Expand(s, continuation, produced, afterNoiseFill);
  x.stopMuting = 0;
  x.consecutiveExpands = 0;
  if (result < 0) produced = 0;
  // If the expansion fails or falls short, the cross-fade starts from silence instead of unset
  // samples.
  for (int i = produced; i < kCrossFadeSamples8k * s.fsMult; ++i) continuation[i] = 0;

  // After noise fill the product is not used, so the noise-based floor alone sets the starting
  // gain.
  s.normalMuteFactor =
      afterNoiseFill ? 0 : static_cast<int16_t>((s.normalMuteFactor * x.expandMuteFactor) >> 14);
  const int16_t floor = NoiseLimitedGain(s, decoded, length);
  if (s.normalMuteFactor < floor) s.normalMuteFactor = floor;
  // The gain is applied before the cross-fade so that the continuation is mixed in at its own
  // level.
  FadeIn(s, decoded, length);
  CrossFadeFrom(s, continuation, decoded, length);
}

}  // namespace

int TessaroJitterEQ_PlayDecoded(JitterEqSignalState& s, int16_t* decoded, int length, int16_t* out,
                                int& outLength) {
  if (length < 0) return -1;
  outLength = 0;
  // An empty block leaves the mode alone, so the transition still happens on the next block with
  // samples.
  if (length == 0) return 0;
  if (s.mode == kModeExpand || s.mode == kModeNoiseFill) {
    AfterConcealment(s, decoded, length);
  } else if (s.mode == kModeRfc3389Cng) {
    s.normalMuteFactor = 16384;
    int16_t noise[kCngPreviewSamples];
    if (s.cngDecoder == nullptr) {
      const int n = length < kCngPreviewSamples ? length : kCngPreviewSamples;
      // Without a decoder the block is cross-faded with itself, which leaves it unchanged.
      std::memcpy(noise, decoded, sizeof(int16_t) * n);
    } else if (JitterEq_CngContinue(s, noise, kCngPreviewSamples) < 0) {
      std::memset(noise, 0, sizeof(noise));
    }
    CrossFadeFrom(s, noise, decoded, length);
  } else if (s.normalMuteFactor < 16384) {
    FadeIn(s, decoded, length);
  }
  // The work is done in place, so decoded is modified even when out is a separate buffer.
  if (out != decoded) std::memmove(out, decoded, sizeof(int16_t) * length);
  s.mode = kModeNormal;
  outLength = length;
  return length;
}

}  // namespace tessaromedia
