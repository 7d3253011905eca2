#pragma once

#include <cstdint>

// AMR-NB over opencore-amr: 160-sample frames of 8000 Hz audio (20 ms) in the eight speech modes
// 0..7 (4.75 to 12.2 kbit/s). The encoder writes storage-format frames (RFC 4867 section 5: a
// header byte with the frame type and the quality bit, then the frame's bits); the decoder reads
// octet-aligned RTP payloads (RFC 4867 section 4.4: a CMR byte, one table-of-contents byte per
// frame, then the frames' data). Plain functions over caller-owned instances; no trace; callers
// serialise the calls on one instance. The process-wide voice-message encoder below is the one
// shared state, and its functions take one lock.
namespace tessaromedia {

struct TessaroAmrEncInst;
struct TessaroAmrDecInst;

// Frame header of a storage frame: the frame type in bits 6..3, the quality bit 0x04.
constexpr int kAmrFrameSamples = 160;
constexpr int kAmrMaxStorageFrameBytes = 32;
constexpr int kAmrFrameTypeSid = 8;
constexpr int kAmrFrameTypeNoData = 15;

// Bytes of a frame's data (without a header byte) by frame type 0..8 (8 is SID).
int16_t TessaroAmr_FrameDataBytes(int frameType);

// Allocates an encoder instance without codec states; 0, or -1 with *instance null.
int16_t TessaroAmr_CreateEnc(TessaroAmrEncInst** instance);
// (Re)creates the codec state with DTX on (1) or off (0); 0, or -1 when the codec fails.
int16_t TessaroAmr_EncoderInit(TessaroAmrEncInst* instance, int16_t dtx);
// Encodes 160 samples (`count` is not read) at a mode 0..7 into one storage frame of at most 32
// bytes; returns its length (13..32 for speech, 6 for SID, 1 for no data). 0 when the codec
// reports an error; -1 for a mode outside 0..7 or an instance not initialised.
int16_t TessaroAmr_Encode(TessaroAmrEncInst* instance, const int16_t* input, int16_t count,
                          uint8_t* output, int16_t mode);
// Takes the caller's payload-format setting; the layer always writes storage frames. 0.
int16_t TessaroAmr_EncodeBitmode(TessaroAmrEncInst* instance, int16_t format);
// Releases the codec state and the instance (null is ignored); 0.
int16_t TessaroAmr_FreeEnc(TessaroAmrEncInst* instance);

// Creates a decoder with its codec state; 0, or -1 with *instance null.
int16_t TessaroAmr_CreateDec(TessaroAmrDecInst** instance);
// Nothing to do (the codec keeps its own state from frame to frame); 0.
int16_t TessaroAmr_DecoderInit(TessaroAmrDecInst* instance);
// Takes the caller's payload-format setting; the layer always reads octet-aligned payloads. 0.
int16_t TessaroAmr_DecodeBitmode(TessaroAmrDecInst* instance, int16_t format);
// Decodes every frame of an octet-aligned payload, 160 samples per table-of-contents entry, and
// returns the sample count. -1, with nothing decoded, for a payload of 1 byte or less, a table
// of contents that does not end inside the payload, a frame type above 8, a frame running past
// the payload, or more frames than `decodedRoom` samples hold. *speechType is not written.
int16_t TessaroAmr_Decode(TessaroAmrDecInst* instance, const uint8_t* payload, int16_t bytes,
                          int16_t* decoded, int16_t decodedRoom, int16_t* speechType);
// Produces no samples (the jitter buffer conceals on its own); 0.
int16_t TessaroAmr_DecodePlc(TessaroAmrDecInst* instance, int16_t* decoded, int16_t frames);
// Releases the decoder (null is ignored); 0.
int16_t TessaroAmr_FreeDec(TessaroAmrDecInst* instance);

// The process-wide voice-message encoder: one AMR-NB encoder behind a noise suppressor that
// works on the 160-sample frames at 8000 Hz, policy 3 (its strongest). Any thread; the four
// functions take one lock.
//
// Creates the encoder (and its suppressor, left out if it cannot be had) unless it exists;
// 0, or -1.
int16_t TessaroAmr_GlobalEncoderCreate();
// Frees them; 0 (also when there is none).
int16_t TessaroAmr_GlobalEncoderFree();
// Starts the suppressor afresh and initialises the encoder with the DTX flag; -1 without an
// encoder, else the encoder initialisation's result.
int16_t TessaroAmr_GlobalEncoderInit(int16_t dtx);
// Suppresses the noise of 160 samples (unsuppressed when the suppressor fails) and encodes them
// at `mode` into `output` (at least 32 bytes); the byte count, or -1 without an encoder.
int16_t TessaroAmr_GlobalEncode(const int16_t* input, int16_t count, uint8_t* output, int16_t mode);

}  // namespace tessaromedia
