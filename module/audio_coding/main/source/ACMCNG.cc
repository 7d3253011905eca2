/*
 * Makes the comfort-noise decoder available to the jitter buffer at the sampling rate of its table
 * entry. The constructor looks that rate up once, and CodeDef later passes it on with the decoder
 * instance, which the wrapper still owns. The encoder side can be created and freed, but
 * initialising it or encoding with it fails.
 */
#include "module/audio_coding/main/source/ACMCNG.h"

#include "module/audio_codecs/cng/CngInterface.h"
#include "module/audio_coding/jittereq/source/JitterEqCodecDef.h"
#include "module/audio_coding/main/source/ACMCodecDB.h"

namespace tessaromedia {

// 32000 still fits in int16_t. An index outside the table yields -1, which CodeDef refuses.
ACMCNG::ACMCNG(int16_t tableIndex)
    : ACMGenericCodec(tableIndex),
      _cnFrequency(static_cast<int16_t>(ACMCodecDB::SamplingFrequency(tableIndex))) {}

ACMCNG::~ACMCNG() {
  TessaroCng_FreeEnc(_encoderInstance);
  TessaroCng_FreeDec(_decoderInstance);
}

int16_t ACMCNG::CodeDef(JitterEqCodecDef& definition, const CodecInst& codec) {
  if (!_decoderReady || (_cnFrequency != 8000 && _cnFrequency != 16000 && _cnFrequency != 32000)) {
    return -1;
  }
  // No decode, conceal or init function is set: the kind, the state and the rate are all that is
  // filled in.
  definition = JitterEqCodecDef{};
  definition.codecKind = kJitterEqCNG;
  definition.payloadType = static_cast<int16_t>(codec.pltype);
  definition.codecState = _decoderInstance;
  definition.sampleRate = _cnFrequency;
  return 0;
}

void ACMCNG::FreeEncoderSafe() {
  _encoderCreated = false;
  _encoderReady = false;
  TessaroCng_FreeEnc(_encoderInstance);
  _encoderInstance = nullptr;
}

void ACMCNG::FreeDecoderSafe() {
  _decoderCreated = false;
  _decoderReady = false;
  TessaroCng_FreeDec(_decoderInstance);
  // Keeps the destructor from freeing the decoder a second time.
  _decoderInstance = nullptr;
}

int16_t ACMCNG::EnableDTX() { return -1; }
int16_t ACMCNG::DisableDTX() { return -1; }

// The length is zeroed even though the call fails, so a caller never sees a stale value.
int16_t ACMCNG::InternalEncode(uint8_t*, int16_t* payloadLength) {
  *payloadLength = 0;
  return -1;
}

int16_t ACMCNG::InternalInitEncoder(const CodecParams&) { return -1; }

int16_t ACMCNG::InternalInitDecoder(const CodecParams&) {
  return TessaroCng_InitDec(_decoderInstance);
}

int16_t ACMCNG::InternalCreateEncoder() {
  if (TessaroCng_CreateEnc(&_encoderInstance) < 0) {
    // After a failed creation the member holds no leftover pointer for a later free.
    _encoderInstance = nullptr;
    return -1;
  }
  return 0;
}

int16_t ACMCNG::InternalCreateDecoder() {
  if (TessaroCng_CreateDec(&_decoderInstance) < 0) {
    _decoderInstance = nullptr;
    return -1;
  }
  return 0;
}

void ACMCNG::InternalFreeEncoderInstance(void* instance) {
  TessaroCng_FreeEnc(static_cast<TessaroCngEncInst*>(instance));
}

}  // namespace tessaromedia
