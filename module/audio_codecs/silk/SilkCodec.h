#pragma once

#include <cstdint>

#include "module/audio_codecs/silk/SilkDecoder.h"
#include "module/audio_codecs/silk/SilkEncoderState.h"

// The SILK codec's own interface: an encoder that buffers and resamples the caller's input into
// 20 ms frames at its internal rate and returns a packet once its frames are complete, and a
// decoder that delivers one 20 ms frame per call at the caller's output rate, keeping its place
// inside a packet between calls. Caller-owned states; one thread per state.
namespace tessaromedia {

// Codes of the codec interface (0 = success).
constexpr int32_t kSilkErrInputLength = -1;  // not whole 10 ms, negative, or above one packet
constexpr int32_t kSilkErrSampleRate = -2;
constexpr int32_t kSilkErrOutputTooShort = -4;
constexpr int32_t kSilkErrOutputRate = -10;  // decoder output rate outside 8000..48000

// The budget the flat interface gives the encoder; a packet never exceeds 2 x 1024 bytes.
constexpr int32_t kSilkEncodeByteBudget = 15360;
constexpr int32_t kSilkMaxPacketBytes = 2 * kSilkMaxPayloadBytes;

// The encoder's settings, applied at packet boundaries.
struct SilkEncoderControl {
  int32_t apiRateHz = 0;  // 8000, 12000, 16000, 24000, 32000, 44100 or 48000
  int32_t maxInternalRateHz = 0;  // 8000, 12000, 16000 or 24000
  int32_t packetSamples = 0;      // 20, 40, 60, 80 or 100 ms at apiRateHz
  int32_t targetRateBps = 0;      // clamped to 5000..100000
  int32_t lossPercent = 0;
  int32_t complexity = 0;
  int32_t fecEnabled = 0;
  int32_t dtxEnabled = 0;
};

struct SilkDecoderControl {
  int32_t apiRateHz = 0;       // set by the caller
  int32_t frameSamples = 0;    // apiRateHz / 50
  int32_t framesInPacket = 0;  // of the last completely decoded packet
  int32_t moreFrames = 0;      // 1 while the current packet holds further frames
  int32_t fecOffset = 0;       // 1 or 2 while the peer sends redundant copies, else 0
};

int32_t SilkEncoderSize(int32_t* bytes);
// Resets the state (no internal rate until the first encode) and reports its settings.
int32_t SilkInitEncoder(SilkEncoderState* state, SilkEncoderControl* control);
int32_t SilkQueryEncoder(const SilkEncoderState& state, SilkEncoderControl* control);
// Takes whole 10 ms of input, at most one packet. *bytes: in, the budget; out, the packet's
// length when this call completed one, else 0 (also for a packet that DTX suppresses). 0 or a
// negative code.
int32_t SilkEncode(SilkEncoderState* state, const SilkEncoderControl& control,
                   const int16_t* samples, int32_t count, uint8_t* out, int32_t* bytes);
// Watches 24 kHz-capable input for energy above 8 kHz (its filters are made for 24 kHz input: at
// 48 kHz they pass what lies above 16 kHz); sets the super-wideband flag after 7200 consecutive
// samples of it, or the encoder's wideband flag after 15 s of speech without. Every sample of
// the input passes the filters.
void SilkDetectSuperWideband(SilkEncoderState* state, const int16_t* samples, int32_t count);

int32_t SilkDecoderSize(int32_t* bytes);
int32_t SilkInitDecoder(SilkDecoderState* state);
// Decodes (lost = 0) or conceals (lost = 1) one 20 ms frame at control->apiRateHz; the first call
// of a packet loads `payload`, later calls continue inside it while control->moreFrames is 1.
// 0 or a negative code (-10, -11, -12, or a resampler's).
int32_t SilkDecode(SilkDecoderState* state, SilkDecoderControl* control, int lost,
                   const uint8_t* payload, int32_t bytes, int16_t* out, int32_t* sampleCount);

}  // namespace tessaromedia
