#pragma once

#include <cstdint>

// G.711 A-law and mu-law (ITU-T G.711) on 16-bit linear samples at 8000 Hz: stateless encoders
// and decoders, one code byte per sample in sample order (the RTP payload of PCMA and PCMU).
// Encoding picks, for every sample, the code whose decoded value is nearest to it. Plain
// functions with 16-bit results; no locks, no trace; any thread.
namespace tessaromedia {

// Encodes `count` samples into `count` code bytes. An odd count also writes one padding byte of
// 0 after the last code, so that the codes fill whole 16-bit words. The state is not used.
// Returns the count, or -1 (nothing written) for a negative count.
int16_t TessaroG711_EncodeA(void* state, const int16_t* speechIn, int16_t count, uint8_t* encoded);
int16_t TessaroG711_EncodeU(void* state, const int16_t* speechIn, int16_t count, uint8_t* encoded);

// Decodes `bytes` codes into as many samples and sets *speechType to 1 (speech). The state is
// not used. Returns the sample count, or -1 (nothing written) for a negative count or one above
// `decodedRoom`, the room of `decoded` in samples.
int16_t TessaroG711_DecodeA(void* state, const uint8_t* encoded, int16_t bytes, int16_t* decoded,
                            int16_t decodedRoom, int16_t* speechType);
int16_t TessaroG711_DecodeU(void* state, const uint8_t* encoded, int16_t bytes, int16_t* decoded,
                            int16_t decodedRoom, int16_t* speechType);

}  // namespace tessaromedia
