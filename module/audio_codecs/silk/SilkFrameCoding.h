#pragma once

#include <cstdint>

#include "module/audio_codecs/silk/SilkRangeCoder.h"
#include "module/audio_codecs/silk/SilkTables.h"

// The format of one 20 ms SILK frame inside a packet: which symbols are range coded, in which
// order and with which table, and how a decoder turns them back into synthesis parameters. The
// writer (main and redundant streams of the encoder) and the reader (the frame decoder) are
// mirror images. Symbol order: internal rate (first frame of a packet only), type and offset,
// gains, NLSF stages, NLSF interpolation, then for voiced frames lag, contour, periodicity, four
// LTP indices and LTP scale, then seed, rate level, pulse sums, shell-coded magnitudes, low
// bits, signs, the VAD flag and, written by the frame encoder, the frame termination.
// Signal type 0 is voiced, 1 unvoiced.
namespace tessaromedia {

struct SilkDecoderState;

// What the encoder quantised for one frame.
struct SilkFrameIndices {
  int32_t lagIndex = 0;
  int32_t contourIndex = 0;
  int32_t periodicityIndex = 0;  // 0..2
  int32_t ltpIndex[kSilkSubframes] = {};
  int32_t nlsfIndices[kSilkMaxNlsfStages] = {};
  int32_t nlsfInterpolation = 4;  // Q2; 4 = none
  int32_t gainIndices[kSilkSubframes] = {};
  int32_t seed = 0;           // 0..3
  int32_t ltpScaleIndex = 0;  // 0..2
  int32_t rateLevel = 0;      // 0..8, chosen by the writer
  int32_t offsetType = 0;
  int32_t signalType = 0;
};

// What the reader delivers: the synthesis parameters and the indices they came from.
struct SilkDecoderFrameParams {
  int32_t pitchLags[kSilkSubframes] = {};
  int32_t gainsQ16[kSilkSubframes] = {};
  int32_t seed = 0;
  int16_t lpcQ12[2][kSilkMaxOrder] = {};  // set 0 for the first half of the frame, 1 the second
  int16_t ltpTapsQ14[kSilkSubframes * kSilkLtpTaps] = {};
  int32_t ltpScaleQ14 = 0;
  int32_t periodicityIndex = 0;
  int32_t rateLevel = 0;
  int32_t offsetType = 0;
  int32_t signalType = 0;
  int32_t nlsfInterpolation = 4;
  SilkFrameIndices indices;
};

// The encoder state the writer reads and updates.
struct SilkFrameWriterState {
  int32_t rateKhz = 16;
  const SilkNlsfCodebook* nlsfCodebooks[2] = {};  // voiced, unvoiced
  int32_t previousTypeOffset = 0;
  int32_t framesInPacket = 0;  // 0 for the packet's first frame
  int32_t vadFlag = 0;
};

constexpr int32_t kSilkMaxPulseEscapes = 7;  // the most a block of 8-bit pulses needs

// Writes symbols 1 to 18 (all but the frame termination); stores the rate level it chose in
// indices->rateLevel. pulses: one per sample of the frame.
void SilkWriteFrame(SilkFrameWriterState* state, SilkFrameIndices* indices,
                    SilkRangeCoderState* encoder, const int8_t* pulses);
// The parameter symbols alone (1 to 12: rate to seed).
void SilkWriteFrameParameters(SilkFrameWriterState* state, const SilkFrameIndices& indices,
                              SilkRangeCoderState* encoder);
// Rate level, pulse sums, shell-coded magnitudes, low bits and signs; returns the rate level.
int32_t SilkWritePulses(SilkRangeCoderState* encoder, int32_t signalType, int32_t offsetType,
                        const int8_t* pulses, int frameLength);
// Adds neighbouring pairs of `values` into `count` sums; 1 as soon as a sum exceeds `limit`.
int SilkCombinePulseSums(int32_t* sums, const int32_t* values, int32_t limit, int count);
void SilkWriteSigns(SilkRangeCoderState* encoder, const int8_t* pulses, int length,
                    int32_t signalType, int32_t offsetType, int32_t rateLevel);

// Reads symbols 1 to 19 of the frame at the decoder's packet position and rebuilds the
// parameters; errors stay in the range decoder's error field (the frame decoder conceals).
// fullDecoding is always 1.
void SilkReadFrame(SilkDecoderState* decoder, SilkDecoderFrameParams* params, int32_t* pulses,
                   int fullDecoding);
void SilkReadPulses(SilkRangeCoderState* decoder, SilkDecoderFrameParams* params, int32_t* pulses,
                    int frameLength);
void SilkReadSigns(SilkRangeCoderState* decoder, int32_t* pulses, int length, int32_t signalType,
                   int32_t offsetType, int32_t rateLevel);

void SilkPitchLagsFromIndices(int32_t lagIndex, int32_t contourIndex, int32_t* lags,
                              int32_t rateKhz);
// The rate index coded in a packet's first frame: 8, 12 and 16 kHz are 0..2, any other rate 3.
int32_t SilkRateIndex(int32_t rateKhz);

}  // namespace tessaromedia
