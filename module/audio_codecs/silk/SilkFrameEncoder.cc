#include "module/audio_codecs/silk/SilkFrameEncoder.h"

#include <algorithm>
#include <cstring>

#include "module/audio_codecs/silk/SilkEncoderAnalysis.h"
#include "module/audio_codecs/silk/SilkEncoderStages.h"
#include "module/audio_codecs/silk/SilkFilters.h"
#include "module/audio_codecs/silk/SilkGainQuantiser.h"
#include "module/audio_codecs/silk/SilkMath.h"
#include "module/audio_codecs/silk/SilkNoiseShapeQuantiser.h"
#include "module/audio_codecs/silk/SilkPitchLagStage.h"
#include "module/audio_codecs/silk/SilkVad.h"

namespace tessaromedia {
namespace {

void SilkQuantiseFrame(const SilkEncoderState& state, SilkEncoderFrameControl* control,
                       SilkNsqState* nsq, const int16_t* weighted, int8_t* pulses) {
  if (state.delayedDecisionStates > 1 || state.warpingQ16 > 0) {
    SilkNoiseShapeQuantiseDelayed(state, control, nsq, weighted, pulses);
  } else {
    SilkNoiseShapeQuantise(state, control, nsq, weighted, pulses);
  }
}

// The rate at or below which a redundant copy carries the parameters alone.
int32_t SilkParametersOnlyRate(int32_t rateKhz) {
  switch (rateKhz) {
    case 8:
      return 13500;
    case 12:
      return 15500;
    case 16:
      return 17500;
    default:
      return 19500;
  }
}

}  // namespace

void SilkRedundancyUsage(const SilkEncoderState& state, SilkEncoderFrameControl* control) {
  control->redundancyUsage = state.redundancyEnabled && state.speechActivityQ8 > 128 &&
                                     state.lossPercent > 1
                                 ? 1
                                 : 0;
}

void SilkEncodeRedundant(SilkEncoderState* state, SilkEncoderFrameControl* control, uint8_t* out,
                         int32_t* byteCount, const int16_t* weighted) {
  if (!state->redundancyEnabled) return;
  SilkRedundancyUsage(*state, control);
  // The main frame continues from these once the copy is written.
  const SilkFrameIndices savedIndices = control->indices;
  int32_t savedGainsQ16[kSilkSubframes];
  std::copy(control->gainsQ16, control->gainsQ16 + kSilkSubframes, savedGainsQ16);
  const int32_t savedTypeOffset = state->writer.previousTypeOffset;

  const bool firstFrame = state->framesInPacket == 0;
  if (state->complexity > 0 && state->targetRateBps > SilkParametersOnlyRate(state->rateKhz)) {
    if (firstFrame) {
      state->redundantNsq = state->nsq;
      state->redundantPreviousGainIndex = state->previousGainIndex;
      int32_t& first = control->indices.gainIndices[0];
      first = std::clamp(first + state->redundancyGainIncrease, 0, kSilkGainLevels - 1);
    }
    SilkGainDequantise(control->gainsQ16, control->indices.gainIndices,
                       &state->redundantPreviousGainIndex, firstFrame ? 0 : 1);
    SilkQuantiseFrame(*state, control, &state->redundantNsq, weighted, state->redundantPulses);
  } else {
    std::fill(state->redundantPulses, state->redundantPulses + state->frameLength, int8_t{0});
    control->indices.ltpScaleIndex = 0;
  }

  SilkRangeCoderState* rc = &state->redundantEncoder;
  if (firstFrame) SilkRangeEncoderReset(rc);
  // The VAD flag written is still the previous frame's.
  state->writer.framesInPacket = state->framesInPacket;
  state->writer.vadFlag = state->vadFlag;
  SilkWriteFrame(&state->writer, &control->indices, rc, state->redundantPulses);

  const int32_t frames = rc->error != 0 ? 0 : state->framesInPacket + 1;
  if (frames * 20 >= state->packetMs) {
    SilkRangeEncode(rc, 0, kSilkFrameTerminationCdf);
    int32_t bytes = 0;
    SilkRangeCoderBits(rc, &bytes);
    if (rc->error == 0 && *byteCount >= bytes) {
      SilkRangeEncoderFlush(rc);
      std::memcpy(out, rc->buffer, static_cast<size_t>(bytes));
      *byteCount = bytes;
    } else {
      *byteCount = 0;
    }
  } else {
    *byteCount = 0;
    SilkRangeEncode(rc, 1, kSilkFrameTerminationCdf);
  }

  const int32_t usage = control->redundancyUsage;
  control->indices = savedIndices;
  std::copy(savedGainsQ16, savedGainsQ16 + kSilkSubframes, control->gainsQ16);
  state->writer.previousTypeOffset = savedTypeOffset;
  control->redundancyUsage = usage;
}

int32_t SilkEncodeFrame(SilkEncoderState* state, uint8_t* out, int32_t* byteCount,
                        const int16_t* frame) {
  const int length = state->frameLength;
  const int lookahead = 5 * state->rateKhz;
  SilkEncoderFrameControl control;
  control.indices.seed = state->frameCounter & 3;
  ++state->frameCounter;

  int32_t activity, snr;
  int32_t result = SilkVadMeasure(&state->vad, &activity, &snr, control.inputQualityBandsQ15,
                                  &control.inputTiltQ15, frame, length);
  state->speechActivityQ8 = activity;

  // Input filters into the buffer, behind one frame of history and the previous look-ahead.
  int16_t* x = state->analysisBuffer + length;
  int16_t filtered[kSilkMaxFrameLength];
  const SilkVariableHighPassInput highPass{state->previousSignalType, state->previousLag,
                                           state->rateKhz, activity,
                                           control.inputQualityBandsQ15[0]};
  control.lowCutoffHz = SilkVariableHighPass(&state->highPass, highPass, filtered, frame, length);
  SilkTransitionLowPass(&state->transition, x + lookahead, filtered, length);

  alignas(4) int16_t residual[2 * kSilkMaxFrameLength + 2 * 24];
  SilkFindPitchLags(state, &control, residual, x);
  SilkNoiseShapeAnalysis(state, &control, residual + length, x);
  int16_t weighted[kSilkMaxFrameLength];
  SilkPrefilterFrame(state, control, weighted, x);
  SilkPredictionStage(state, &control, residual + length, x);
  SilkGainStage(state, &control);

  uint8_t redundant[kSilkRedundantPayloadBytes];
  int32_t redundantBytes = 0;
  if (state->redundancyEnabled) {
    redundantBytes = kSilkRedundantPayloadBytes;
    SilkEncodeRedundant(state, &control, redundant, &redundantBytes, weighted);
  }

  SilkQuantiseFrame(*state, &control, &state->nsq, weighted, state->pulses);

  // Speech activity and discontinuous transmission.
  if (activity < kSilkSpeechActivityThresholdQ8) {
    state->vadFlag = 0;
    ++state->silentFrames;
    if (state->silentFrames > 5) state->inDtx = 1;
    if (state->silentFrames > 20) {
      state->silentFrames = 0;
      state->inDtx = 0;
    }
  } else {
    state->silentFrames = 0;
    state->inDtx = 0;
    state->vadFlag = 1;
  }

  SilkRangeCoderState* rc = &state->rangeEncoder;
  if (state->framesInPacket == 0) {
    SilkRangeEncoderReset(rc);
    state->bytesInPacket = 0;
  }
  state->writer.framesInPacket = state->framesInPacket;
  state->writer.vadFlag = state->vadFlag;
  SilkWriteFrame(&state->writer, &control.indices, rc, state->pulses);

  std::memmove(state->analysisBuffer, state->analysisBuffer + length,
               sizeof(int16_t) * static_cast<size_t>(length + lookahead));
  state->previousSignalType = control.indices.signalType;
  state->previousLag = control.pitchLags[kSilkSubframes - 1];
  state->firstFrameAfterReset = 0;
  state->framesInPacket = rc->error != 0 ? 0 : state->framesInPacket + 1;

  int32_t bytes = 0;
  if (state->framesInPacket > 0 && state->framesInPacket * 20 >= state->packetMs) {
    // A copy of an earlier packet rides behind this one: terminator 2 for the previous packet's,
    // 3 for the one before it.
    int32_t copyIndex = (state->oldestRedundant + 1) & 1;
    int32_t terminator = 0;
    if (state->redundant[copyIndex].usage == 1) terminator = 2;
    if (state->redundant[state->oldestRedundant].usage == 2) {
      terminator = 3;
      copyIndex = state->oldestRedundant;
    }
    SilkRangeEncode(rc, terminator, kSilkFrameTerminationCdf);
    SilkRangeCoderBits(rc, &bytes);
    if (*byteCount >= bytes) {
      SilkRangeEncoderFlush(rc);
      std::memcpy(out, rc->buffer, static_cast<size_t>(bytes));
      const SilkRedundantPayload& copy = state->redundant[copyIndex];
      int32_t total = bytes;
      if (terminator >= 2 && *byteCount >= bytes + copy.byteCount) {
        std::memcpy(out + bytes, copy.bytes, static_cast<size_t>(copy.byteCount));
        total += copy.byteCount;
      }
      *byteCount = total;
      SilkRedundantPayload& oldest = state->redundant[state->oldestRedundant];
      std::memcpy(oldest.bytes, redundant, static_cast<size_t>(redundantBytes));
      oldest.byteCount = redundantBytes;
      // A copy that did not fit its budget is not announced.
      oldest.usage = redundantBytes > 0 ? control.redundancyUsage : 0;
      state->oldestRedundant = (state->oldestRedundant + 1) & 1;
    } else {
      *byteCount = 0;
      bytes = 0;
      result = kSilkErrPacketTooLarge;
    }
    state->framesInPacket = 0;
  } else {
    *byteCount = 0;
    if (state->framesInPacket > 0) SilkRangeEncode(rc, 1, kSilkFrameTerminationCdf);
    SilkRangeCoderBits(rc, &bytes);
  }
  if (rc->error != 0) result = kSilkErrRangeEncoder;

  // Channel-buffer model: what the packet's bytes cost beyond the target rate.
  if (state->targetRateBps > 0) {
    state->bufferedMs += 8000 * (bytes - state->bytesInPacket) / state->targetRateBps;
  }
  state->bufferedMs = std::clamp(state->bufferedMs - 20, 0, 100);
  state->bytesInPacket = bytes;
  if (activity > 179) state->activeSpeechMs = SilkAddSat32(state->activeSpeechMs, 20);
  return result;
}

}  // namespace tessaromedia
