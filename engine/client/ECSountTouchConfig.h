#pragma once

#include <cstdint>

// The change a voice change makes, all 0 by default and not range-checked: tempo in percent
// (speed without pitch), pitch in semitones, rate in percent (speed and pitch together). The
// message manager refuses a change whose three values are all 0.
class ECSountTouchConfig {
 public:
  int32_t tempoChange = 0;
  int32_t pitch = 0;
  int32_t rate = 0;
};

// The same change with the input's sample rate, passed by value.
struct sountTouchConfig {
  int32_t sampleRate = 0;
  int32_t tempoChange = 0;
  int32_t pitch = 0;
  int32_t rate = 0;
};
