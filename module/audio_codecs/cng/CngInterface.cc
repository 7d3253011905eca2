/*
 * Describes background noise as a level plus a spectral shape, and rebuilds similar noise from
 * that description. Encode measures a block's energy and derives reflection coefficients by
 * windowing, autocorrelation and Levinson-Durbin, smooths both into the encoder instance and
 * quantises them once a SID frame is due. UpdateSid only stores a frame's values as targets;
 * Generate then moves the values in use towards them on each call and passes scaled random
 * excitation through an all-pole filter. Everything carried between calls sits in the two
 * instances, so Init must come before the other calls. The arithmetic is fixed-point.
 */
#include "module/audio_codecs/cng/CngInterface.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common_audio/signal_processing/spl_ar_filter.h"
#include "common_audio/signal_processing/spl_arithmetic.h"
#include "common_audio/signal_processing/spl_lpc.h"
#include "common_audio/signal_processing/spl_random.h"
#include "common_audio/signal_processing/spl_vectors.h"

namespace tessaromedia {

struct TessaroCngEncInst {
  int16_t order;
  int16_t sampleRate;
  int16_t sidInterval;
  int16_t msSinceSid;
  int32_t energy;
  int16_t reflectionCoefficients[kCngMaxOrder + 1];
  int16_t errorCode;
  int16_t initialised;
};

// The target fields come from the latest SID frame, while the used fields trail behind them and
// shape the output. Seed and filter states carry over from block to block, so consecutive blocks
// form one continuous noise.
struct TessaroCngDecInst {
  uint32_t seed;
  int32_t targetEnergy;
  int32_t usedEnergy;
  int16_t targetReflection[kCngMaxOrder + 1];
  int16_t usedReflection[kCngMaxOrder + 1];
  int16_t filterState[kCngMaxOrder + 1];
  int16_t filterStateLow[kCngMaxOrder + 1];
  int16_t order;
  int16_t usedScale;
  int16_t errorCode;
  int16_t initialised;
};

namespace {

constexpr uint32_t kDecoderSeed = 7777;
constexpr int16_t kDecoderStartOrder = 5;
constexpr int kOrder12Bytes = 13;
constexpr int kLevels = 94;
// One past the end of kLevelTable: a received level has to be clamped before it indexes the table.
constexpr int kQuietestLevel = 94;
constexpr int kLastLevelSearched = 92;

// Noise levels: entry i = 1081109975 × 10^(-i/10), rounded (entries 3 and 10 one below).
constexpr int32_t kLevelTable[kLevels] = {
    1081109975, 858756178, 682134279, 541838517, 430397633, 341876992, 271562548, 215709799,
    171344384,  136103682, 108110997, 85875618,  68213428,  54183852,  43039763,  34187699,
    27156255,   21570980,  17134438,  13610368,  10811100,  8587562,   6821343,   5418385,
    4303976,    3418770,   2715625,   2157098,   1713444,   1361037,   1081110,   858756,
    682134,     541839,    430398,    341877,    271563,    215710,    171344,    136104,
    108111,     85876,     68213,     54184,     43040,     34188,     27156,     21571,
    17134,      13610,     10811,     8588,      6821,      5418,      4304,      3419,
    2716,       2157,      1713,      1361,      1081,      859,       682,       542,
    430,        342,       272,       216,       171,       136,       108,       86,
    68,         54,        43,        34,        27,        22,        17,        14,
    11,         9,         7,         5,         4,         3,         3,         2,
    2,          1,         1,         1,         1,         1};

// Lag window (Q15) for lags 0..11 of the autocorrelation.
constexpr int16_t kLagWindow[kCngMaxOrder] = {32702, 32636, 32570, 32505, 32439, 32374,
                                              32309, 32244, 32179, 32114, 32049, 31985};

// Smoothing weights (Q15): 0.6 / 0.4 and 0.8 / 0.2.
constexpr int16_t kWeight06 = 19661;
constexpr int16_t kWeight04 = 13107;
constexpr int16_t kWeight08 = 26214;
// Each pair adds up to one in Q15, give or take a unit: 19661 + 13107 = 32768 and 26214 + 6553 =
// 32767.
constexpr int16_t kWeight02 = 6553;

// Keeps the low 16 bits, so 40000 turns into -25536, where Saturated16 gives 32767.
int16_t Truncated16(int32_t value) { return static_cast<int16_t>(value); }

int16_t Saturated16(int64_t value) {
  return static_cast<int16_t>(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX));
}

// Energy per sample of the block, from the scaled sum of squares and its shift.
int32_t EnergyPerSample(const int16_t* block, int samples) {
  // Undoes the shift mostly in the divisor, to keep the numerator small. With 160 samples and
  // shift 5 the divisor halves to 5, and energy / 5 equals energy * 32 / 160. Shift beyond 5 goes
  // back into the energy.
  int shift = 0;
  int64_t energy = TessaroSpl_Energy(block, samples, &shift);
  int divisor = samples;
  while (shift > 0) {
    if (shift > 5) {
      energy <<= shift - 5;
      shift = 5;
    } else {
      divisor >>= 1;
      --shift;
    }
  }
  // Fewer than 32 samples at shift 5 halve the divisor down to zero; the largest level stands in
  // for the division.
  if (divisor == 0) return 0x7FFFFFFF;
  return static_cast<int32_t>(std::min<int64_t>(energy / divisor, INT32_MAX));
}

// Reflection coefficients k[0..order-1] of the windowed block; false when the filter would be
// unstable.
bool ReflectionCoefficients(int16_t* block, int samples, int order, int16_t* k) {
  int16_t window[kCngMaxSamples];
  const int half = samples / 2;
  TessaroSpl_GetHanningWindow(window, half);
  for (int i = 0; i < half; ++i) window[samples - 1 - i] = window[i];
  if (samples % 2 != 0) window[half] = 16384;  // the middle of an odd block: the window's top
  // The window is Q14 (16384 is one), hence the shift by 14. The block is overwritten, so its
  // energy has to be measured beforehand.
  TessaroSpl_ElementwiseVectorMult(block, block, window, samples, 14);

  int32_t r[kCngMaxOrder + 1];
  int scale = 0;
  if (TessaroSpl_AutoCorrelation(block, samples, order, r, &scale) < 0) return false;
  // The recursion divides by lag 0, which therefore must not be zero.
  if (r[0] == 0) r[0] = 32767;
  for (int lag = 0; lag < order; ++lag) {
    // Scaling the magnitude and restoring the sign rounds both signs towards zero; the product
    // needs 64 bits.
    const int64_t product = (static_cast<int64_t>(std::abs(r[lag])) * kLagWindow[lag]) >> 15;
    r[lag] = static_cast<int32_t>(r[lag] < 0 ? -product : product);
  }
  int16_t a[kCngMaxOrder + 1];
  return TessaroSpl_LevinsonDurbin(r, a, k, order) == 1;
}

// Finds the first table entry below the energy: 1000 lies between entry 60 (1081) and entry 61
// (859) and gives 61. Energy 2 gives 89, the first entry equal to 1; energy 1 exceeds no entry and
// gives 94.
int LevelIndex(int32_t energy) {
  for (int i = 1; i <= kLastLevelSearched; ++i) {
    if (energy - kLevelTable[i] > 0) return i;
  }
  return kQuietestLevel;
}

// Q15 reflection coefficients to Q12 prediction coefficients a[0..order] (the step-up recursion).
void PredictionCoefficients(const int16_t* k, int order, int16_t* a) {
  a[0] = 4096;
  a[1] = static_cast<int16_t>((k[0] + 4) >> 3);
  // Each step reads a[] from both ends, so the new set is built apart and copied back afterwards.
  // Two coefficients of 16384 (0.5) give a = 4096, 2048 and then 4096, 3072, 2048, that is 1,
  // 0.75, 0.5 in Q12.
  int16_t next[kCngMaxOrder + 1];
  for (int m = 1; m < order; ++m) {
    next[m + 1] = static_cast<int16_t>((k[m] + 4) >> 3);
    for (int i = 0; i < m; ++i) {
      next[i + 1] = static_cast<int16_t>(a[i + 1] + Truncated16((a[m - i] * k[m] + 16384) >> 15));
    }
    next[0] = 4096;
    std::memcpy(a, next, (m + 2) * sizeof(int16_t));
  }
}

}  // namespace

int16_t TessaroCng_CreateEnc(TessaroCngEncInst** handle) {
  *handle = new (std::nothrow) TessaroCngEncInst{};
  return *handle != nullptr ? 0 : -1;
}

int16_t TessaroCng_CreateDec(TessaroCngDecInst** handle) {
  *handle = new (std::nothrow) TessaroCngDecInst{};
  return *handle != nullptr ? 0 : -1;
}

int16_t TessaroCng_FreeEnc(TessaroCngEncInst* instance) {
  delete instance;
  return 0;
}

int16_t TessaroCng_FreeDec(TessaroCngDecInst* instance) {
  delete instance;
  return 0;
}

int16_t TessaroCng_InitEnc(TessaroCngEncInst* instance, int16_t sampleRateHz, int16_t sidIntervalMs,
                           int16_t quality) {
  *instance = TessaroCngEncInst{};
  // The instance is already cleared here, so a failed call leaves `initialised` at 0 and Encode
  // refuses to run, even if an earlier InitEnc had succeeded.
  if (quality > kCngMaxOrder || quality < 1) {
    instance->errorCode = kCngErrorQuality;
    return -1;
  }
  if (sampleRateHz <= 0) {
    instance->errorCode = kCngErrorSampleRate;
    return -1;
  }
  instance->sampleRate = sampleRateHz;
  instance->sidInterval = sidIntervalMs;
  instance->order = quality;
  instance->initialised = 1;
  return 0;
}

int16_t TessaroCng_Encode(TessaroCngEncInst* instance, const int16_t* speech, int16_t samples,
                          uint8_t* sid, int16_t* bytesOut, int16_t forceSid) {
  if (instance->initialised == 0) {
    instance->errorCode = kCngErrorEncoderNotInitialised;
    return -1;
  }
  if (samples > kCngMaxSamples || samples < 0) {
    instance->errorCode = kCngErrorTooManySamples;
    return -1;
  }
  *bytesOut = 0;
  if (samples == 0) return 0;
  const int order = instance->order;
  int16_t block[kCngMaxSamples];
  // ReflectionCoefficients windows its input in place, so it works on a copy of the caller's
  // samples.
  std::memcpy(block, speech, samples * sizeof(int16_t));

  const int32_t energy = EnergyPerSample(block, samples);
  int16_t k[kCngMaxOrder] = {};
  // Near-silent blocks skip the analysis and keep zero coefficients, a flat spectrum. The early
  // return precedes every update, msSinceSid included, so a frame that was due goes out with the
  // next stable block.
  if (energy > 1 && !ReflectionCoefficients(block, samples, order, k)) return 0;

  // A forced frame describes this block alone; otherwise the block is blended into the history,
  // which starts from zero after InitEnc.
  if (forceSid != 0) {
    std::memcpy(instance->reflectionCoefficients, k, order * sizeof(int16_t));
    instance->energy = energy;
  } else {
    for (int i = 0; i < order; ++i) {
      int16_t& stored = instance->reflectionCoefficients[i];
      stored = static_cast<int16_t>(Truncated16((stored * kWeight06) >> 15) +
                                    Truncated16((k[i] * kWeight04) >> 15));
    }
    // Three quarters old, one quarter new, shifted before adding so the sum stays within 32 bits:
    // 1000 and 2000 give 500 + 500 + 250 = 1250.
    instance->energy = (instance->energy >> 1) + (energy >> 2) + (instance->energy >> 2);
  }
  // The shifts above turn an energy of 1 into 0; the floor keeps silence at 1, which LevelIndex
  // maps to 94.
  if (instance->energy < 1) instance->energy = 1;

  const int16_t blockMs = static_cast<int16_t>(1000 * samples / instance->sampleRate);
  // The current block is not yet counted: with a 100 ms interval and 10 ms blocks, the eleventh
  // block after InitEnc is the first to send.
  if (instance->msSinceSid > instance->sidInterval - 1 || forceSid != 0) {
    sid[0] = static_cast<uint8_t>(LevelIndex(instance->energy));
    for (int i = 0; i < order; ++i) {
      const int step = (instance->reflectionCoefficients[i] + 128) >> 8;  // -128..128
      // Order 12 stores the step as a signed byte, lower orders offset it by 127. A coefficient of
      // 8192 has step 32 and is sent as 32 or 159; UpdateSid turns either back into 8192.
      sid[i + 1] = order == kCngMaxOrder
                       ? static_cast<uint8_t>(static_cast<int8_t>(std::min(step, 127)))
                       : static_cast<uint8_t>(std::clamp(127 + step, 0, 255));
    }
    instance->msSinceSid = blockMs;
    *bytesOut = static_cast<int16_t>(order + 1);
    return *bytesOut;
  }
  instance->msSinceSid = static_cast<int16_t>(instance->msSinceSid + blockMs);
  return 0;
}

int16_t TessaroCng_InitDec(TessaroCngDecInst* instance) {
  *instance = TessaroCngDecInst{};
  instance->seed = kDecoderSeed;
  instance->order = kDecoderStartOrder;
  instance->initialised = 1;
  return 0;
}

int16_t TessaroCng_UpdateSid(TessaroCngDecInst* instance, const uint8_t* sid, int16_t bytes) {
  if (instance->initialised == 0) {
    instance->errorCode = kCngErrorDecoderNotInitialised;
    return -1;
  }
  if (bytes <= 0) {
    instance->errorCode = kCngErrorEmptySid;
    return -1;
  }
  const int length = std::min<int>(bytes, kOrder12Bytes);
  // The order follows from the length alone; a lone level byte means order 0 and flat noise.
  instance->order = static_cast<int16_t>(length - 1);
  const int level = std::min<int>(sid[0], kLevels - 1);
  const int32_t half = kLevelTable[level] >> 1;
  // Five eighths of the table value: level 45 (34188) gives 17094 + 4273 = 21367. Entries of 1
  // halve to 0, so levels from 89 up mean silence.
  instance->targetEnergy = half + (half >> 2);
  for (int i = 0; i < kCngMaxOrder; ++i) {
    int16_t k = 0;
    if (instance->order == kCngMaxOrder) {
      k = static_cast<int16_t>(static_cast<uint16_t>(sid[i + 1]) << 8);
    } else if (i < instance->order) {
      k = static_cast<int16_t>((sid[i + 1] - 127) * 256);
    }
    // Entries past the order are set to zero, so a short frame leaves nothing behind from a longer
    // one.
    instance->targetReflection[i] = k;
  }
  return 0;
}

int16_t TessaroCng_Generate(TessaroCngDecInst* instance, int16_t* out, int16_t samples,
                            int16_t newPeriod) {
  if (samples > kCngMaxSamples || samples < 0) {
    instance->errorCode = kCngErrorTooManySamples;
    return -1;
  }
  const int16_t usedWeight = newPeriod != 0 ? kWeight06 : kWeight08;
  const int16_t targetWeight = newPeriod != 0 ? kWeight04 : kWeight02;
  // The gap halves on each call whatever the block length or newPeriod: a target of 1000 is
  // approached from 0 as 500, 750, 875.
  instance->usedEnergy = (instance->usedEnergy >> 1) + (instance->targetEnergy >> 1);
  for (int i = 0; i < kCngMaxOrder; ++i) {
    int16_t& used = instance->usedReflection[i];
    used = static_cast<int16_t>(Truncated16((used * usedWeight) >> 15) +
                                Truncated16((instance->targetReflection[i] * targetWeight) >> 15));
  }
  int16_t a[kCngMaxOrder + 1];
  PredictionCoefficients(instance->usedReflection, kCngMaxOrder, a);

  int16_t gain = 8192;  // Q13: the power the all-pole filter's prediction error keeps
  // Each stage multiplies by 1 - k²: a coefficient of 16384 takes 8192 to 6143, about 0.75. The
  // filter raises the power by the inverse, so the excitation is lowered to match.
  for (int i = 0; i < kCngMaxOrder; ++i) {
    const int16_t u = instance->usedReflection[i];
    gain = Truncated16((gain * (32767 - ((u * u) >> 15))) >> 15);
  }
  int16_t scale = Truncated16(TessaroSpl_Sqrt(gain) << 6);
  scale = Truncated16((scale * 3) >> 1);  // 1.5 standing for the square root of 2
  // Loud levels exceed 16 bits here, so the product is saturated; wrapping would flip its sign.
  instance->usedScale =
      Saturated16((static_cast<int64_t>(scale) * TessaroSpl_Sqrt(instance->usedEnergy)) >> 12);

  int16_t excitation[kCngMaxSamples];
  TessaroSpl_RandN(excitation, samples, &instance->seed);
  for (int i = 0; i < samples; ++i) excitation[i] = static_cast<int16_t>(excitation[i] >> 1);
  TessaroSpl_ScaleVector(excitation, excitation, instance->usedScale, samples, 13);
  TessaroSpl_FilterAR(a, kCngMaxOrder + 1, excitation, samples, instance->filterState,
                      instance->filterStateLow, kCngMaxOrder, out);
  return 0;
}

// Holds the latest failure: a successful Encode does not reset it, InitEnc does.
int16_t TessaroCng_GetErrorCodeEnc(const TessaroCngEncInst* instance) {
  return instance->errorCode;
}

int16_t TessaroCng_GetErrorCodeDec(const TessaroCngDecInst* instance) {
  return instance->errorCode;
}

}  // namespace tessaromedia
