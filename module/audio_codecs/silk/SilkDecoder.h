#pragma once

#include <cstdint>

#include "module/audio_codecs/silk/SilkConceal.h"
#include "module/audio_codecs/silk/SilkFrameCoding.h"
#include "module/audio_codecs/silk/SilkRangeCoder.h"
#include "module/audio_codecs/silk/SilkResampler.h"
#include "module/audio_codecs/silk/SilkTables.h"

// The SILK frame decoder: turns one 20 ms frame of a packet into speech at the internal rate. It
// reads the frame, rebuilds the excitation, runs the long-term (pitch) and short-term (LPC)
// synthesis with the subframe gains, conceals lost or corrupt frames, adds comfort noise while
// frames are concealed and high-pass filters the result. All state lives in the caller-owned
// SilkDecoderState; no allocation, no locks. One thread per state.
namespace tessaromedia {

// Frame-level codes.
constexpr int32_t kSilkDecodeOk = 0;
constexpr int32_t kSilkErrPayloadTooLarge = -11;  // a concealed frame is delivered
constexpr int32_t kSilkErrPayloadCorrupt = -12;   // a concealed frame is delivered, packet ends

constexpr int kSilkMaxFramesPerPacket = 5;

struct SilkComfortNoiseState {
  int32_t excitationQ10[kSilkMaxFrameLength];
  int32_t smoothedNlsfQ15[kSilkMaxOrder];
  int32_t synthesisMemory[kSilkMaxOrder];
  int32_t smoothedGainQ16;
  int32_t seed;
  int32_t rateKhz;
};

struct SilkDecoderState {
  SilkRangeCoderState rangeDecoder;
  int32_t previousInverseGainQ16;
  int32_t ltpHistoryQ16[2 * kSilkMaxFrameLength];
  int32_t lpcHistoryQ14[kSilkMaxOrder + kSilkMaxSubframeLength];
  int32_t excitationQ10[kSilkMaxFrameLength];
  int32_t residualQ10[kSilkMaxFrameLength];  // excitation plus long-term prediction
  // 0..L-1 the previous frame's output (after concealment, before junction smoothing, comfort
  // noise and high-pass); L..2L-1 the frame being synthesised.
  alignas(4) int16_t outputHistory[2 * kSilkMaxFrameLength];
  int32_t previousPitchLag;
  int32_t previousGainIndex;
  int32_t previousTypeOffset;
  int32_t highPassMemory[2];
  const int16_t* highPassB;
  const int16_t* highPassA;
  int32_t rateKhz;
  int32_t previousOutputRateHz;
  int32_t frameLength;
  int32_t subframeLength;
  int32_t lpcOrder;
  int32_t previousNlsfQ15[kSilkMaxOrder];
  int32_t firstFrameAfterReset;
  int32_t bytesLeft;
  int32_t framesDecoded;  // frames of the current packet decoded so far
  int32_t framesInLastPacket;
  int32_t moreFrames;
  int32_t frameTermination;
  SilkResamplerState outputResampler;
  const SilkNlsfCodebook* nlsfCodebooks[2];  // voiced, unvoiced
  int32_t vadFlag;
  int32_t packetsWithoutRedundancy;
  int32_t fecOffset;
  SilkComfortNoiseState comfortNoise;
  int32_t lossCount;  // frames concealed in a row
  int32_t previousSignalType;
  SilkConcealState conceal;
};

// Clears the state and leaves it at 24 kHz with empty histories.
void SilkResetDecoder(SilkDecoderState* state);

// Decodes (lost = 0) or conceals (lost = 1) one frame into `out` at the internal rate. A frame
// with no frame of its packet decoded yet (framesDecoded 0) loads the payload; later frames of
// the packet continue inside it. *bytesUsed is the payload consumed so far (0 for a concealed
// lost frame). Returns 0, or kSilkErrPayloadTooLarge / kSilkErrPayloadCorrupt with a concealed
// frame written and the packet ended (bytesLeft 0).
int32_t SilkDecodeFrame(SilkDecoderState* state, int16_t* out, int32_t* sampleCount,
                        const uint8_t* payload, int32_t bytes, int lost, int32_t* bytesUsed);
// Switches the internal rate and resets what depends on it (nothing when it is the same).
void SilkSetDecoderRate(SilkDecoderState* state, int32_t rateKhz);
// Excitation, long- and short-term synthesis and gains of a good frame.
void SilkDecodeCore(SilkDecoderState* state, SilkDecoderFrameParams* params, int16_t* out,
                    const int32_t* pulses);
// All-pole synthesis of one subframe: Q10 out from the Q10 residual; the Q14 history holds 16
// values before room for the subframe.
void SilkShortTermSynthesis(int32_t* outQ10, const int32_t* residualQ10, int32_t* historyQ14,
                            const int16_t* aQ12, int order, int length);

// Comfort noise: updates the noise model on good silent frames and adds noise while frames are
// concealed.
void SilkComfortNoise(SilkDecoderState* state, const SilkDecoderFrameParams& params,
                      int16_t* samples, int length);
void SilkComfortNoiseReset(SilkDecoderState* state);
void SilkComfortNoiseExcitation(int16_t* out, const int32_t* bufferQ10, int32_t gainQ16, int length,
                                int32_t* seed);

}  // namespace tessaromedia
