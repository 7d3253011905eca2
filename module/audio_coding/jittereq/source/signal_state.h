#pragma once

#include <cstdint>

#include "module/audio_coding/jittereq/source/JitterEqCodecDef.h"
#include "module/audio_coding/jittereq/source/jittereq_defines.h"

namespace tessaromedia {

struct JitterEqInstance;
struct JitterEqMasterSlaveInfo;

constexpr int kExpandMaxLag8k = 120;
constexpr int kExpandVectorLength = (kExpandMaxLag8k + 6) * kJitterEqMaxFsMult;
constexpr int kArOrder = 6;
constexpr int kBgnOrder = 8;

// Concealment state: the analysis of the first expansion of an episode, reused by the rest.
struct JitterEqExpandState {
  int16_t overlapLength;
  int16_t consecutiveExpands;      // wraps to 200
  int16_t arFilter[kArOrder + 1];  // Q12
  int16_t arState[kArOrder];
  int16_t arGain;
  int16_t arGainShift;
  int16_t voiceMixFactor;         // Q14 target
  int16_t currentVoiceMixFactor;  // Q14
  int16_t expandVector0[kExpandVectorLength];
  int16_t expandVector1[kExpandVectorLength];
  int16_t lags[3];
  int16_t maxLag;
  int16_t lagsDirection;
  int16_t lagsPosition;
  int16_t expandMuteFactor;  // Q14
  int16_t stopMuting;
  int16_t onset;
  int16_t muteSlope;  // Q20 per sample
};

// The background-noise estimate: an all-pole model and level of the played signal's quiet parts.
struct JitterEqBgnState {
  int32_t energy;
  int32_t maxEnergy;
  int32_t minEnergy;
  int32_t minEnergyFraction;  // 16 fractional bits
  int16_t filterState[kBgnOrder];
  int16_t filter[kBgnOrder + 1];  // Q12
  int16_t muteFactor;             // Q14
  int16_t scale;
  int16_t scaleShift;
  int16_t initialised;
};

using JitterEqVadInitFunction = int16_t (*)(void* vad);
using JitterEqVadSetModeFunction = int16_t (*)(void* vad, int mode);
// 1 speech, 0 no speech, negative on an error.
using JitterEqVadProcessFunction = int16_t (*)(void* vad, int16_t rate, const int16_t* samples,
                                               int16_t length);

struct JitterEqVadHook {
  void* instance;
  JitterEqVadInitFunction init;
  JitterEqVadSetModeFunction setMode;
  JitterEqVadProcessFunction process;
  int16_t enabled;
  int32_t mode;
  int16_t active;
  int16_t offCounter;  // blocks since comfort noise switched the detector off
};

// The signal half of an instance: speech history, decoding, concealment, time stretching,
// comfort noise and tones.
struct JitterEqSignalState {
  JitterEqInstance* instance;  // link back, checked around every decode
  int16_t blockMs;
  int16_t blockSamples;
  int16_t overlap;  // samples at the history's end kept for cross-fades
  int16_t fsMult;
  uint16_t rate;
  int16_t history[kMaxHistorySamples];
  int16_t endIndex;
  int32_t currentPosition;  // next sample to play
  uint32_t decodedUpTo;
  uint32_t speechTimestamp;
  int16_t lastFrameLength;
  int16_t mode;
  int16_t lastSpeechType;
  int16_t normalMuteFactor;  // Q14
  int16_t randomIncrement;
  int32_t randomSeed;
  JitterEqCodecDef codec;
  void* cngDecoder;
  int16_t toneRestart;
  int16_t toneEvent;  // the last announced tone
  int16_t toneVolume;
  int16_t toneOscillators[4];  // previous and current of the low and the high tone
  int32_t toneMark;            // history index up to which the history holds tone samples
  JitterEqVadHook vad;
  JitterEqExpandState expand;
  JitterEqBgnState bgn;
  int32_t bgnMode;
  int32_t statExpanded;
  int32_t statPreemptive;
  int32_t statAccelerated;
  JitterEqMasterSlaveInfo* msInfo;
};

}  // namespace tessaromedia
