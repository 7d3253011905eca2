#pragma once

#include <cstdint>

#include "module/audio_codecs/silk/SilkEncoderState.h"

// The SILK encoder's working configuration: what follows from the internal rate (frame and
// window lengths, prediction order and NLSF codebooks, rate-switching thresholds, LTP weight),
// the complexity presets, the SNR target from the bit rate, and the in-band redundancy settings.
// One thread per encoder.
namespace tessaromedia {

constexpr int32_t kSilkErrInvalidPacketSize = -3;
constexpr int32_t kSilkErrInvalidLoss = -5;
constexpr int32_t kSilkErrInvalidComplexity = -6;
constexpr int32_t kSilkErrInvalidFec = -7;
constexpr int32_t kSilkErrInvalidDtx = -8;

// A freshly reset encoder at internal rate rateKhz.
void SilkResetEncoder(SilkEncoderState* state, int32_t rateKhz);
// Turns the caller's settings into the working configuration: internal rate, input resampler,
// packet size, complexity, SNR target, redundancy and DTX. While a packet is open only a new
// caller rate is taken (the input resampler is set up again). The sum of the stages' codes, -5
// for a loss outside 0..100 (stored anyway) or -8 for a DTX flag other than 0 or 1.
int32_t SilkApplySettings(SilkEncoderState* state, int32_t packetMs, int32_t targetBps,
                          int32_t lossPercent, int32_t dtx, int32_t complexity);
// Sets up the input resampler from the caller's rate to rateKhz and carries the analysis
// history over to the new rate (nothing when neither rate changed).
int32_t SilkSetupResamplers(SilkEncoderState* state, int32_t rateKhz);
// The internal rate (kHz) for the next packet: the first choice follows the target rate; later
// the rate steps down after a long deficit below the switch-down threshold and a transition of
// 128 frames, or up when the stored target reaches the switch-up threshold, both only while the
// last frame carried no speech. Never above the caller's rate or the highest internal rate.
int32_t SilkChooseInternalRate(SilkEncoderState* state, int32_t targetBps);
// Packet duration 20, 40, 60, 80 or 100 ms; a new one drops the redundant copies. Anything else
// is refused with -3 and keeps the duration.
int32_t SilkSetupPacketSize(SilkEncoderState* state, int32_t packetMs);
// Marks both redundant copies as holding nothing to send.
void SilkResetRedundancy(SilkEncoderState* state);
// Switches the internal rate and clears what depends on it (nothing when it is the same).
int32_t SilkSetupInternalRate(SilkEncoderState* state, int32_t rateKhz);
// Complexity preset 0, 1 or 2; anything else is refused with -6 and keeps the preset.
int32_t SilkSetupComplexity(SilkEncoderState* state, int32_t complexity);
// SNR target (Q7 dB) of a target rate, interpolated in the internal rate's table. The highest
// rate point takes the top SNR.
int32_t SilkSetupRate(SilkEncoderState* state, int32_t targetBps);
// In-band redundancy from the requested flag, the loss and the target rate; -7 for a flag other
// than 0 or 1.
int32_t SilkSetupFec(SilkEncoderState* state);

}  // namespace tessaromedia
