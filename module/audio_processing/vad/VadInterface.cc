#include "module/audio_processing/vad/VadInterface.h"

#include <algorithm>
#include <bit>
#include <new>

namespace tessaromedia {

struct VadInst {
  bool initialised = false;
  bool noiseKnown = false;
  int16_t mode = 0;
  int16_t hangover = 0;  // pieces still judged speech after the last loud one
  int32_t previousIn = 0;
  int32_t dcBlocked = 0;
  int32_t lowPassed[2] = {0, 0};  // below about 800 Hz and 3 kHz
  int32_t noiseLog[2] = {0, 0};   // tracked noise floor of each band, log2 mean square in Q8
};

namespace {

// The detector compares the energy of each 10 ms piece in two bands (below about 800 Hz, where
// voiced sound carries most of its energy, and from there to about 3 kHz) with a noise floor
// tracked per band: the floor drops quickly towards quieter pieces and creeps up slowly (about
// 3.5 dB per second), so that it follows the pauses between words and rises with a louder
// background. Narrow bands keep broadband noise from hiding quiet vowels.
constexpr int kBands = 2;
constexpr int kLogOne = 256;           // one doubling of energy (3 dB) in Q8
constexpr int32_t kDcPoleQ15 = 31785;  // 0.97
// One-pole low-pass coefficients (Q15) for 800 Hz and 3 kHz at 8, 16 and 32 kHz.
constexpr int32_t kLowPassQ15[3][kBands] = {{15287, 29662}, {8834, 22680}, {4763, 14587}};
constexpr int32_t kFloorRisePerPiece = 3;
constexpr int kFloorFallShift = 2;
// A floor below a mean square of 16 (-76 dBFS) is taken as 16, so that dither and near
// silence are never speech.
constexpr int32_t kLowestNoiseLog = 4 * kLogOne;
// The floor starts at the first piece's energy, but not above -45 dBFS, so that a stream that
// opens with speech is heard at once.
constexpr int32_t kHighestStartLog = 15 * kLogOne;
// By mode, from the least aggressive to the most: the excess of a band over its floor (Q8
// log2 units, 256 = 3 dB) from which a piece is speech, and the pieces that stay speech after.
constexpr int32_t kThresholds[4] = {427, 469, 512, 555};  // 5, 5.5, 6, 6.5 dB
constexpr int16_t kHangovers[4] = {4, 3, 2, 1};

// log2 of a non-negative value in Q8, the fraction read linearly from the next eight bits
// (within 0.09 of a doubling).
int32_t Log2Q8(uint64_t value) {
  if (value == 0) return 0;
  const int top = 63 - std::countl_zero(value);
  const uint64_t fraction = top >= 8 ? (value >> (top - 8)) & 0xFF : (value << (8 - top)) & 0xFF;
  return top * kLogOne + static_cast<int32_t>(fraction);
}

int32_t MulQ15(int32_t a, int32_t q15) {
  return static_cast<int32_t>((static_cast<int64_t>(a) * q15) >> 15);
}

// Mean square of each band of the piece, as log2 in Q8.
void BandEnergyLogs(VadInst* instance, const int16_t* samples, int count, int rateIndex,
                    int32_t logs[kBands]) {
  const int32_t* coefficients = kLowPassQ15[rateIndex];
  int32_t in = instance->previousIn;
  int32_t dc = instance->dcBlocked;
  int32_t low = instance->lowPassed[0];
  int32_t mid = instance->lowPassed[1];
  uint64_t energy[kBands] = {0, 0};
  for (int n = 0; n < count; ++n) {
    const int32_t x = samples[n];
    dc = x - in + MulQ15(dc, kDcPoleQ15);
    in = x;
    low += MulQ15(dc - low, coefficients[0]);
    mid += MulQ15(dc - mid, coefficients[1]);
    const int64_t upper = static_cast<int64_t>(mid) - low;
    energy[0] += static_cast<uint64_t>(static_cast<int64_t>(low) * low);
    energy[1] += static_cast<uint64_t>(upper * upper);
  }
  instance->previousIn = in;
  instance->dcBlocked = dc;
  instance->lowPassed[0] = low;
  instance->lowPassed[1] = mid;
  for (int band = 0; band < kBands; ++band) {
    logs[band] = Log2Q8(energy[band] / static_cast<uint64_t>(count));
  }
}

// Whether the band stands out of its floor; then moves the floor.
bool Loud(int32_t& floor, int32_t energyLog, int32_t threshold) {
  const bool loud = energyLog - floor >= threshold;
  if (energyLog < floor) {
    floor += (energyLog - floor) >> kFloorFallShift;
  } else {
    floor += std::min(energyLog - floor, kFloorRisePerPiece);
  }
  floor = std::max(floor, kLowestNoiseLog);
  return loud;
}

bool JudgePiece(VadInst* instance, const int16_t* samples, int count, int rateIndex) {
  int32_t logs[kBands];
  BandEnergyLogs(instance, samples, count, rateIndex, logs);
  if (!instance->noiseKnown) {
    for (int band = 0; band < kBands; ++band) {
      instance->noiseLog[band] = std::clamp(logs[band], kLowestNoiseLog, kHighestStartLog);
    }
    instance->noiseKnown = true;
  }
  bool loud = false;
  for (int band = 0; band < kBands; ++band) {
    if (Loud(instance->noiseLog[band], logs[band], kThresholds[instance->mode])) loud = true;
  }
  if (loud) {
    instance->hangover = kHangovers[instance->mode];
    return true;
  }
  if (instance->hangover > 0) {
    --instance->hangover;
    return true;
  }
  return false;
}

bool ValidBlock(int rate, int length) {
  if (rate != 8000 && rate != 16000 && rate != 32000) return false;
  const int piece = rate / 100;
  return length == piece || length == 2 * piece || length == 3 * piece;
}

}  // namespace

int16_t TessaroVad_Create(VadInst** handle) {
  *handle = new (std::nothrow) VadInst;
  return *handle != nullptr ? 0 : -1;
}

int16_t TessaroVad_Free(VadInst* handle) {
  delete handle;
  return 0;
}

int16_t TessaroVad_Init(VadInst* handle) {
  if (handle == nullptr) return -1;
  *handle = VadInst{};
  handle->initialised = true;
  return 0;
}

int16_t TessaroVad_set_mode(VadInst* handle, int16_t mode) {
  if (handle == nullptr || !handle->initialised || mode < 0 || mode > 3) return -1;
  handle->mode = mode;
  return 0;
}

int16_t TessaroVad_Process(VadInst* handle, int16_t rateHz, const int16_t* frame,
                           int16_t frameLength) {
  if (handle == nullptr || !handle->initialised || !ValidBlock(rateHz, frameLength)) return -1;
  const int piece = rateHz / 100;
  const int rateIndex = rateHz == 8000 ? 0 : rateHz == 16000 ? 1 : 2;
  int16_t active = 0;
  // Every piece runs, so that the floors follow the whole stream.
  for (int start = 0; start < frameLength; start += piece) {
    if (JudgePiece(handle, frame + start, piece, rateIndex)) active = 1;
  }
  return active;
}

}  // namespace tessaromedia
