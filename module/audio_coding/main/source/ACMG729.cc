/*
 * Supplies the G.729 parts that ACMGenericCodec leaves open. The base buffers audio and decides
 * about silence, then has InternalEncode turn a buffered frame into payload; decoding runs in the
 * jitter buffer, which reaches the decoder through what CodeDef fills in. Encoder and decoder
 * instances are created, initialised and freed independently, and the base's created and ready
 * flags must stay in step with them.
 */
#include "module/audio_coding/main/source/ACMG729.h"

#include "module/audio_codecs/g729/G729Interface.h"
#include "module/audio_coding/jittereq/source/JitterEqCodecDef.h"
#include "module/audio_coding/main/source/JitterEqFunctionAdapters.h"

namespace tessaromedia {

ACMG729::ACMG729(int16_t tableIndex) : ACMGenericCodec(tableIndex) {}

ACMG729::~ACMG729() {
  TessaroG729_FreeEnc(_encoderInstance);
  TessaroG729_FreeDec(_decoderInstance);
}

int16_t ACMG729::CodeDef(JitterEqCodecDef& definition, const CodecInst& codec) {
  if (!_decoderReady) return -1;
  using namespace jittereq_adapters;
  definition = JitterEqCodecDef{};
  definition.codecKind = kJitterEqG729;
  definition.payloadType = static_cast<int16_t>(codec.pltype);
  definition.decode = Decode<TessaroG729DecInst, TessaroG729_Decode>;
  definition.conceal = Conceal<TessaroG729DecInst, TessaroG729_DecodePlc>;
  definition.decoderInit = Init<TessaroG729DecInst, TessaroG729_DecoderInit>;
  // The instance stays owned by this wrapper, so the definition is usable only until
  // FreeDecoderSafe or the destructor frees it.
  definition.codecState = _decoderInstance;
  definition.sampleRate = 8000;
  return 0;
}

// Clearing both flags makes the next InitEncoderSafe create a new instance, and the null pointer
// keeps the destructor from freeing the old one again.
void ACMG729::FreeEncoderSafe() {
  _encoderCreated = false;
  _encoderReady = false;
  TessaroG729_FreeEnc(_encoderInstance);
  _encoderInstance = nullptr;
}

void ACMG729::FreeDecoderSafe() {
  _decoderCreated = false;
  _decoderReady = false;
  TessaroG729_FreeDec(_decoderInstance);
  _decoderInstance = nullptr;
}

int32_t ACMG729::ReplaceInternalDTXSafe(bool replaceInternalDTX) {
  if (replaceInternalDTX != _codecDTX) return 0;  // already as asked
  const bool dtx = _dtxOn;
  const bool vad = _vadOn;
  const int32_t mode = _vadMode;
  // With the codec's own DTX still off this frees the comfort-noise encoder; once it is on,
  // DisableDTX refuses and changes nothing.
  DisableDTX();
  // Must change before SetVADSafe runs, because EnableDTX and DisableDTX refuse while this flag is
  // set.
  _codecDTX = !replaceInternalDTX;
  const int16_t result = SetVADSafe(dtx, vad, mode);
  if (result == 1) {
    _vadOn = true;
    return 1;
  }
  if (result < 0) {
    _codecDTX = replaceInternalDTX;
    return -1;
  }
  return 0;
}

int32_t ACMG729::IsInternalDTXReplacedSafe(bool* internalDTXReplaced) {
  *internalDTXReplaced = !_codecDTX;
  return 0;
}

int16_t ACMG729::InternalEncode(uint8_t* payload, int16_t* payloadLength) {
  *payloadLength = 0;
  // One packet can hold several codec frames: 160 samples at 8 kHz are two 10 ms frames, whose
  // bytes are appended back to back.
  for (int piece = 0; piece < _frameLength / kG729FrameSamples; ++piece) {
    const int16_t bytes = TessaroG729_Encode(_encoderInstance, &_audioBuffer[_audioReadIx],
                                             kG729FrameSamples, payload + *payloadLength);
    // Advances before the error check, so the base also drops the piece that failed instead of
    // meeting it again on the next call.
    _audioReadIx = static_cast<int16_t>(_audioReadIx + kG729FrameSamples);
    if (bytes < 0) {
      *payloadLength = 0;
      return -1;
    }
    *payloadLength = static_cast<int16_t>(*payloadLength + bytes);
  }
  return *payloadLength;
}

// Also serves resets: the base's InternalResetEncoder calls it with the parameters of the last
// successful initialisation.
int16_t ACMG729::InternalInitEncoder(const CodecParams& params) {
  return TessaroG729_EncoderInit(_encoderInstance, params.enable_dtx ? 1 : 0);
}

int16_t ACMG729::InternalInitDecoder(const CodecParams&) {
  return TessaroG729_DecoderInit(_decoderInstance);
}

int16_t ACMG729::InternalCreateEncoder() { return TessaroG729_CreateEnc(&_encoderInstance); }

int16_t ACMG729::InternalCreateDecoder() { return TessaroG729_CreateDec(&_decoderInstance); }

void ACMG729::InternalFreeEncoderInstance(void* instance) {
  TessaroG729_FreeEnc(static_cast<TessaroG729EncInst*>(instance));
}

}  // namespace tessaromedia
