/*
 * Replaces a lost frame by extending the last good one, and softens the return to received sound.
 * On each frame SilkConceal runs first: a good frame refreshes the record in decoder->conceal, a
 * lost one is synthesised from it through the decoder's own pitch and LPC histories, so later
 * frames continue from the concealed signal. SilkConcealGlue must follow, once lossCount tells
 * whether this frame was lost and outputHistory holds its samples; it compares the energy of the
 * latest lost frame with the first good one.
 */
#include "module/audio_codecs/silk/SilkConceal.h"

#include <algorithm>
#include <cstring>

#include "module/audio_codecs/silk/SilkDecoder.h"
#include "module/audio_codecs/silk/SilkLinearPrediction.h"
#include "module/audio_codecs/silk/SilkMath.h"

namespace tessaromedia {
namespace {

constexpr int32_t kMinLtpGainQ14 = 11469;  // 0.7
constexpr int32_t kMaxLtpGainQ14 = 15565;  // 0.95
constexpr int32_t kLpcChirpQ16 = 64880;    // 0.99
constexpr int32_t kNoiseWords = 128;
constexpr int32_t kMinVoicedNoiseQ14 = 3277;  // 0.2
constexpr int32_t kLagDriftQ16 = 655;         // 1 % per subframe
// Attenuation per subframe (Q15): on the first lost frame, then from the second on.
constexpr int32_t kHarmonicAttenuation[2] = {32440, 31130};
constexpr int32_t kVoicedNoiseAttenuation[2] = {31130, 26214};
constexpr int32_t kUnvoicedNoiseAttenuation[2] = {32440, 29491};

// Reduces the taps of the best subframe to one centre tap and brings its gain into 0.7 .. 0.95.
void TrackVoiced(SilkConcealState* c, const SilkDecoderFrameParams& params, int32_t sub) {
  // Goes back from the last subframe while the distance is below its pitch lag: at 80 samples per
  // subframe and a lag of 100, the last two are looked at. The sum of the taps is the gain; ties
  // keep the later subframe, and without a positive sum the lag stays and the taps become 0.
  int32_t best = 0;
  for (int j = 0; j < kSilkSubframes && j * sub < params.pitchLags[kSilkSubframes - 1]; ++j) {
    const int16_t* taps = params.ltpTapsQ14 + (kSilkSubframes - 1 - j) * kSilkLtpTaps;
    int32_t g = 0;
    for (int t = 0; t < kSilkLtpTaps; ++t) g += taps[t];
    if (g > best) {
      best = g;
      c->pitchLagQ8 = params.pitchLags[kSilkSubframes - 1 - j] << 8;
    }
  }
  std::fill(c->ltpTapsQ14, c->ltpTapsQ14 + kSilkLtpTaps, 0);
  // The full 32-bit scale: a small gain needs a scale beyond 16 bits, and its low half alone
  // would turn the centre tap into an arbitrary, possibly growing, predictor.
  int32_t centre = best;
  // For a gain of 100 the scale is 11744256 / 100 = 117442, and 100 * 117442 >> 10 = 11468. A gain
  // of 0 stays 0, so no pitch is invented.
  if (best < kMinLtpGainQ14) {
    const int32_t scale = (kMinLtpGainQ14 << 10) / std::max(best, 1);
    centre = static_cast<int32_t>((static_cast<int64_t>(best) * scale) >> 10);
  } else if (best > kMaxLtpGainQ14) {
    const int32_t scale = (kMaxLtpGainQ14 << 14) / best;
    centre = SilkMul16(best, scale) >> 14;
  }
  c->ltpTapsQ14[2] = static_cast<int16_t>(centre);
}

// The 128 Q10 words the noise is drawn from: the end of the quieter of the last two subframes.
const int32_t* NoiseSource(const SilkDecoderState& decoder) {
  const SilkConcealState& c = decoder.conceal;
  const int32_t sub = decoder.subframeLength;
  const int32_t length = decoder.frameLength;
  alignas(4) int16_t scaled[2][kSilkMaxSubframeLength];
  int32_t energy[2];
  int32_t shift[2];
  for (int k = 0; k < 2; ++k) {
    // Subframes 2 and 3, multiplied by their gains, since the residual alone does not tell which
    // was quieter in the output.
    const int32_t* residual = decoder.residualQ10 + (k + 2) * sub;
    for (int32_t i = 0; i < sub; ++i) {
      scaled[k][i] =
          static_cast<int16_t>(SilkSat16(SilkMulW32(residual[i], c.previousGainsQ16[k + 2]) >> 10));
    }
    SilkEnergyShifted(scaled[k], sub, &energy[k], &shift[k]);
  }
  // The energies carry different shifts, so each is moved by the other's: 1000 with shift 2 (4000)
  // against 3000 with shift 0 compares 1000 with 750 and picks the last subframe. At 40 samples
  // per subframe, 120 - 128 is negative and the start becomes 0.
  const int32_t start = (energy[0] >> shift[1]) < (energy[1] >> shift[0])
                            ? std::max(0, 3 * sub - kNoiseWords)
                            : std::max(0, length - kNoiseWords);
  return decoder.residualQ10 + start;
}

}  // namespace

void SilkConcealReset(SilkDecoderState* decoder) {
  decoder->conceal.pitchLagQ8 = (decoder->frameLength >> 1) << 8;
}

void SilkConceal(SilkDecoderState* decoder, SilkDecoderFrameParams* params, int16_t* out,
                 int length, int lost) {
  SilkConcealState& c = decoder->conceal;
  if (c.rateKhz != decoder->rateKhz) {
    SilkConcealReset(decoder);
    c.rateKhz = decoder->rateKhz;
  }
  if (lost) {
    SilkConcealSynthesize(decoder, params, out, length);
    // Counted after synthesis, which tells the first lost frame by a count of 0.
    ++decoder->lossCount;
  } else {
    SilkConcealTrack(decoder, *params);
  }
}

void SilkConcealTrack(SilkDecoderState* decoder, const SilkDecoderFrameParams& params) {
  SilkConcealState& c = decoder->conceal;
  decoder->previousSignalType = params.signalType;
  if (params.signalType == 0) {
    TrackVoiced(&c, params, decoder->subframeLength);
  } else {
    c.pitchLagQ8 = (decoder->rateKhz * 18) << 8;
    std::fill(c.ltpTapsQ14, c.ltpTapsQ14 + kSilkLtpTaps, 0);
  }
  std::copy(params.lpcQ12[1], params.lpcQ12[1] + decoder->lpcOrder, c.previousLpcQ12);
  c.previousLtpScaleQ14 = params.ltpScaleQ14;
  std::copy(params.gainsQ16, params.gainsQ16 + kSilkSubframes, c.previousGainsQ16);
}

void SilkConcealSynthesize(SilkDecoderState* decoder, SilkDecoderFrameParams* params, int16_t* out,
                           int length) {
  SilkConcealState& c = decoder->conceal;
  const int32_t sub = decoder->subframeLength;
  const int32_t order = decoder->lpcOrder;
  int32_t* history = decoder->ltpHistoryQ16;
  std::memmove(history, history + length, sizeof(int32_t) * static_cast<size_t>(length));
  // Chirped in place, so the resonances flatten further with each lost frame: the first
  // coefficient shrinks by 0.99 per frame, the later ones faster.
  SilkChirp16(c.previousLpcQ12, order, kLpcChirpQ16);
  const int32_t* noise = NoiseSource(*decoder);

  const int later = decoder->lossCount == 0 ? 0 : 1;
  const int32_t harmonic = kHarmonicAttenuation[later];
  int32_t noiseAttenuation = decoder->previousSignalType == 0 ? kVoicedNoiseAttenuation[later]
                                                              : kUnvoicedNoiseAttenuation[later];
  int32_t taps[kSilkLtpTaps];
  // A copy: the decay of the taps lasts for this frame, and the next lost frame starts from the
  // record's taps. The noise scale is carried on instead.
  std::copy(c.ltpTapsQ14, c.ltpTapsQ14 + kSilkLtpTaps, taps);
  int32_t noiseScale = c.noiseScaleQ14;
  if (decoder->lossCount == 0) {
    noiseScale = 16384;
    if (decoder->previousSignalType == 0) {
      int32_t sum = 0;
      for (int32_t t : taps) sum += t;
      // The noise fills what the pitch leaves: taps of 11468 leave 4916, taps of 14000 leave 2384,
      // raised to 3277.
      noiseScale = std::max(16384 - sum, kMinVoicedNoiseQ14);
      noiseScale = (noiseScale * c.previousLtpScaleQ14) >> 14;
    } else {
      int32_t inverseGain = 0;
      SilkPredictionGainInverse(&inverseGain, c.previousLpcQ12, order);
      // A strongly resonant filter makes the noise fade faster. At the upper limit, 2^30 after the
      // shift, an attenuation of 32440 stays as it is; 2^26 before the shift halves it to 16220;
      // the lower limit leaves 1013.
      inverseGain = std::clamp(inverseGain, 1 << 22, 1 << 27) << 3;
      noiseAttenuation = SilkMulW16(inverseGain, noiseAttenuation) >> 14;
    }
  }

  const int32_t maxLagQ8 = (decoder->rateKhz * 18) << 8;
  int32_t lagQ8 = c.pitchLagQ8;
  // Lags of a valid stream leave the prediction inside the history; keep any other there too.
  auto lagOf = [length](int32_t q8) { return std::min(SilkRoundShift(q8, 8), length - 2); };
  int32_t lag = lagOf(lagQ8);
  int32_t seed = c.seed;
  int32_t position = length;
  int32_t excitation[kSilkMaxSubframeLength];
  int32_t synthesised[kSilkMaxSubframeLength];
  for (int k = 0; k < kSilkSubframes; ++k) {
    for (int32_t i = 0; i < sub; ++i) {
      seed = SilkAdd32(SilkMul32(seed, 196314165), 907633515);
      const int32_t index = (seed >> 25) & 127;
      // past[-2] is one lag back and past[-4] the oldest word read. With the largest lag, length -
      // 2, that is index 0 for the first sample. Words written in this loop are read again later,
      // which repeats the pitch cycle.
      const int32_t* past = history + position - lag + 2;
      int64_t prediction = 0;
      for (int t = 0; t < kSilkLtpTaps; ++t) prediction += SilkMulW16(past[-t], taps[t]);
      // Both terms end in Q10: Q10 noise times the Q14 scale gives Q8 after the 16-bit shift,
      // hence the 2; Q16 history times Q14 taps gives Q14, hence the 4.
      const int32_t x = SilkAdd32(SilkLsh32(SilkMulW16(noise[index], noiseScale), 2),
                                  SilkRoundShift(static_cast<int32_t>(prediction), 4));
      history[position++] = SilkLsh32(x, 6);
      excitation[i] = x;
    }
    for (int32_t& t : taps) t = (harmonic * t) >> 15;
    noiseScale = (noiseScale * noiseAttenuation) >> 15;
    // A lag of 100 is 25600 in Q8 and grows by 255, to 101 after rounding.
    lagQ8 = std::min(lagQ8 + SilkMulW16(lagQ8, kLagDriftQ16), maxLagQ8);
    lag = lagOf(lagQ8);

    SilkShortTermSynthesis(synthesised, excitation, decoder->lpcHistoryQ14, c.previousLpcQ12, order,
                           sub);
    std::memmove(decoder->lpcHistoryQ14, decoder->lpcHistoryQ14 + sub,
                 sizeof(int32_t) * kSilkMaxOrder);
    for (int32_t i = 0; i < sub; ++i) {
      out[k * sub + i] = static_cast<int16_t>(SilkSat16(
          SilkRoundShift(SilkMulW32(synthesised[i], c.previousGainsQ16[kSilkSubframes - 1]), 10)));
    }
  }
  c.seed = seed;
  c.noiseScaleQ14 = noiseScale;
  std::fill(params->pitchLags, params->pitchLags + kSilkSubframes, lag);
}

void SilkConcealGlue(SilkDecoderState* decoder, const SilkDecoderFrameParams& /*params*/,
                     int16_t* out, int length) {
  SilkConcealState& c = decoder->conceal;
  // out equals the first part of the output history here; the history is the aligned copy.
  const int16_t* measured = decoder->outputHistory;
  if (decoder->lossCount != 0) {
    SilkEnergyShifted(measured, length, &c.concealedEnergy, &c.concealedEnergyShift);
    c.lastFrameLost = 1;
    return;
  }
  if (c.lastFrameLost) {
    int32_t good, goodShift;
    SilkEnergyShifted(measured, length, &good, &goodShift);
    int32_t concealed = c.concealedEnergy;
    if (goodShift > c.concealedEnergyShift) {
      concealed >>= goodShift - c.concealedEnergyShift;
    } else {
      good >>= c.concealedEnergyShift - goodShift;
    }
    if (good > concealed) {
      // Brings the ratio to Q24 within 32 bits. A concealed energy of 1000 gives z = 21 and
      // 2097152000; a good energy of 4000 becomes 500; the ratio 4194304 is 0.25, its root about
      // 2048, a gain of 0.5 in Q12.
      const int32_t z = SilkLeadingZeros32(concealed) - 1;
      concealed = SilkLsh32(concealed, z);
      good >>= std::max(24 - z, 0);
      const int32_t ratioQ24 = concealed / std::max(good, 1);
      int32_t gainQ12 = SilkApproxRoot(ratioQ24);
      // From 2048 over 320 samples the slope is 6, so the gain ends near 3968 and full level comes
      // with the next frame.
      const int32_t slope = (4096 - gainQ12) / length;
      for (int i = 0; i < length; ++i) {
        out[i] = static_cast<int16_t>((gainQ12 * out[i]) >> 12);
        gainQ12 = std::min(gainQ12 + slope, 4096);
      }
    }
  }
  c.lastFrameLost = 0;
}

}  // namespace tessaromedia
