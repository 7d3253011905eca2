#pragma once

#include <cstdint>

#include "module/audio_codecs/silk/SilkEncoderState.h"

// SILK's frame encoder: runs the analysis and quantisation stages of one 20 ms frame at the
// internal rate in their fixed order, writes the frame into the packet's range coder, keeps the
// voice-activity and DTX state, and closes the packet with its frame terminations when the
// packet duration is reached, with an earlier packet's redundant copy behind it when in-band
// redundancy is on. One thread per encoder.
namespace tessaromedia {

constexpr int32_t kSilkErrPacketTooLarge = -4;
constexpr int32_t kSilkErrRangeEncoder = -9;
constexpr int32_t kSilkSpeechActivityThresholdQ8 = 26;

// Encodes one frame (frame length samples). *byteCount: in, the budget; out, the packet's bytes
// when this frame completes it, else 0. Returns 0, -4 (packet over budget, dropped) or -9
// (range encoder overflow, the packet's frames dropped).
int32_t SilkEncodeFrame(SilkEncoderState* state, uint8_t* out, int32_t* byteCount,
                        const int16_t* frame);
// Whether a frame's redundant copy goes into the next packet: redundancy on, speech activity
// above one half and loss above 1 %.
void SilkRedundancyUsage(const SilkEncoderState& state, SilkEncoderFrameControl* control);
// Codes the frame again for the redundant copy (gains raised by the redundancy gain increase, its
// own quantiser state and range coder; at low rates the parameters alone). *byteCount: in, the
// budget (1024); out, the copy's bytes when this frame completes its packet, else 0. Does
// nothing while redundancy is off; the control's indices and gains are left as they came.
void SilkEncodeRedundant(SilkEncoderState* state, SilkEncoderFrameControl* control, uint8_t* out,
                         int32_t* byteCount, const int16_t* weighted);

}  // namespace tessaromedia
