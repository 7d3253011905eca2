/*
 * Wraps the AMR-NB codec behind the generic codec interface. InternalInitEncoder turns the
 * configured rate into a mode and decides on the codec's DTX; InternalEncode then encodes the
 * buffered audio frame by frame and packs the results into one payload. On the receiving side
 * CodeDef lends the initialised decoder to the jitter buffer, together with adapter functions for
 * decoding, concealment and reset. The wrapper keeps ownership of both codec instances.
 */
#include "module/audio_coding/main/source/ACMAMR.h"

#include <cstring>

#include "module/audio_codecs/amr/AmrInterface.h"
#include "module/audio_coding/jittereq/source/JitterEqCodecDef.h"
#include "module/audio_coding/main/source/JitterEqFunctionAdapters.h"

namespace tessaromedia {
namespace {

// Every payload starts with this byte.
constexpr uint8_t kNoModeRequest = 0xF0;
// Set in the table-of-contents byte of each frame but the last, so a receiver knows how many such
// bytes precede the data.
constexpr uint8_t kAnotherFrameFollows = 0x80;
constexpr int kMaxFramesPerPacket = 3;
// The index of a rate is its mode: 7950 is at index 5, so it selects mode 5.
constexpr int32_t kRates[8] = {4750, 5150, 5900, 6700, 7400, 7950, 10200, 12200};

// The type sits in bits 3 to 6; the mask drops the follow bit above them. Both 0x3C and 0xBC give
// 7.
int FrameType(uint8_t header) { return (header >> 3) & 0x0F; }

}  // namespace

ACMAMR::ACMAMR(int16_t tableIndex) : ACMGenericCodec(tableIndex) {}

ACMAMR::~ACMAMR() {
  TessaroAmr_FreeEnc(_encoderInstance);
  TessaroAmr_FreeDec(_decoderInstance);
}

// Refuses, leaving the definition untouched, until the decoder is ready. The definition holds a
// borrowed pointer to the decoder, so it must not be used after FreeDecoderSafe or the wrapper's
// destruction.
int16_t ACMAMR::CodeDef(JitterEqCodecDef& definition, const CodecInst& codec) {
  if (!_decoderReady) return -1;
  using namespace jittereq_adapters;
  definition = JitterEqCodecDef{};
  definition.codecKind = kJitterEqAMR;
  definition.payloadType = static_cast<int16_t>(codec.pltype);
  definition.decode = Decode<TessaroAmrDecInst, TessaroAmr_Decode>;
  definition.conceal = Conceal<TessaroAmrDecInst, TessaroAmr_DecodePlc>;
  definition.decoderInit = Init<TessaroAmrDecInst, TessaroAmr_DecoderInit>;
  definition.codecState = _decoderInstance;
  definition.sampleRate = 8000;
  return 0;
}

void ACMAMR::FreeEncoderSafe() {
  _encoderCreated = false;
  _encoderReady = false;
  TessaroAmr_FreeEnc(_encoderInstance);
  // Without the reset the destructor would free the same encoder again.
  _encoderInstance = nullptr;
}

void ACMAMR::FreeDecoderSafe() {
  _decoderCreated = false;
  _decoderReady = false;
  TessaroAmr_FreeDec(_decoderInstance);
  _decoderInstance = nullptr;
}

// An unknown rate leaves the current mode as it was.
int16_t ACMAMR::SetBitRateSafe(int32_t bitRateBps) {
  for (int16_t mode = 0; mode < 8; ++mode) {
    if (kRates[mode] == bitRateBps) {
      _amrMode = mode;
      return 0;
    }
  }
  return -1;
}

int16_t ACMAMR::InternalEncode(uint8_t* payload, int16_t* payloadLength) {
  *payloadLength = 0;
  // The mode is -1 until SetBitRateSafe has accepted a rate.
  if (_amrMode < 0 || _amrMode > 7) return -1;
  const int frames = _frameLength / kAmrFrameSamples;
  // Keeps the frame index inside the two local arrays, which have room for three frames.
  if (frames < 1 || frames > kMaxFramesPerPacket) return -1;
  uint8_t storage[kMaxFramesPerPacket][kAmrMaxStorageFrameBytes];
  int16_t lengths[kMaxFramesPerPacket];
  int noData = 0;
  for (int f = 0; f < frames; ++f) {
    lengths[f] = TessaroAmr_Encode(_encoderInstance, &_audioBuffer[_audioReadIx], kAmrFrameSamples,
                                   storage[f], _amrMode);
    // The next frame, or the next packet, reads on from here.
    _audioReadIx = static_cast<int16_t>(_audioReadIx + kAmrFrameSamples);
    if (lengths[f] < 0) return -1;
    // Past this check each length is at least 1, so the data length without the header byte is
    // never negative below.
    if (lengths[f] == 0) return 0;  // a codec error: no payload for this packet
    if (FrameType(storage[f][0]) == kAmrFrameTypeNoData) ++noData;
  }
  if (noData == frames) return 0;
  // No-data frames occur only with the codec's DTX, which runs on one-frame packets alone.
  if (noData > 0) return -1;
  int16_t length = 0;
  payload[length++] = kNoModeRequest;
  for (int f = 0; f < frames; ++f) {
    // The storage header doubles as the table-of-contents byte. In a three-frame packet, headers
    // of 0x3C go out as 0xBC, 0xBC, 0x3C.
    payload[length++] =
        static_cast<uint8_t>(storage[f][0] | (f + 1 < frames ? kAnotherFrameFollows : 0));
  }
  for (int f = 0; f < frames; ++f) {
    // The header is skipped, having been written above. Two frames of 32 stored bytes make a
    // payload of 1 + 2 + 2 * 31 = 65 bytes.
    std::memcpy(payload + length, storage[f] + 1, lengths[f] - 1);
    length = static_cast<int16_t>(length + lengths[f] - 1);
  }
  *payloadLength = length;
  return length;
}

int16_t ACMAMR::InternalInitEncoder(const CodecParams& params) {
  if (SetBitRateSafe(params.codecInst.rate) < 0) return -1;
  // With 320 or 480 samples per packet DTX stays off in the codec even when asked for, because
  // InternalEncode refuses a packet that mixes speech and no-data frames.
  const bool codecDtx = params.enable_dtx && params.codecInst.pacsize == kAmrFrameSamples;
  if (TessaroAmr_EncoderInit(_encoderInstance, codecDtx ? 1 : 0) < 0) return -1;
  return TessaroAmr_EncodeBitmode(_encoderInstance, 0) < 0 ? -1 : 0;
}

int16_t ACMAMR::InternalInitDecoder(const CodecParams&) {
  if (TessaroAmr_DecoderInit(_decoderInstance) < 0) return -1;
  return TessaroAmr_DecodeBitmode(_decoderInstance, 0) < 0 ? -1 : 0;
}

int16_t ACMAMR::InternalCreateEncoder() { return TessaroAmr_CreateEnc(&_encoderInstance); }

int16_t ACMAMR::InternalCreateDecoder() { return TessaroAmr_CreateDec(&_decoderInstance); }

// Frees just the instance passed in, which must be an AMR encoder; the member pointer and the
// state flags stay as they are.
void ACMAMR::InternalFreeEncoderInstance(void* instance) {
  TessaroAmr_FreeEnc(static_cast<TessaroAmrEncInst*>(instance));
}

}  // namespace tessaromedia
