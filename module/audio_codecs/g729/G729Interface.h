#pragma once

#include <cstdint>

// G.729 (Annex A, over bcg729) at 8000 Hz: 10 ms frames of 80 samples and 10 bytes in the
// bit order of ITU-T G.729. Every encoded frame is a full speech frame (no Annex B silence
// frames). Plain functions over caller-owned instances; no trace; callers serialise the calls
// on one instance.
namespace tessaromedia {

struct TessaroG729EncInst;
struct TessaroG729DecInst;

constexpr int kG729FrameSamples = 80;
constexpr int kG729FrameBytes = 10;

// Allocate an instance without a codec channel; 0, or -1 with *instance null.
int16_t TessaroG729_CreateEnc(TessaroG729EncInst** instance);
int16_t TessaroG729_CreateDec(TessaroG729DecInst** instance);
// (Re)open the codec channel; the DTX flag is not used. 0, or -1 without an instance or when
// the codec fails.
int16_t TessaroG729_EncoderInit(TessaroG729EncInst* instance, int16_t dtx);
int16_t TessaroG729_DecoderInit(TessaroG729DecInst* instance);
// Encodes 80 samples (`count` is not read) into 10 bytes; 10, or -1 for an instance not
// initialised.
int16_t TessaroG729_Encode(TessaroG729EncInst* instance, const int16_t* input, int16_t count,
                           uint8_t* output);
// Decodes one 10-byte frame into 80 samples and sets *speechType to 1. A missing frame or a
// piece shorter than 10 bytes is concealed as an erased frame, and no byte past `bytes` is read.
// 80, or -1 (nothing written) for an instance not initialised or a room below 80 samples.
int16_t TessaroG729_Decode(TessaroG729DecInst* instance, const uint8_t* frame, int16_t bytes,
                           int16_t* decoded, int16_t decodedRoom, int16_t* speechType);
// Produces no samples (the jitter buffer conceals on its own); 0.
int16_t TessaroG729_DecodePlc(TessaroG729DecInst* instance, int16_t* decoded, int16_t frames);
// Close the channel and release the instance (null is ignored); 0.
int16_t TessaroG729_FreeEnc(TessaroG729EncInst* instance);
int16_t TessaroG729_FreeDec(TessaroG729DecInst* instance);

}  // namespace tessaromedia
