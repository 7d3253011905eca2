#pragma once

#include <cstdint>

// SILK's voice activity detector. Per 20 ms frame at the internal rate it splits the signal into
// four octave-spaced bands (0..1/16, 1/16..1/8, 1/8..1/4 and 1/4..1/2 of the rate) with a cascade
// of half-band all-pass filter banks, tracks a noise floor per band in the inverse-energy domain,
// and maps the band signal-to-noise ratios through logistic functions to a speech activity, a
// mean SNR, a smoothed quality per band and a spectral tilt. The encoder's DTX, redundancy,
// noise shaping and pitch threshold read these. One thread per state.
namespace tessaromedia {

constexpr int kSilkVadBands = 4;

struct SilkVadState {
  int32_t filterState1[2] = {};  // full band into low and high half
  int32_t filterState2[2] = {};  // low half
  int32_t filterState3[2] = {};  // low quarter
  int32_t lastSubframeEnergy[kSilkVadBands] = {};
  int32_t smoothedRatioQ8[kSilkVadBands] = {};
  int16_t differentiatorState = 0;  // last halved sample of the lowest band
  int32_t noiseLevel[kSilkVadBands] = {};
  int32_t inverseNoiseLevel[kSilkVadBands] = {};
  int32_t noiseBias[kSilkVadBands] = {};
  int32_t counter = 0;  // frames processed, from 15
};

// Sets the starting noise floors (100 times the per-band bias), 20 dB smoothed ratios and the
// counter of the fast initial adaptation. Returns 0.
int SilkVadReset(SilkVadState* state);

// Measures one frame of `frameLength` samples (20 ms at the internal rate, at most 480). Outputs:
// activityQ8 0..255, snrQ7 the mean band SNR in dB, qualityQ15[4] per band 0..32767, tiltQ15
// -32768..32766. Returns 0.
int SilkVadMeasure(SilkVadState* state, int32_t* activityQ8, int32_t* snrQ7, int32_t* qualityQ15,
                   int32_t* tiltQ15, const int16_t* frame, int frameLength);

// One half-band split of n input samples into n/2 low and n/2 high samples (state in Q10).
void SilkVadFilterBank(const int16_t* in, int32_t* state, int16_t* low, int16_t* high, int n);

}  // namespace tessaromedia
