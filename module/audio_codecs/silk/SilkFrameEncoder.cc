#include "module/audio_codecs/silk/SilkFrameEncoder.h"

#include <algorithm>
#include <cstring>

#include "module/audio_codecs/silk/SilkEncoderAnalysis.h"
#include "module/audio_codecs/silk/SilkEncoderStages.h"
#include "module/audio_codecs/silk/SilkFilters.h"
#include "module/audio_codecs/silk/SilkMath.h"
#include "module/audio_codecs/silk/SilkNoiseShapeQuantiser.h"
#include "module/audio_codecs/silk/SilkPitchLagStage.h"
#include "module/audio_codecs/silk/SilkVad.h"

namespace tessaromedia {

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

  if (state->delayedDecisionStates > 1 || state->warpingQ16 > 0) {
    SilkNoiseShapeQuantiseDelayed(*state, &control, &state->nsq, weighted, state->pulses);
  } else {
    SilkNoiseShapeQuantise(*state, &control, &state->nsq, weighted, state->pulses);
  }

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
    SilkRangeEncode(rc, 0, kSilkFrameTerminationCdf);
    SilkRangeCoderBits(rc, &bytes);
    if (*byteCount >= bytes) {
      SilkRangeEncoderFlush(rc);
      std::memcpy(out, rc->buffer, static_cast<size_t>(bytes));
      *byteCount = bytes;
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
