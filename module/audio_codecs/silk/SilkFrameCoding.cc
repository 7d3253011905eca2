/*
 * Range-codes the parameters and pulses of a frame, and decodes them back into gains, LPC sets,
 * pitch lags and taps. Tables are picked by symbols coded earlier, so writer and reader must
 * change together, symbol by symbol. A packet's first frame is coded without reference to the
 * frame before it, while later ones use the previous type and gain deltas. The frame counters that
 * decide this are only read here, so the caller must advance them. Read errors collect in the
 * range decoder's error field.
 */
#include "module/audio_codecs/silk/SilkFrameCoding.h"

#include <algorithm>
#include <cstdlib>

#include "module/audio_codecs/silk/SilkDecoder.h"
#include "module/audio_codecs/silk/SilkGainQuantiser.h"
#include "module/audio_codecs/silk/SilkLinearPrediction.h"
#include "module/audio_codecs/silk/SilkNlsf.h"

namespace tessaromedia {
namespace {

// The position in this table is the rate index sent in the packet, so the order is part of the
// format.
constexpr int32_t kRatesKhz[kSilkRates] = {8, 12, 16, 24};
constexpr int32_t kBlock = kSilkShellBlock;
// Bounds the per-block arrays below. The block count is frameLength / kBlock, so a frame length
// must be a multiple of the block: 240 samples at 12 kHz make 15 blocks of 16.
constexpr int32_t kMaxBlocks = kSilkMaxFrameLength / kBlock;
constexpr int32_t kChirpAfterLossQ16 = 63570;  // 0.97

int32_t RateSlot(int32_t rateKhz) {
  const int32_t index = SilkRateIndex(rateKhz);
  return index;
}

// 8 kHz has contour tables of its own. This choice, ContourStart and SilkPitchLagsFromIndices must
// agree on the rate, or an index would be looked up in the wrong table.
const uint16_t* ContourCdf(int32_t rateKhz) {
  return rateKhz == 8 ? kSilkContourCdf8 : kSilkContourCdf;
}

int ContourStart(int32_t rateKhz) { return rateKhz == 8 ? kSilkContourStart8 : kSilkContourStart; }

// The table holds nine rate levels for each type and offset pair. Signal type 1, offset type 0 and
// rate level 4 give entry 9 * 2 + 4 = 22. The entry is a single split point, from which the
// callers build a two-symbol table.
const uint16_t* SignCdfEntry(int32_t signalType, int32_t offsetType, int32_t rateLevel) {
  return &kSilkSignCdf[9 * (2 * signalType + offsetType) + rateLevel];
}

// The subframes whose long-term synthesis re-whitens the output history, and where that starts:
// subframe 0, and subframe 2 when the frame does not interpolate its LPC.
bool LagsFitHistory(const SilkDecoderState& decoder, const SilkDecoderFrameParams& params) {
  const int32_t length = decoder.frameLength;
  const int32_t order = decoder.lpcOrder;
  for (int k = 0; k < kSilkSubframes; k += 2) {
    // An interpolated frame has only subframe 0 to check.
    if (k == 2 && params.nlsfInterpolation < 4) break;
    // The earliest history sample needed, which must not lie before the buffer. With a frame of
    // 320, order 16 and lag 288, subframe 0 starts at 320 - 288 - 16 - 2 = 14, which fits; a lag
    // of 303 would give -1 and is refused.
    const int32_t start = length - params.pitchLags[k] - order - 2 + k * decoder.subframeLength;
    if (start < 0) return false;
  }
  return true;
}

void ReadLtp(SilkRangeCoderState* rc, SilkDecoderFrameParams* params) {
  SilkFrameIndices& indices = params->indices;
  // Read first because it selects both the probability table and the codebook for all the LTP
  // indices that follow.
  SilkRangeDecode(rc, &indices.periodicityIndex, kSilkPeriodicityCdf, kSilkPeriodicityStart);
  const int32_t codebook = indices.periodicityIndex;
  params->periodicityIndex = codebook;
  for (int k = 0; k < kSilkSubframes; ++k) {
    SilkRangeDecode(rc, &indices.ltpIndex[k], kSilkLtpGainCdf[codebook],
                    kSilkLtpGainStart[codebook]);
    // Codebook rows are stored end to end, so with five taps index 3 starts at element 15.
    const int16_t* row = kSilkLtpCodebook[codebook] + indices.ltpIndex[k] * kSilkLtpTaps;
    std::copy(row, row + kSilkLtpTaps, params->ltpTapsQ14 + k * kSilkLtpTaps);
  }
  SilkRangeDecode(rc, &indices.ltpScaleIndex, kSilkLtpScaleCdf, kSilkLtpScaleStart);
  params->ltpScaleQ14 = kSilkLtpScaleQ14[indices.ltpScaleIndex];
}

// NLSF decoding, interpolation and conversion into the two LPC sets.
void ReadLpc(SilkDecoderState* decoder, SilkDecoderFrameParams* params) {
  SilkRangeCoderState* rc = &decoder->rangeDecoder;
  SilkFrameIndices& indices = params->indices;
  const int d = decoder->lpcOrder;
  // The signal type picks the codebook, so it must have been decoded before this call.
  const SilkNlsfCodebook& codebook = *decoder->nlsfCodebooks[params->signalType];
  // The stages share one cdf array. Each has its own start in it and its own index from which the
  // decoder begins its search.
  for (int s = 0; s < codebook.stages; ++s) {
    SilkRangeDecode(rc, &indices.nlsfIndices[s], codebook.cdf + codebook.stageStart[s],
                    codebook.middleIndex[s]);
  }
  int32_t nlsf[kSilkMaxOrder];
  SilkNlsfDecode(nlsf, codebook, indices.nlsfIndices, d);
  SilkRangeDecode(rc, &indices.nlsfInterpolation, kSilkNlsfInterpolationCdf,
                  kSilkNlsfInterpolationStart);
  // Right after a reset there is no earlier NLSF vector to interpolate from. The symbol is still
  // read, to keep the stream in step, and stays in indices, but the frame is treated as not
  // interpolated.
  params->nlsfInterpolation = decoder->firstFrameAfterReset ? 4 : indices.nlsfInterpolation;
  SilkNlsfToLpcStable(params->lpcQ12[1], nlsf, d);
  if (params->nlsfInterpolation < 4) {
    int32_t interpolated[kSilkMaxOrder];
    for (int i = 0; i < d; ++i) {
      // The factor counts quarters of the way from the old vector to the new one. With factor 1,
      // old 1000 and new 2000 the result is 1000 + (1000 >> 2) = 1250; factor 0 keeps the old
      // value.
      interpolated[i] =
          decoder->previousNlsfQ15[i] +
          ((params->nlsfInterpolation * (nlsf[i] - decoder->previousNlsfQ15[i])) >> 2);
    }
    SilkNlsfToLpcStable(params->lpcQ12[0], interpolated, d);
  } else {
    std::copy(params->lpcQ12[1], params->lpcQ12[1] + d, params->lpcQ12[0]);
  }
  // Stored only after the interpolation above has used the old vector. What is kept is the decoded
  // vector, not the interpolated one, since the next frame interpolates from it.
  std::copy(nlsf, nlsf + d, decoder->previousNlsfQ15);
  // After lost frames both sets are damped by the 0.97 chirp. This changes only the coefficients
  // of this frame; the NLSF history saved above stays unchirped, in step with the encoder.
  if (decoder->lossCount != 0) {
    SilkChirp16(params->lpcQ12[0], d, kChirpAfterLossQ16);
    SilkChirp16(params->lpcQ12[1], d, kChirpAfterLossQ16);
  }
}

}  // namespace

int32_t SilkRateIndex(int32_t rateKhz) {
  // The last entry is not compared because it is also the fallback, so the result can index a
  // table of kSilkRates entries whatever the rate.
  for (int32_t i = 0; i < kSilkRates - 1; ++i) {
    if (kRatesKhz[i] == rateKhz) return i;
  }
  return kSilkRates - 1;
}

void SilkPitchLagsFromIndices(int32_t lagIndex, int32_t contourIndex, int32_t* lags,
                              int32_t rateKhz) {
  // The shortest base lag is 2 ms, or 2 * rateKhz samples. At 16 kHz lag index 100 gives 32 + 100
  // = 132, and the contour then adds a small offset for each subframe.
  const int32_t base = 2 * rateKhz + lagIndex;
  for (int k = 0; k < kSilkSubframes; ++k) {
    lags[k] =
        base + (rateKhz == 8 ? kSilkContour8[k][contourIndex] : kSilkContour[k][contourIndex]);
  }
}

// After a return of 1 the remaining sums are not written, so callers may use the sums only when
// the result is 0. A sum equal to the limit still passes.
int SilkCombinePulseSums(int32_t* sums, const int32_t* values, int32_t limit, int count) {
  for (int i = 0; i < count; ++i) {
    sums[i] = values[2 * i] + values[2 * i + 1];
    if (sums[i] > limit) return 1;
  }
  return 0;
}

void SilkWriteSigns(SilkRangeCoderState* encoder, const int8_t* pulses, int length,
                    int32_t signalType, int32_t offsetType, int32_t rateLevel) {
  // A table with two symbols: 0 for negative and 1 for positive, split at the looked-up
  // probability.
  const uint16_t cdf[3] = {0, *SignCdfEntry(signalType, offsetType, rateLevel), 65535};
  for (int i = 0; i < length; ++i) {
    // Zeros have no sign and send nothing. The reader skips the same positions because it already
    // knows the magnitudes.
    if (pulses[i] != 0) SilkRangeEncode(encoder, pulses[i] > 0 ? 1 : 0, cdf);
  }
}

// Expects non-negative magnitudes in pulses, with the low bits already merged in, and puts the
// signs on in place.
void SilkReadSigns(SilkRangeCoderState* decoder, int32_t* pulses, int length, int32_t signalType,
                   int32_t offsetType, int32_t rateLevel) {
  const uint16_t cdf[3] = {0, *SignCdfEntry(signalType, offsetType, rateLevel), 65535};
  for (int i = 0; i < length; ++i) {
    if (pulses[i] == 0) continue;
    int32_t symbol;
    SilkRangeDecode(decoder, &symbol, cdf, kSilkSignStart);
    // Maps symbol 0 to -1 and symbol 1 to +1.
    pulses[i] *= 2 * symbol - 1;
  }
}

// Works in passes over the whole frame: scale each block until its sums fit the shell coder,
// choose the cheapest rate level, then write sums, magnitudes, low bits and signs. The reader
// makes the same passes, so their order is fixed.
int32_t SilkWritePulses(SilkRangeCoderState* encoder, int32_t signalType, int32_t offsetType,
                        const int8_t* pulses, int frameLength) {
  const int blocks = frameLength / kBlock;
  int32_t magnitude[kSilkMaxFrameLength];
  int32_t sums[kMaxBlocks];
  int32_t shifts[kMaxBlocks];
  // Widened before taking the absolute value, so that -128 becomes 128, which an int8_t cannot
  // hold.
  for (int i = 0; i < frameLength; ++i) magnitude[i] = std::abs(static_cast<int32_t>(pulses[i]));
  for (int b = 0; b < blocks; ++b) {
    int32_t* m = magnitude + b * kBlock;
    shifts[b] = 0;
    for (;;) {
      int32_t pairs[8], quads[4], halves[2], total[1];
      // The checks stop at the first level that exceeds its limit, so total is valid only when
      // none did.
      const int exceeded = SilkCombinePulseSums(pairs, m, kSilkShellLimit[0], 8) ||
                           SilkCombinePulseSums(quads, pairs, kSilkShellLimit[1], 4) ||
                           SilkCombinePulseSums(halves, quads, kSilkShellLimit[2], 2) ||
                           SilkCombinePulseSums(total, halves, kSilkShellLimit[3], 1);
      if (!exceeded) {
        sums[b] = total[0];
        break;
      }
      // The whole block is halved together and the dropped bits are sent later. A block full of
      // -128 comes down to 1 per sample, a sum of 16, after seven halvings.
      for (int i = 0; i < kBlock; ++i) m[i] >>= 1;
      ++shifts[b];
    }
  }
  // Tries each rate level against the estimated cost in Q6, where 64 is one bit, and keeps the
  // cheapest.
  int32_t level = 0;
  int32_t fewestBits = INT32_MAX;
  for (int32_t k = 0; k < kSilkRateLevels; ++k) {
    int32_t bits = kSilkRateLevelBitsQ6[signalType][k];
    for (int b = 0; b < blocks; ++b) {
      // Only a block's first sum symbol depends on the level. An escaped block is charged for the
      // escape alone, since what follows it uses one fixed table and costs the same at every
      // level.
      bits += kSilkPulseSumBitsQ6[k][shifts[b] > 0 ? kSilkPulseEscape : sums[b]];
    }
    // On a tie the lower level wins.
    if (bits < fewestBits) {
      fewestBits = bits;
      level = k;
    }
  }
  SilkRangeEncode(encoder, level, kSilkRateLevelCdf[signalType]);
  for (int b = 0; b < blocks; ++b) {
    if (shifts[b] == 0) {
      SilkRangeEncode(encoder, sums[b], kSilkPulseSumCdf[level]);
      continue;
    }
    SilkRangeEncode(encoder, kSilkPulseEscape, kSilkPulseSumCdf[level]);
    // One escape per halving: the first uses the chosen level's table, the others and the final
    // sum use the extra table after the last level. Three shifts give three escapes and then the
    // sum.
    for (int n = 1; n < shifts[b]; ++n) {
      SilkRangeEncode(encoder, kSilkPulseEscape, kSilkPulseSumCdf[kSilkRateLevels]);
    }
    SilkRangeEncode(encoder, sums[b], kSilkPulseSumCdf[kSilkRateLevels]);
  }
  for (int b = 0; b < blocks; ++b) {
    // A block with sum zero has no tree, and the reader knows this from the sum.
    if (sums[b] > 0) SilkPulseTreeEncode(encoder, magnitude + b * kBlock);
  }
  for (int b = 0; b < blocks; ++b) {
    for (int i = 0; i < kBlock && shifts[b] > 0; ++i) {
      const int32_t full = std::abs(static_cast<int32_t>(pulses[b * kBlock + i]));
      // The highest dropped bit goes first. For 13 with two shifts the magnitude sent is 3,
      // followed by the bits 0 and 1.
      for (int bit = shifts[b] - 1; bit >= 0; --bit) {
        SilkRangeEncode(encoder, (full >> bit) & 1, kSilkLowBitsCdf);
      }
    }
  }
  // Signs come last and follow the original pulses: a value halved to zero still has a sign, which
  // the reader can see only once the low bits are back.
  SilkWriteSigns(encoder, pulses, frameLength, signalType, offsetType, level);
  return level;
}

// Undoes SilkWritePulses pass by pass. When an error is set it returns early, and pulses are then
// not a complete frame.
void SilkReadPulses(SilkRangeCoderState* decoder, SilkDecoderFrameParams* params, int32_t* pulses,
                    int frameLength) {
  const int blocks = frameLength / kBlock;
  int32_t sums[kMaxBlocks];
  int32_t shifts[kMaxBlocks];
  // Needed because blocks with sum zero are never decoded below.
  std::fill(pulses, pulses + frameLength, 0);
  SilkRangeDecode(decoder, &params->rateLevel, kSilkRateLevelCdf[params->signalType],
                  kSilkRateLevelStart);
  params->indices.rateLevel = params->rateLevel;
  for (int b = 0; b < blocks; ++b) {
    shifts[b] = 0;
    SilkRangeDecode(decoder, &sums[b], kSilkPulseSumCdf[params->rateLevel], kSilkPulseSumStart);
    // The error test ends the loop when the range decoder fails. Seven escapes are accepted; the
    // eighth marks the stream as invalid.
    while (sums[b] == kSilkPulseEscape && decoder->error == 0) {
      // A legitimate block never needs more escapes; more would only grow the magnitudes.
      if (++shifts[b] > kSilkMaxPulseEscapes) {
        decoder->error = kSilkRangeErrorInvalidValue;
        return;
      }
      SilkRangeDecode(decoder, &sums[b], kSilkPulseSumCdf[kSilkRateLevels], kSilkPulseSumStart);
    }
  }
  for (int b = 0; b < blocks && decoder->error == 0; ++b) {
    if (sums[b] > 0) SilkPulseTreeDecode(pulses + b * kBlock, decoder, sums[b]);
  }
  if (decoder->error != 0) return;
  for (int b = 0; b < blocks; ++b) {
    for (int i = 0; i < kBlock && shifts[b] > 0; ++i) {
      int32_t& m = pulses[b * kBlock + i];
      for (int n = 0; n < shifts[b]; ++n) {
        int32_t bit;
        SilkRangeDecode(decoder, &bit, kSilkLowBitsCdf, kSilkLowBitsStart);
        // Rebuilds the value from the top bit down: 3 with the bits 0 and 1 becomes 6, then 13.
        m = 2 * m + bit;
      }
    }
  }
  SilkReadSigns(decoder, pulses, frameLength, params->signalType, params->offsetType,
                params->rateLevel);
}

void SilkWriteFrameParameters(SilkFrameWriterState* state, const SilkFrameIndices& indices,
                              SilkRangeCoderState* encoder) {
  // The caller must set framesInPacket to 0 for a packet's first frame and advance it afterwards;
  // nothing here changes it.
  const bool firstFrame = state->framesInPacket == 0;
  if (firstFrame) SilkRangeEncode(encoder, SilkRateIndex(state->rateKhz), kSilkRateCdf);
  // Packs both into 0..3, so unvoiced with offset type 1 is 3. The next frame's table is chosen by
  // this value, which is why it is saved below.
  const int32_t typeOffset = 2 * indices.signalType + indices.offsetType;
  SilkRangeEncode(
      encoder, typeOffset,
      firstFrame ? kSilkTypeOffsetCdf : kSilkTypeOffsetConditionalCdf[state->previousTypeOffset]);
  state->previousTypeOffset = typeOffset;
  // Only the packet's first gain is absolute; all later ones are deltas, so a packet's gains start
  // from a known level.
  SilkRangeEncode(encoder, indices.gainIndices[0],
                  firstFrame ? kSilkGainAbsoluteCdf[indices.signalType] : kSilkGainDeltaCdf);
  for (int k = 1; k < kSilkSubframes; ++k) {
    SilkRangeEncode(encoder, indices.gainIndices[k], kSilkGainDeltaCdf);
  }
  const SilkNlsfCodebook& codebook = *state->nlsfCodebooks[indices.signalType];
  for (int s = 0; s < codebook.stages; ++s) {
    SilkRangeEncode(encoder, indices.nlsfIndices[s], codebook.cdf + codebook.stageStart[s]);
  }
  SilkRangeEncode(encoder, indices.nlsfInterpolation, kSilkNlsfInterpolationCdf);
  // Unvoiced frames send none of these, whatever values the fields hold.
  if (indices.signalType == 0) {
    SilkRangeEncode(encoder, indices.lagIndex, kSilkLagCdf[RateSlot(state->rateKhz)]);
    SilkRangeEncode(encoder, indices.contourIndex, ContourCdf(state->rateKhz));
    SilkRangeEncode(encoder, indices.periodicityIndex, kSilkPeriodicityCdf);
    for (int k = 0; k < kSilkSubframes; ++k) {
      SilkRangeEncode(encoder, indices.ltpIndex[k], kSilkLtpGainCdf[indices.periodicityIndex]);
    }
    SilkRangeEncode(encoder, indices.ltpScaleIndex, kSilkLtpScaleCdf);
  }
  SilkRangeEncode(encoder, indices.seed, kSilkSeedCdf);
}

void SilkWriteFrame(SilkFrameWriterState* state, SilkFrameIndices* indices,
                    SilkRangeCoderState* encoder, const int8_t* pulses) {
  SilkWriteFrameParameters(state, *indices, encoder);
  // The level is known only after the pulses are analysed, so it is stored back for the caller. A
  // frame is 20 ms, or 320 samples at 16 kHz.
  indices->rateLevel = SilkWritePulses(encoder, indices->signalType, indices->offsetType, pulses,
                                       20 * state->rateKhz);
  SilkRangeEncode(encoder, state->vadFlag, kSilkVadFlagCdf);
}

void SilkReadFrame(SilkDecoderState* decoder, SilkDecoderFrameParams* params, int32_t* pulses,
                   int /*fullDecoding*/) {
  SilkRangeCoderState* rc = &decoder->rangeDecoder;
  SilkFrameIndices& indices = params->indices;
  // The caller advances framesDecoded after a good frame and clears it for a new packet. A wrong
  // count makes this read symbols that were not sent.
  const bool firstFrame = decoder->framesDecoded == 0;
  if (firstFrame) {
    int32_t rateIndex;
    SilkRangeDecode(rc, &rateIndex, kSilkRateCdf, kSilkRateStart);
    if (rateIndex < 0 || rateIndex >= kSilkRates) {
      rc->error = kSilkRangeErrorRateIndex;
      return;
    }
    // Must come before the rest, which relies on the decoder's order, codebooks, frame length and
    // rate.
    SilkSetDecoderRate(decoder, kRatesKhz[rateIndex]);
  }
  int32_t typeOffset;
  SilkRangeDecode(
      rc, &typeOffset,
      firstFrame ? kSilkTypeOffsetCdf : kSilkTypeOffsetConditionalCdf[decoder->previousTypeOffset],
      kSilkTypeOffsetStart);
  params->signalType = indices.signalType = typeOffset >> 1;
  params->offsetType = indices.offsetType = typeOffset & 1;
  decoder->previousTypeOffset = typeOffset;

  if (firstFrame) {
    SilkRangeDecode(rc, &indices.gainIndices[0], kSilkGainAbsoluteCdf[params->signalType],
                    kSilkGainAbsoluteStart);
  } else {
    SilkRangeDecode(rc, &indices.gainIndices[0], kSilkGainDeltaCdf, kSilkGainDeltaStart);
  }
  for (int k = 1; k < kSilkSubframes; ++k) {
    SilkRangeDecode(rc, &indices.gainIndices[k], kSilkGainDeltaCdf, kSilkGainDeltaStart);
  }
  // framesDecoded tells the dequantiser whether the first index is absolute or a delta, and
  // previousGainIndex carries the level from frame to frame.
  SilkGainDequantise(params->gainsQ16, indices.gainIndices, &decoder->previousGainIndex,
                     decoder->framesDecoded);

  ReadLpc(decoder, params);

  if (params->signalType == 0) {
    const int32_t rate = decoder->rateKhz;
    SilkRangeDecode(rc, &indices.lagIndex, kSilkLagCdf[RateSlot(rate)],
                    kSilkLagStart[RateSlot(rate)]);
    SilkRangeDecode(rc, &indices.contourIndex, ContourCdf(rate), ContourStart(rate));
    SilkPitchLagsFromIndices(indices.lagIndex, indices.contourIndex, params->pitchLags, rate);
    ReadLtp(rc, params);
    // Checked before synthesis can use the lags, and only when no earlier error is set, so that
    // the first error code is kept. On failure the pulses are not read.
    if (rc->error == 0 && !LagsFitHistory(*decoder, *params)) {
      rc->error = kSilkRangeErrorInvalidValue;
      return;
    }
  } else {
    // Cleared because params may still hold the values of an earlier voiced frame.
    std::fill(params->pitchLags, params->pitchLags + kSilkSubframes, 0);
    std::fill(params->ltpTapsQ14, params->ltpTapsQ14 + kSilkSubframes * kSilkLtpTaps, 0);
    params->periodicityIndex = 0;
    params->ltpScaleQ14 = 0;
  }

  SilkRangeDecode(rc, &indices.seed, kSilkSeedCdf, kSilkSeedStart);
  params->seed = indices.seed;
  SilkReadPulses(rc, params, pulses, decoder->frameLength);
  SilkRangeDecode(rc, &decoder->vadFlag, kSilkVadFlagCdf, kSilkVadFlagStart);
  SilkRangeDecode(rc, &decoder->frameTermination, kSilkFrameTerminationCdf,
                  kSilkFrameTerminationStart);

  int32_t bytesUsed;
  SilkRangeCoderBits(rc, &bytesUsed);
  // A negative count means symbols were read beyond the payload. Zero means the frame ends the
  // payload, so the coder's final check applies. Otherwise the remaining bytes belong to something
  // else and the check is skipped: a 60-byte buffer with 57 used leaves 3.
  decoder->bytesLeft = rc->bufferLength - bytesUsed;
  if (decoder->bytesLeft < 0) {
    if (rc->error == 0) rc->error = kSilkRangeErrorPastPayload;
  } else if (decoder->bytesLeft == 0) {
    SilkRangeDecoderVerify(rc);
  }
}

}  // namespace tessaromedia
