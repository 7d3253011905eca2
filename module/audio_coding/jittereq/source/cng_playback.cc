/*
 * Produces comfort noise from the decoder instance held in the signal state. An update feeds it a
 * noise description; playback then either continues the running noise or starts a new period,
 * whose first samples are cross-faded into the end of the history. Update and playback report a
 * missing decoder as an internal fault and a decoder failure as its own error code, negated.
 */
#include <cstring>

#include "module/audio_codecs/cng/CngInterface.h"
#include "module/audio_coding/jittereq/source/jittereq_error_codes.h"
#include "module/audio_coding/jittereq/source/signal_routines.h"
#include "module/audio_coding/jittereq/source/signal_state.h"

namespace tessaromedia {

namespace {

// Q15 weights of the history and the noise over the overlap, per rate: start and step.
bool OverlapWeights(int rate, int32_t& start, int32_t& step) {
  // Overlap sample i gets noise weight (i + 1) × step. The steps are close to 32768 / 6, / 11 and
  // / 21, so overlaps of 5, 10 and 20 samples end near full noise without the history weight
  // turning negative.
  switch (rate) {
    case 8000:
      start = 5461;
      step = 5461;
      return true;
    case 16000:
      start = 2979;
      step = 2979;
      return true;
    case 32000:
      start = 1560;
      step = 1560;
      return true;
    default:
      return false;
  }
}

// The comfort-noise codec entry's state is the decoder instance.
TessaroCngDecInst* Decoder(const JitterEqSignalState& s) {
  return static_cast<TessaroCngDecInst*>(s.cngDecoder);
}

int DecoderError(const JitterEqSignalState& s) { return -TessaroCng_GetErrorCodeDec(Decoder(s)); }

}  // namespace

int JitterEq_CngInit(JitterEqSignalState& s) {
  // Having no comfort-noise decoder is no error at initialisation, unlike in the calls below.
  if (s.cngDecoder == nullptr) return 0;
  return TessaroCng_InitDec(Decoder(s));
}

int JitterEq_CngUpdate(JitterEqSignalState& s, const uint8_t* sid, int length) {
  if (s.cngDecoder == nullptr) return -JITTEREQ_INTERNAL_FAULT;
  if (TessaroCng_UpdateSid(Decoder(s), sid, static_cast<int16_t>(length)) < 0) {
    return DecoderError(s);
  }
  return 0;
}

int JitterEq_CngContinue(JitterEqSignalState& s, int16_t* out, int length) {
  if (s.cngDecoder == nullptr) return -JITTEREQ_INTERNAL_FAULT;
  if (TessaroCng_Generate(Decoder(s), out, static_cast<int16_t>(length), 0) < 0) {
    return DecoderError(s);
  }
  return 0;
}

int JitterEq_CngPlayback(JitterEqSignalState& s, int16_t* out, int length) {
  if (s.cngDecoder == nullptr) return -JITTEREQ_INTERNAL_FAULT;
  if (s.mode == kModeRfc3389Cng) return JitterEq_CngContinue(s, out, length);
  int32_t noiseWeight = 0;
  int32_t step = 0;
  // Checked before generating, so an unsupported rate leaves decoder and history untouched.
  if (!OverlapWeights(s.rate, noiseWeight, step)) return -JITTEREQ_INTERNAL_FAULT;
  // A new noise period: its first samples fade in over the unplayed end of the history.
  int16_t noise[kMaxBlockSamples + kMaxOverlapSamples];
  const int overlap = s.overlap;
  // Block and overlap together must fit the local buffer.
  if (TessaroCng_Generate(Decoder(s), noise, static_cast<int16_t>(length + overlap), 1) < 0) {
    return DecoderError(s);
  }
  int16_t* tail = s.history + s.endIndex - overlap;
  for (int i = 0; i < overlap; ++i) {
    const int32_t historyWeight = 32768 - noiseWeight;
    // The weights sum to 32768, so the result lies between both samples; 16384 rounds to nearest.
    tail[i] =
        static_cast<int16_t>((tail[i] * historyWeight + noise[i] * noiseWeight + 16384) >> 15);
    noiseWeight += step;
  }
  std::memcpy(out, noise + overlap, sizeof(int16_t) * length);
  return 0;
}

}  // namespace tessaromedia
