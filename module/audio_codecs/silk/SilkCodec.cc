/*
 * Provides the entry points of the SILK codec: sizing, setup, encoding and decoding on state that
 * the caller holds. SilkEncode checks the request, applies the settings, brings the input to the
 * internal rate and collects it in the state until a frame is full, so a call may end without a
 * packet. SilkDecode goes the other way, one frame per call, tracks where it is within a packet
 * and converts the frame to the caller's rate. Partial frames, filter memories and resampler
 * histories live in the states, so calls must follow the order of the audio.
 */
#include "module/audio_codecs/silk/SilkCodec.h"

#include <algorithm>
#include <cstring>

#include "module/audio_codecs/silk/SilkEncoderControl.h"
#include "module/audio_codecs/silk/SilkFilters.h"
#include "module/audio_codecs/silk/SilkFrameEncoder.h"
#include "module/audio_codecs/silk/SilkMath.h"
#include "module/audio_codecs/silk/SilkVad.h"

namespace tessaromedia {
namespace {

bool SilkApiRateValid(int32_t rate) {
  for (int32_t valid : {8000, 12000, 16000, 24000, 32000, 44100, 48000}) {
    if (rate == valid) return true;
  }
  return false;
}

bool SilkInternalRateValid(int32_t rate) {
  return rate == 8000 || rate == 12000 || rate == 16000 || rate == 24000;
}

}  // namespace

int32_t SilkEncoderSize(int32_t* bytes) {
  *bytes = static_cast<int32_t>(sizeof(SilkEncoderState));
  return 0;
}

int32_t SilkInitEncoder(SilkEncoderState* state, SilkEncoderControl* control) {
  *state = SilkEncoderState{};
  // Must follow the assignment above, which would otherwise wipe what the reset sets up.
  SilkVadReset(&state->vad);
  state->rateKhz = 0;  // chosen by the first encode
  // Hands the defaults back through `control`, ready to be adjusted and passed to SilkEncode.
  return SilkQueryEncoder(*state, control);
}

int32_t SilkQueryEncoder(const SilkEncoderState& state, SilkEncoderControl* control) {
  control->apiRateHz = state.callerRateHz;
  control->maxInternalRateHz = state.highestInternalRateKhz * 1000;
  // Milliseconds to samples at the caller's rate: 20 ms at 16000 Hz are 320.
  control->packetSamples = state.callerRateHz * state.packetMs / 1000;
  control->targetRateBps = state.targetRateBps;
  control->lossPercent = state.lossPercent;
  control->complexity = state.complexity;
  control->fecEnabled = state.fecRequested;
  control->dtxEnabled = state.dtxEnabled;
  return 0;
}

void SilkDetectSuperWideband(SilkEncoderState* state, const int16_t* samples, int32_t count) {
  static constexpr int16_t kNumeratorQ13[3][3] = {
      {575, -948, 575}, {575, -221, 575}, {575, 104, 575}};
  static constexpr int16_t kDenominatorQ13[3][2] = {{14613, 6868}, {12883, 7337}, {11586, 7911}};
  SilkSuperWidebandDetector& detector = state->detector;
  // Every sample passes the filters, in pieces of at most 480: filtering only the first 480 of a
  // longer input (20 ms above 24 kHz) would join pieces that are not adjacent, and the jump
  // between them is energy above 8 kHz that the input does not have.
  int64_t energySum = 0;
  for (int32_t at = 0; at < count; at += 480) {
    const int length = std::min(count - at, 480);
    alignas(4) int16_t filtered[480];
    SilkBiquad(samples + at, kNumeratorQ13[0], kDenominatorQ13[0], detector.memory[0], filtered,
               length);
    // The later sections filter in place. Each has its own memory, carried across pieces and
    // calls, so the cascade runs as one continuous filter.
    for (int k = 1; k < 3; ++k) {
      SilkBiquad(filtered, kNumeratorQ13[k], kDenominatorQ13[k], detector.memory[k], filtered,
                 length);
    }
    int32_t energy = 0, shift = 0;
    SilkEnergyShifted(filtered, length, &energy, &shift);
    // Undoing the shift puts all pieces on the same scale before they are added; 64 bits leave
    // room for the sum.
    energySum += int64_t{energy} << shift;
  }
  // The test is a mean energy above 10 per sample, so a 480-sample input needs a sum above 4800.
  if (count > 0 && energySum > int64_t{10} * count) {
    detector.consecutiveSamples = SilkAddSat32(detector.consecutiveSamples, count);
    // More than 7200 samples are needed, which is 300 ms at 24 kHz or 150 ms at 48 kHz. Nothing
    // here clears the flag again.
    if (detector.consecutiveSamples > 7200) detector.superWideband = 1;
  } else {
    // Quiet input drains the counter by its own length instead of clearing it: 4800 loud samples
    // followed by 960 quiet ones leave 3840.
    detector.consecutiveSamples = std::max(detector.consecutiveSamples - count, 0);
  }
  if (state->activeSpeechMs > 15000 && detector.superWideband == 0) state->widebandDetected = 1;
}

int32_t SilkEncode(SilkEncoderState* state, const SilkEncoderControl& control,
                   const int16_t* samples, int32_t count, uint8_t* out, int32_t* bytes) {
  const int32_t apiRate = control.apiRateHz;
  if (!SilkApiRateValid(apiRate) || !SilkInternalRateValid(control.maxInternalRateHz)) {
    return kSilkErrSampleRate;
  }
  state->callerRateHz = apiRate;
  // Turns the rate into kHz without a division, exact for the four rates accepted above: 16000 >>
  // 10 is 15, giving 16, and 24000 >> 10 is 23, giving 24.
  state->highestInternalRateKhz = (control.maxInternalRateHz >> 10) + 1;
  state->fecRequested = control.fecEnabled;
  const int32_t packetMs = 1000 * control.packetSamples / apiRate;

  // The upper bound comes first so that 100 * count cannot overflow. The input must be a whole
  // number of 10 ms blocks, such as 441 samples at 44100 Hz; zero samples pass.
  if (count < 0 || count > INT32_MAX / 100 || (100 * count) % apiRate != 0) {
    return kSilkErrInputLength;
  }
  const int32_t tens = 100 * count / apiRate;
  const int32_t target = std::clamp(control.targetRateBps, 5000, 100000);
  const int32_t settings = SilkApplySettings(state, packetMs, target, control.lossPercent,
                                             control.dtxEnabled, control.complexity);
  if (settings != 0) return settings;
  // At most one packet of the packet size in force: while a packet is open the settings are
  // frozen, and a longer input would complete a second packet over the first in `out`.
  if (int64_t{state->packetMs} * apiRate < int64_t{count} * 1000) return kSilkErrInputLength;

  // Detection only matters when both the input and the permitted internal rate reach 24 kHz, and
  // it stops once either verdict is in. It sees the samples before any resampling.
  if (std::min(apiRate, state->highestInternalRateKhz * 1000) == 24000 &&
      state->detector.superWideband == 0 && state->widebandDetected == 0) {
    SilkDetectSuperWideband(state, samples, count);
  }

  int32_t result = 0;
  int32_t produced = 0;
  int32_t remaining = count;
  for (;;) {
    const int32_t internalHz = state->rateKhz * 1000;
    const int32_t room = state->frameLength - state->inputFill;
    int32_t take, consumed;
    if (apiRate == internalHz) {
      take = std::min(room, remaining);
      std::memcpy(state->inputFrame + state->inputFill, samples,
                  sizeof(int16_t) * static_cast<size_t>(take));
      consumed = take;
    } else {
      // Bounded by what is left of the input as well, so that input finishing a buffered frame
      // is never read past its end.
      take = std::min({room, 10 * tens * state->rateKhz,
                       static_cast<int32_t>(int64_t{remaining} * internalHz / apiRate)});
      // Converts back to input samples. For 960 samples from 48000 to 16000 Hz, with room for
      // them, `take` is 320 and `consumed` is 960.
      consumed = static_cast<int32_t>(int64_t{take} * apiRate / internalHz);
      result += SilkResamplerRun(&state->inputResampler, state->inputFrame + state->inputFill,
                                 samples, consumed);
    }
    samples += consumed;
    remaining -= consumed;
    state->inputFill += take;
    // An unfilled frame stays in the state and the next call continues it.
    if (state->inputFill < state->frameLength) break;

    // On entry *bytes is the room in `out`. `produced` stays 0 until a frame completes a packet,
    // so each attempt before that gets the full room again. Once a size is there, later frames
    // report through `bytes` and cannot overwrite it.
    if (produced == 0) {
      produced = *bytes;
      result = SilkEncodeFrame(state, out, &produced, state->inputFrame);
    } else {
      result = SilkEncodeFrame(state, out, bytes, state->inputFrame);
    }
    state->inputFill = 0;
    state->controlledSinceLastPayload = 0;
    if (remaining <= 0) break;
  }
  *bytes = produced;
  // During discontinuous transmission the caller sees a size of 0 and has nothing to send.
  if (state->dtxEnabled && state->inDtx) *bytes = 0;
  return result;
}

int32_t SilkDecoderSize(int32_t* bytes) {
  *bytes = static_cast<int32_t>(sizeof(SilkDecoderState));
  return 0;
}

int32_t SilkInitDecoder(SilkDecoderState* state) {
  SilkResetDecoder(state);
  return 0;
}

int32_t SilkDecode(SilkDecoderState* state, SilkDecoderControl* control, int lost,
                   const uint8_t* payload, int32_t bytes, int16_t* out, int32_t* sampleCount) {
  const int32_t apiRate = control->apiRateHz;
  // The frame is decoded at whatever internal rate its packet carries, so it goes to a scratch
  // first: the caller's output receives only the frame at its own rate.
  int16_t frame[kSilkMaxFrameLength];
  int32_t result = 0;
  // No frames pending means that this call starts a new packet.
  if (state->moreFrames == 0) state->framesDecoded = 0;
  // An oversized payload is handled as a lost one, with the error kept in the result, instead of
  // ending the call here.
  if (state->moreFrames == 0 && lost == 0 && bytes > kSilkMaxPayloadBytes) {
    lost = 1;
    result = kSilkErrPayloadTooLarge;
  }
  // Taken before decoding, since the packet may switch the internal rate and the resampler must
  // then be set up again.
  const int32_t rememberedKhz = state->rateKhz;
  int32_t used = 0, count = 0;
  result += SilkDecodeFrame(state, frame, &count, payload, bytes, lost, &used);

  // A call that consumed no payload bytes leaves the packet bookkeeping as it was.
  if (used > 0) {
    if (state->bytesLeft > 0 && state->frameTermination == 1 &&
        state->framesDecoded < kSilkMaxFramesPerPacket) {
      state->moreFrames = 1;
    } else {
      state->moreFrames = 0;
      state->framesInLastPacket = state->framesDecoded;
      // Only packets with the voice flag set update the redundancy offset. Termination 2 or 3 sets
      // it to 1 or 2, and it falls back to 0 at the eleventh packet with termination 0 since then.
      if (state->vadFlag == 1) {
        switch (state->frameTermination) {
          case 0:
            if (++state->packetsWithoutRedundancy > 10) state->fecOffset = 0;
            break;
          case 2:
            state->fecOffset = 1;
            state->packetsWithoutRedundancy = 0;
            break;
          case 3:
            state->fecOffset = 2;
            state->packetsWithoutRedundancy = 0;
            break;
          default:
            break;
        }
      }
    }
  }

  // Checked only after decoding: the decoder state has moved on by now, but the caller's output,
  // count and control remain unwritten.
  if (apiRate > 48000 || apiRate < 8000) return kSilkErrOutputRate;

  const int32_t internalHz = state->rateKhz * 1000;
  if (internalHz != apiRate) {
    // With both rates unchanged the resampler keeps its history, so consecutive frames join
    // smoothly.
    if (state->rateKhz != rememberedKhz || apiRate != state->previousOutputRateHz) {
      result += SilkResamplerSetup(&state->outputResampler, internalHz, apiRate);
    }
    result += SilkResamplerRun(&state->outputResampler, out, frame, count);
    // The count follows the rate: 320 samples at 16000 Hz become 960 at 48000 or 882 at 44100.
    count = static_cast<int32_t>(int64_t{count} * apiRate / internalHz);
  } else {
    std::memcpy(out, frame, sizeof(int16_t) * static_cast<size_t>(count));
  }
  *sampleCount = count;

  state->previousOutputRateHz = apiRate;
  // The samples in 20 ms at the caller's rate, whatever this call produced.
  control->frameSamples = static_cast<int16_t>(apiRate / 50);
  control->framesInPacket = state->framesInLastPacket;
  control->moreFrames = state->moreFrames;
  control->fecOffset = state->fecOffset;
  return result;
}

}  // namespace tessaromedia
