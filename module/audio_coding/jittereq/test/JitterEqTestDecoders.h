#pragma once

#include <cstdint>

#include "module/audio_coding/jittereq/source/JitterEqCodecDef.h"

// Decoders for the kinds no codec of this system registers (linear PCM at 8, 16 and 32 kHz,
// iLBC's frame sizes) and for faults, written for the jitter buffer's tests, fuzz target and
// benchmark. Any thread; no state beyond the counters a test reads.
namespace testbed {

// Big-endian 16-bit linear PCM (RFC 3551 L16): two bytes per sample; an odd length fails (−1).
int16_t LinearPcmDecode(void* state, const uint8_t* payload, int16_t lengthBytes, int16_t* output,
                        int16_t room, int16_t* speechType);
// Encodes samples as big-endian 16-bit bytes into `payload` (2 × count bytes).
void LinearPcmEncode(const int16_t* samples, int count, uint8_t* payload);

// A stand-in with iLBC's frame sizes: 38 bytes give 160 samples and 50 bytes 240; each frame's
// samples all equal its first byte × 100. Any other length fails with −1.
int16_t IlbcShapeDecode(void* state, const uint8_t* payload, int16_t lengthBytes, int16_t* output,
                        int16_t room, int16_t* speechType);

// A decoder whose output is its own comfort noise (speech type 2): lengthBytes / 2 zeros.
int16_t CodecNoiseDecode(void* state, const uint8_t* payload, int16_t lengthBytes, int16_t* output,
                         int16_t room, int16_t* speechType);

// Counts calls and fails every one (−1); its error-code query answers 6201.
struct FailingDecoder {
  int calls = 0;
};
int16_t FailingDecode(void* state, const uint8_t* payload, int16_t lengthBytes, int16_t* output,
                      int16_t room, int16_t* speechType);
int16_t FailingDecoderErrorCode(void* state);
constexpr int16_t kFailingDecoderError = 6201;

// A decoder description of `kind` at `rate` with the given decode function.
tessaromedia::JitterEqCodecDef TestCodecDef(int kind, int payloadType, int rate,
                                            tessaromedia::JitterEqDecodeFunction decode,
                                            void* state = nullptr);

}  // namespace testbed
