/*
 * Synthesises the two-tone signal of a telephone event with a pair of recursive oscillators.
 * JitterEq_ToneGenerate picks tables by sample rate, runs Step once per tone and sample, then
 * weights, adds and scales the results. The oscillator memory lives in the signal state, so
 * consecutive calls continue the waveform without a phase jump until toneRestart is set.
 */
#include "module/audio_coding/jittereq/source/jittereq_error_codes.h"
#include "module/audio_coding/jittereq/source/signal_routines.h"
#include "module/audio_coding/jittereq/source/signal_state.h"

namespace tessaromedia {

namespace {

constexpr int kLowestVolume = 36;
constexpr int kHighestEvent = 15;
constexpr int32_t kLowToneWeight = 23171;  // the low tone 3 dB below the high one (Q15)
constexpr int32_t kHighToneWeight = 32768;

// Oscillator coefficients round(2 cos(2π f / rate) × 2^14) and start values
// round(sin(2π f / rate) × 2^14) for 697, 770, 852, 941, 1209, 1336, 1477, 1633 Hz.
constexpr int16_t kCoefficients8k[8] = {27980, 26956, 25701, 24219, 19073, 16325, 13085, 9315};
// Used as the sample before the start: with a current value of 0 the first step for 697 Hz yields
// −8528 and the second −14564, a negated sine.
constexpr int16_t kStarts8k[8] = {8528, 9315, 10163, 11036, 13323, 14206, 15021, 15708};
constexpr int16_t kCoefficients16k[8] = {31548, 31281, 30951, 30556, 29144, 28361, 27409, 26258};
constexpr int16_t kStarts16k[8] = {4429, 4879, 5380, 5918, 7490, 8207, 8979, 9801};
constexpr int16_t kCoefficients32k[8] = {32462, 32394, 32311, 32210, 31849, 31647, 31400, 31098};
constexpr int16_t kStarts32k[8] = {2235, 2468, 2728, 3010, 3853, 4249, 4685, 5164};

// round(16141 × 10^(−k / 20)): 1 dB steps from 0 to 36 dB below the full tone level.
constexpr int16_t kAmplitudes[kLowestVolume + 1] = {
    16141, 14386, 12821, 11427, 10184, 9077, 8090, 7210, 6426, 5727, 5104, 4549, 4054,
    3614,  3221,  2870,  2558,  2280,  2032, 1811, 1614, 1439, 1282, 1143, 1018, 908,
    809,   721,   643,   573,   510,   455,  405,  361,  322,  287,  256,
};

// Low tone (0..3) and high tone (4..7) of each event 0..15.
constexpr int8_t kLowTone[16] = {3, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 0, 1, 2, 3};
// Event 5, for example, takes low index 1 and high index 5, which are 770 Hz and 1336 Hz.
constexpr int8_t kHighTone[16] = {5, 4, 5, 6, 4, 5, 6, 4, 5, 6, 4, 6, 7, 7, 7, 7};

// One step of y[n] = 2 cos(w) × y[n−1] − y[n−2]. The coefficient is in Q14, and 8192 rounds the
// product before the shift.
int16_t Step(int16_t coefficient, int16_t& previous, int16_t& current) {
  const int32_t next = ((coefficient * static_cast<int32_t>(current) + 8192) >> 14) - previous;
  previous = current;
  current = static_cast<int16_t>(next);
  return current;
}

}  // namespace

// Returns the number of samples written or a negative code. The checks come before any change to
// the oscillators, so a refused call does not disturb a running tone.
int JitterEq_ToneGenerate(JitterEqSignalState& s, int event, int volume, int16_t* out, int length) {
  if (volume < 0 || volume > kLowestVolume || length < -1) return -DTMF_DEC_PARAMETER_ERROR;
  const int16_t* coefficients = nullptr;
  const int16_t* starts = nullptr;
  int block = 0;
  switch (s.rate) {
    case 8000:
      coefficients = kCoefficients8k;
      starts = kStarts8k;
      block = 80;
      break;
    case 16000:
      coefficients = kCoefficients16k;
      starts = kStarts16k;
      block = 160;
      break;
    case 32000:
      coefficients = kCoefficients32k;
      starts = kStarts32k;
      block = 320;
      break;
    default:
      return -DTMF_GEN_UNKNOWN_SAMP_FREQ;
  }
  if (event < 0 || event > kHighestEvent) return -DTMF_DEC_PARAMETER_ERROR;
  // A length of −1 asks for one 10 ms block at the current rate.
  if (length == -1) length = block;
  const int low = kLowTone[event];
  const int high = kHighTone[event];
  int16_t* osc = s.toneOscillators;  // low previous, low current, high previous, high current
  // The flag is cleared here, so a restart affects one call; later calls go on from the saved
  // samples.
  if (s.toneRestart) {
    osc[0] = starts[low];
    osc[1] = 0;
    osc[2] = starts[high];
    osc[3] = 0;
    s.toneRestart = 0;
  }
  const int32_t amplitude = kAmplitudes[volume];
  for (int i = 0; i < length; ++i) {
    const int32_t lowSample = Step(coefficients[low], osc[0], osc[1]);
    const int32_t highSample = Step(coefficients[high], osc[2], osc[3]);
    // Both tones at the peak of 16384 give a sum of about 27970, and the loudest amplitude turns
    // that into about 27555, so the result fits int16_t.
    const int32_t sum = (lowSample * kLowToneWeight + highSample * kHighToneWeight + 16384) >> 15;
    out[i] = static_cast<int16_t>((sum * amplitude + 8192) >> 14);
  }
  return length;
}

}  // namespace tessaromedia
