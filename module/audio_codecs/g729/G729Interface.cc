/*
 * Wraps the bcg729 encoder and decoder channels in instances that the caller creates, initialises,
 * uses and frees, in that order. Creation only allocates the instance; Init opens the channel, and
 * until then Encode and Decode refuse to work. A null channel pointer is the sole mark of that
 * state, so each path that closes a channel must replace the pointer or delete the instance.
 */
#include "module/audio_codecs/g729/G729Interface.h"

// bcg729's headers declare C functions without a C++ guard.
extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}

#include <new>

namespace tessaromedia {

struct TessaroG729EncInst {
  bcg729EncoderChannelContextStruct* channel = nullptr;
};

struct TessaroG729DecInst {
  bcg729DecoderChannelContextStruct* channel = nullptr;
};

// The non-throwing new turns a failed allocation into a null instance and -1 instead of an
// exception.
int16_t TessaroG729_CreateEnc(TessaroG729EncInst** instance) {
  *instance = new (std::nothrow) TessaroG729EncInst;
  return *instance != nullptr ? 0 : -1;
}

int16_t TessaroG729_CreateDec(TessaroG729DecInst** instance) {
  *instance = new (std::nothrow) TessaroG729DecInst;
  return *instance != nullptr ? 0 : -1;
}

int16_t TessaroG729_EncoderInit(TessaroG729EncInst* instance, int16_t) {
  if (instance == nullptr) return -1;
  // A repeated Init starts with a fresh channel, and the old one must be closed first or it would
  // leak. If opening fails, the pointer becomes null and Encode refuses.
  if (instance->channel != nullptr) closeBcg729EncoderChannel(instance->channel);
  instance->channel = initBcg729EncoderChannel(/*enableVAD=*/0);
  return instance->channel != nullptr ? 0 : -1;
}

int16_t TessaroG729_DecoderInit(TessaroG729DecInst* instance) {
  if (instance == nullptr) return -1;
  if (instance->channel != nullptr) closeBcg729DecoderChannel(instance->channel);
  instance->channel = initBcg729DecoderChannel();
  return instance->channel != nullptr ? 0 : -1;
}

int16_t TessaroG729_Encode(TessaroG729EncInst* instance, const int16_t* input, int16_t,
                           uint8_t* output) {
  if (instance == nullptr || instance->channel == nullptr) return -1;
  uint8_t length = 0;
  // Voice detection is off in this channel, so each frame comes out as ten bytes and the reported
  // length is not needed.
  bcg729Encoder(instance->channel, input, output, &length);
  return kG729FrameBytes;
}

int16_t TessaroG729_Decode(TessaroG729DecInst* instance, const uint8_t* frame, int16_t bytes,
                           int16_t* decoded, int16_t decodedRoom, int16_t* speechType) {
  if (instance == nullptr || instance->channel == nullptr || decodedRoom < kG729FrameSamples) {
    return -1;
  }
  // From a payload longer than ten bytes only the first frame is decoded.
  const bool erased = frame == nullptr || bytes < kG729FrameBytes;
  // An erased frame is not read; the codec still gets ten readable bytes.
  const uint8_t nothing[kG729FrameBytes] = {};
  bcg729Decoder(instance->channel, erased ? nothing : frame, kG729FrameBytes, erased ? 1 : 0,
                /*SIDFrameFlag=*/0, /*rfc3389PayloadFlag=*/0, decoded);
  *speechType = 1;
  return kG729FrameSamples;
}

int16_t TessaroG729_DecodePlc(TessaroG729DecInst*, int16_t*, int16_t) { return 0; }

int16_t TessaroG729_FreeEnc(TessaroG729EncInst* instance) {
  if (instance == nullptr) return 0;
  // The instance holds the only pointer to its channel, so the channel has to be closed before the
  // delete.
  if (instance->channel != nullptr) closeBcg729EncoderChannel(instance->channel);
  delete instance;
  return 0;
}

int16_t TessaroG729_FreeDec(TessaroG729DecInst* instance) {
  if (instance == nullptr) return 0;
  if (instance->channel != nullptr) closeBcg729DecoderChannel(instance->channel);
  delete instance;
  return 0;
}

}  // namespace tessaromedia
