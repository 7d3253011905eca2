/*
 * Wraps the opencore-amrnb encoder and decoder in plain functions over small handle structs, and
 * adds one process-wide encoder that puts a noise suppressor in front. An encoder gets its codec
 * state at initialisation, not at creation, while a decoder has it as soon as it is created.
 * Decoding first walks the whole payload in CountFrames, then rebuilds one storage frame at a time
 * for the library. The global functions take the lock and then go through the same per-instance
 * functions as other callers.
 */
#include "module/audio_codecs/amr/AmrInterface.h"

#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>

#include <cstring>
#include <mutex>
#include <new>

#include "module/audio_processing/ns/NsInterface.h"

namespace tessaromedia {

// opencore-amr keeps its encoder's speech and SID-synchronisation state in one handle, so the
// second stays empty.
struct TessaroAmrEncInst {
  // Null until TessaroAmr_EncoderInit succeeds; encoding is refused while it is null.
  void* speechEncoder = nullptr;
  void* sidSync = nullptr;
};

struct TessaroAmrDecInst {
  void* decoder = nullptr;
};

namespace {

constexpr int kTableOfContentsFollows = 0x80;
constexpr int kHighestAcceptedFrameType = kAmrFrameTypeSid;
// Indexed by frame type, without the header byte: type 7 has 31 bytes here and 32 as a storage
// frame.
constexpr int16_t kFrameDataBytes[kHighestAcceptedFrameType + 1] = {12, 13, 15, 17, 19,
                                                                    20, 26, 31, 5};
constexpr int kNoiseSuppressorRate = 8000;
constexpr int16_t kNoiseSuppressorPolicy = 3;

// The mask drops the follow bit, so 0x3C and 0xBC both give type 7.
int FrameType(uint8_t header) { return (header >> 3) & 0x0F; }

// The frame count of a payload, or -1 when it must be refused.
int CountFrames(const uint8_t* payload, int bytes) {
  // The shortest payload that could be read has a CMR byte and one table-of-contents entry.
  if (bytes < 2) return -1;
  int entries = 0;
  int position = 1;  // past the CMR byte
  while (true) {
    if (position >= bytes) return -1;  // the table of contents runs past the payload
    const uint8_t entry = payload[position++];
    ++entries;
    if ((entry & kTableOfContentsFollows) == 0) break;
  }
  // Frame data starts right after the last entry. With entries 0xBC and 0x04 (types 7 and 0) it
  // starts at 3, and the sum goes 3 + 31 + 12 = 46, so the payload needs at least 46 bytes. Bytes
  // left over after the last frame are accepted.
  int data = position;
  for (int e = 0; e < entries; ++e) {
    const int type = FrameType(payload[1 + e]);
    // Must come before the table lookup: the four type bits can give up to 15, but the table ends
    // at 8. No-data entries (type 15) are refused here as well.
    if (type > kHighestAcceptedFrameType) return -1;
    data += kFrameDataBytes[type];
    if (data > bytes) return -1;
  }
  return entries;
}

struct GlobalEncoder {
  std::mutex lock;
  TessaroAmrEncInst* encoder = nullptr;  // Guarded by lock.
  NsInst* suppressor = nullptr;          // Guarded by lock.
};

GlobalEncoder& Global() {
  // Built on first use; the language makes that initialisation safe when several threads arrive
  // together.
  static GlobalEncoder global;
  return global;
}

}  // namespace

int16_t TessaroAmr_FrameDataBytes(int frameType) {
  if (frameType < 0 || frameType > kHighestAcceptedFrameType) return -1;
  return kFrameDataBytes[frameType];
}

int16_t TessaroAmr_CreateEnc(TessaroAmrEncInst** instance) {
  *instance = new (std::nothrow) TessaroAmrEncInst;
  return *instance != nullptr ? 0 : -1;
}

int16_t TessaroAmr_EncoderInit(TessaroAmrEncInst* instance, int16_t dtx) {
  if (instance == nullptr) return -1;
  // A repeated initialisation releases the old state first. If the library then returns null, the
  // instance counts as uninitialised again.
  if (instance->speechEncoder != nullptr) Encoder_Interface_exit(instance->speechEncoder);
  instance->speechEncoder = Encoder_Interface_init(dtx != 0 ? 1 : 0);
  return instance->speechEncoder != nullptr ? 0 : -1;
}

int16_t TessaroAmr_Encode(TessaroAmrEncInst* instance, const int16_t* input, int16_t,
                          uint8_t* output, int16_t mode) {
  // The mode is checked before the cast because the library's enumeration continues past the eight
  // speech modes.
  if (instance == nullptr || instance->speechEncoder == nullptr || mode < 0 || mode > 7) return -1;
  // The codec writes into the samples it is given, although it takes them as constant.
  int16_t samples[kAmrFrameSamples];
  std::memcpy(samples, input, sizeof(samples));
  const int length = Encoder_Interface_Encode(instance->speechEncoder, static_cast<Mode>(mode),
                                              samples, output, 0);
  return static_cast<int16_t>(length < 0 ? 0 : length);
}

int16_t TessaroAmr_EncodeBitmode(TessaroAmrEncInst*, int16_t) { return 0; }

int16_t TessaroAmr_FreeEnc(TessaroAmrEncInst* instance) {
  if (instance == nullptr) return 0;
  if (instance->speechEncoder != nullptr) Encoder_Interface_exit(instance->speechEncoder);
  delete instance;
  return 0;
}

int16_t TessaroAmr_CreateDec(TessaroAmrDecInst** instance) {
  *instance = new (std::nothrow) TessaroAmrDecInst;
  if (*instance == nullptr) return -1;
  (*instance)->decoder = Decoder_Interface_init();
  // Without a codec state the half-built instance is deleted and the caller's pointer cleared, so
  // a failed creation leaves nothing to free.
  if ((*instance)->decoder == nullptr) {
    delete *instance;
    *instance = nullptr;
    return -1;
  }
  return 0;
}

int16_t TessaroAmr_DecoderInit(TessaroAmrDecInst*) { return 0; }

int16_t TessaroAmr_DecodeBitmode(TessaroAmrDecInst*, int16_t) { return 0; }

int16_t TessaroAmr_Decode(TessaroAmrDecInst* instance, const uint8_t* payload, int16_t bytes,
                          int16_t* decoded, int16_t decodedRoom, int16_t*) {
  if (instance == nullptr || payload == nullptr) return -1;
  const int frames = CountFrames(payload, bytes);
  // The product is compared as an int, before any narrowing. Since decodedRoom is at most 32767,
  // an accepted count also fits the 16-bit return value.
  if (frames < 0 || frames * kAmrFrameSamples > decodedRoom) return -1;
  const uint8_t* data = payload + 1 + frames;
  for (int f = 0; f < frames; ++f) {
    // The codec reads one storage frame: the table-of-contents byte, then the frame's data.
    uint8_t frame[kAmrMaxStorageFrameBytes] = {};
    const uint8_t entry = payload[1 + f];
    const int size = kFrameDataBytes[FrameType(entry)];
    frame[0] = entry;
    // The largest frame, 31 bytes, fills the 32-byte buffer exactly after its header byte.
    std::memcpy(frame + 1, data, size);
    Decoder_Interface_Decode(instance->decoder, frame, decoded + f * kAmrFrameSamples, 0);
    data += size;
  }
  return static_cast<int16_t>(frames * kAmrFrameSamples);
}

int16_t TessaroAmr_DecodePlc(TessaroAmrDecInst*, int16_t*, int16_t) { return 0; }

int16_t TessaroAmr_FreeDec(TessaroAmrDecInst* instance) {
  if (instance == nullptr) return 0;
  // Needs no null check: creation never hands out an instance without a codec state.
  Decoder_Interface_exit(instance->decoder);
  delete instance;
  return 0;
}

int16_t TessaroAmr_GlobalEncoderCreate() {
  GlobalEncoder& global = Global();
  std::lock_guard<std::mutex> hold(global.lock);
  // Creations are not counted: a second one keeps the existing encoder and its state, and a single
  // free removes it.
  if (global.encoder != nullptr) return 0;
  if (TessaroNs_Create(&global.suppressor) != 0) global.suppressor = nullptr;
  return TessaroAmr_CreateEnc(&global.encoder);
}

int16_t TessaroAmr_GlobalEncoderFree() {
  GlobalEncoder& global = Global();
  std::lock_guard<std::mutex> hold(global.lock);
  if (global.encoder == nullptr) return 0;
  TessaroNs_Free(global.suppressor);
  global.suppressor = nullptr;
  const int16_t result = TessaroAmr_FreeEnc(global.encoder);
  // Clearing the pointer is what makes later initialise and encode calls return -1 and lets the
  // next creation start anew.
  global.encoder = nullptr;
  return result;
}

int16_t TessaroAmr_GlobalEncoderInit(int16_t dtx) {
  GlobalEncoder& global = Global();
  std::lock_guard<std::mutex> hold(global.lock);
  if (global.encoder == nullptr) return -1;
  if (global.suppressor != nullptr) {
    (void)TessaroNs_Init(global.suppressor, kNoiseSuppressorRate);
    (void)TessaroNs_set_policy(global.suppressor, kNoiseSuppressorPolicy);
  }
  // The per-instance functions take no lock themselves, so calling them with this non-recursive
  // mutex held cannot deadlock.
  return TessaroAmr_EncoderInit(global.encoder, dtx);
}

int16_t TessaroAmr_GlobalEncode(const int16_t* input, int16_t count, uint8_t* output,
                                int16_t mode) {
  GlobalEncoder& global = Global();
  // Held until the frame is encoded, so another thread cannot free the encoder halfway through.
  std::lock_guard<std::mutex> hold(global.lock);
  if (global.encoder == nullptr) return -1;
  int16_t suppressed[kAmrFrameSamples] = {};
  const bool clean = global.suppressor != nullptr &&
                     TessaroNs_Process(global.suppressor, input, suppressed, kAmrFrameSamples) == 0;
  return TessaroAmr_Encode(global.encoder, clean ? suppressed : input, count, output, mode);
}

}  // namespace tessaromedia
