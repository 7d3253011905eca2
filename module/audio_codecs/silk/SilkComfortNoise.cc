// The decoder's comfort noise: a noise model (spectrum, level, excitation) learnt from good
// frames without voice activity, played under concealed frames.

#include <algorithm>
#include <cstring>

#include "module/audio_codecs/silk/SilkDecoder.h"
#include "module/audio_codecs/silk/SilkLinearPrediction.h"
#include "module/audio_codecs/silk/SilkMath.h"
#include "module/audio_codecs/silk/SilkNlsf.h"

namespace tessaromedia {
namespace {

// A step of 0.249 towards the newest spectrum per frame.
constexpr int32_t kNlsfSmoothingQ16 = 16348;
// 0.071 per subframe; four steps close about a quarter of the gap, as much per frame as the
// spectrum does.
constexpr int32_t kGainSmoothingQ16 = 4634;
constexpr int32_t kResetSeed = 3176576;
constexpr int32_t kUnityGainQ26 = 1 << 26;

// Learns from a good frame without voice activity: the spectrum and gain follow slowly, the
// excitation buffer takes the loudest subframe.
void UpdateModel(SilkDecoderState* state, const SilkDecoderFrameParams& params) {
  SilkComfortNoiseState& noise = state->comfortNoise;
  const int32_t order = state->lpcOrder;
  const int32_t sub = state->subframeLength;
  for (int i = 0; i < order; ++i) {
    noise.smoothedNlsfQ15[i] +=
        SilkMulW16(state->previousNlsfQ15[i] - noise.smoothedNlsfQ15[i], kNlsfSmoothingQ16);
  }
  int loudest = 0;
  int32_t largest = 0;
  for (int k = 0; k < kSilkSubframes; ++k) {
    if (params.gainsQ16[k] > largest) {
      largest = params.gainsQ16[k];
      loudest = k;
    }
  }
  // The buffer holds four subframes, newest first. The older three move up before the copy below,
  // which would otherwise overwrite the newest of them; the oldest drops out.
  std::memmove(noise.excitationQ10 + sub, noise.excitationQ10,
               sizeof(int32_t) * static_cast<size_t>(3 * sub));
  std::memcpy(noise.excitationQ10, state->excitationQ10 + loudest * sub,
              sizeof(int32_t) * static_cast<size_t>(sub));
  for (int k = 0; k < kSilkSubframes; ++k) {
    noise.smoothedGainQ16 = SilkAdd32(
        noise.smoothedGainQ16,
        SilkMulW16(SilkSub32(params.gainsQ16[k], noise.smoothedGainQ16), kGainSmoothingQ16));
  }
}

}  // namespace

// Starts from evenly spaced NLSFs, a flat spectrum: at order 10 the step is 32767 / 11 = 2978,
// giving 2978, 5956 and so on up to 29780. With gain 0 the noise stays silent until a frame
// without voice activity has been learnt.
void SilkComfortNoiseReset(SilkDecoderState* state) {
  SilkComfortNoiseState& noise = state->comfortNoise;
  const int32_t order = state->lpcOrder;
  const int32_t step = 32767 / (order + 1);
  for (int i = 0; i < order; ++i) noise.smoothedNlsfQ15[i] = (i + 1) * step;
  noise.smoothedGainQ16 = 0;
  noise.seed = kResetSeed;
}

void SilkComfortNoiseExcitation(int16_t* out, const int32_t* bufferQ10, int32_t gainQ16, int length,
                                int32_t* seed) {
  // Halves until it is at most `length`: 160 samples give 127, 320 keep 255, so draws stay within
  // the frame's share of the buffer.
  int32_t mask = 255;
  while (mask > length) mask >>= 1;
  int32_t s = *seed;
  for (int i = 0; i < length; ++i) {
    s = SilkAdd32(SilkMul32(s, 196314165), 907633515);
    // Takes the top byte, as the low bits of such a generator repeat after few draws; the mask
    // also clears the sign.
    const int32_t index = (s >> 24) & mask;
    out[i] =
        static_cast<int16_t>(SilkSat16(SilkRoundShift(SilkMulW32(bufferQ10[index], gainQ16), 10)));
  }
  *seed = s;
}

void SilkComfortNoise(SilkDecoderState* state, const SilkDecoderFrameParams& params,
                      int16_t* samples, int length) {
  SilkComfortNoiseState& noise = state->comfortNoise;
  // The order and subframe length follow the rate, so a model learnt at another rate does not fit.
  if (state->rateKhz != noise.rateKhz) {
    SilkComfortNoiseReset(state);
    noise.rateKhz = state->rateKhz;
  }
  const int32_t order = state->lpcOrder;
  // lossCount must already include the current frame: zero means it was received.
  if (state->lossCount == 0 && state->vadFlag == 0) UpdateModel(state, params);
  if (state->lossCount == 0) {
    // A loss starts from an empty filter, while consecutive lost frames keep its memory and join
    // smoothly.
    std::memset(noise.synthesisMemory, 0, sizeof(int32_t) * static_cast<size_t>(order));
    return;
  }
  alignas(4) int16_t excitation[kSilkMaxFrameLength];
  alignas(4) int16_t synthesised[kSilkMaxFrameLength];
  SilkComfortNoiseExcitation(excitation, noise.excitationQ10, noise.smoothedGainQ16, length,
                             &noise.seed);
  int16_t lpc[kSilkMaxOrder];
  SilkNlsfToLpcStable(lpc, noise.smoothedNlsfQ15, order);
  if (order == kSilkMaxOrder) {
    SilkLpcSynthesis16(excitation, lpc, kUnityGainQ26, noise.synthesisMemory, synthesised, length);
  } else {
    SilkLpcSynthesis(excitation, lpc, kUnityGainQ26, noise.synthesisMemory, synthesised, length,
                     order);
  }
  for (int i = 0; i < length; ++i) {
    samples[i] = static_cast<int16_t>(SilkSat16(samples[i] + synthesised[i]));
  }
}

}  // namespace tessaromedia
