/*
 * Puts the SILK encoder and decoder behind the generic codec wrapper interface, calling the codec
 * through a table of function pointers. The create methods fill the two instance pointers, the
 * init methods configure them for a sampling rate, and encoding then consumes whole frames from
 * the audio buffer inherited from the base class. Decoding takes another path: CodeDef hands the
 * jitter buffer the decoder instance with its decode, concealment and init functions, and the
 * jitter buffer calls those directly. The wrapper owns both instances and releases them in the
 * free methods or the destructor.
 */
#include "module/audio_coding/main/source/ACMSILK.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "module/audio_codecs/silk/SilkInterface.h"
#include "module/audio_coding/jittereq/source/JitterEqCodecDef.h"
#include "module/audio_coding/main/source/JitterEqFunctionAdapters.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

const SilkCodecFunctions& SilkCodecFunctions::Codec() {
  using namespace jittereq_adapters;
  // Built on the first call and kept until the program ends, so wrappers can hold a plain
  // reference to it. The entries are matched by position, and freeDec and decoderInit have the
  // same signature: swapping those two would still compile.
  static const SilkCodecFunctions functions{
      TessaroSilk_CreateEnc,
      TessaroSilk_CreateDec,
      TessaroSilk_FreeEnc,
      TessaroSilk_FreeDec,
      TessaroSilk_EncoderInit,
      TessaroSilk_Encode,
      TessaroSilk_SetBitrate,
      TessaroSilk_SetDecoderRate,
      TessaroSilk_DecoderInit,
      Decode<TessaroSilkDecInst, TessaroSilk_Decode>,
      Conceal<TessaroSilkDecInst, TessaroSilk_DecodePlc>,
      Init<TessaroSilkDecInst, TessaroSilk_DecoderInit>,
  };
  return functions;
}

ACMSILK::ACMSILK(int16_t tableIndex, const SilkCodecFunctions& functions)
    : ACMGenericCodec(tableIndex), functions_(functions) {}

// An instance freed earlier by FreeEncoderSafe or FreeDecoderSafe is null here, which prevents a
// second free.
ACMSILK::~ACMSILK() {
  if (_encoderInstance != nullptr) functions_.freeEnc(_encoderInstance);
  if (_decoderInstance != nullptr) functions_.freeDec(_decoderInstance);
}

// Needs an initialized decoder; without one it returns -1 and leaves the definition untouched. A
// plfreq of 12000 selects kJitterEqSILK12, while an unlisted rate such as 24000 returns -1 with
// the definition already cleared.
int16_t ACMSILK::CodeDef(JitterEqCodecDef& definition, const CodecInst& codec) {
  if (!_decoderReady) {
    TraceText("CodeDef: decoder not initialized for SILK");
    return -1;
  }
  definition = JitterEqCodecDef{};
  switch (codec.plfreq) {
    case 8000:
      definition.codecKind = kJitterEqSILK8;
      break;
    case 12000:
      definition.codecKind = kJitterEqSILK12;
      break;
    case 16000:
      definition.codecKind = kJitterEqSILK16;
      break;
    default:
      return -1;
  }
  definition.payloadType = static_cast<int16_t>(codec.pltype);
  definition.decode = functions_.decode;
  definition.conceal = functions_.decodePlc;
  definition.decoderInit = functions_.decoderInitForJitterEq;
  // A borrowed pointer: the registration must be gone from the jitter buffer before this wrapper
  // frees the decoder.
  definition.codecState = _decoderInstance;
  definition.sampleRate = static_cast<int16_t>(codec.plfreq);
  return 0;
}

void ACMSILK::FreeEncoderSafe() {
  _encoderCreated = false;
  _encoderReady = false;
  if (_encoderInstance != nullptr) functions_.freeEnc(_encoderInstance);
  _encoderInstance = nullptr;
}

void ACMSILK::FreeDecoderSafe() {
  _decoderCreated = false;
  _decoderReady = false;
  if (_decoderInstance != nullptr) functions_.freeDec(_decoderInstance);
  _decoderInstance = nullptr;
}

int16_t ACMSILK::SetBitRateSafe(int32_t bitRateBps) {
  // The codec takes 16-bit rates: a higher wanted rate saturates rather than wrapping negative.
  const int16_t wanted = static_cast<int16_t>(std::clamp<int32_t>(bitRateBps, 0, INT16_MAX));
  const int16_t rate = functions_.setBitrate(_encoderInstance, wanted);
  char line[128];
  // Compared with the caller's 32-bit value, so a request of 40000, cut to 32767 above, is
  // reported even if the codec accepts 32767.
  if (rate != bitRateBps) {
    std::snprintf(line, sizeof(line), "Silk enc unsupported codec bitrate [%i], normalizing",
                  static_cast<int>(bitRateBps));
    TraceText(line);
  }
  std::snprintf(line, sizeof(line), "MSSilkEnc: Setting silk codec birate to [%i]", rate);
  TraceText(line, kLevelInfo);
  _encoderParams.codecInst.rate = rate;
  return 0;
}

int16_t ACMSILK::InternalEncode(uint8_t* payload, int16_t* payloadLength) {
  *payloadLength =
      functions_.encode(_encoderInstance, &_audioBuffer[_audioReadIx], _frameLength, payload);
  // On an error the read index stays where it is, so the samples of this frame are not skipped.
  if (*payloadLength < 0) {
    char line[96];
    std::snprintf(line, sizeof(line), "InternalEncode: error in encode for SILK %d",
                  *payloadLength);
    TraceText(line);
    *payloadLength = 0;
    return -1;
  }
  _audioReadIx = static_cast<int16_t>(_audioReadIx + _frameLength);
  return *payloadLength;
}

int16_t ACMSILK::InternalInitEncoder(const CodecParams& params) {
  const CodecInst& codec = params.codecInst;
  // The order is frequency, packet size, rate, DTX flag. All four are 16-bit integers, so the
  // compiler would not notice an exchange.
  const int16_t result = functions_.encoderInit(
      _encoderInstance, static_cast<int16_t>(codec.plfreq), static_cast<int16_t>(codec.pacsize),
      static_cast<int16_t>(codec.rate), params.enable_dtx ? 1 : 0);
  char line[128];
  std::snprintf(line, sizeof(line),
                "InternalInitEncoder: Silk InitEncoder freq=%d pacsize=%d rate=%d", codec.plfreq,
                codec.pacsize, codec.rate);
  TraceText(line);
  if (result < 0) {
    TraceText("InternalInitEncoder: Silk InitEncoder error!");
    return -1;
  }
  return 0;
}

int16_t ACMSILK::InternalInitDecoder(const CodecParams& params) {
  char line[96];
  std::snprintf(line, sizeof(line), "InternalInitDecoder: Silk InitDecoder freq=%d",
                params.codecInst.plfreq);
  TraceText(line, kLevelInfo);
  functions_.setDecoderRate(_decoderInstance, static_cast<int16_t>(params.codecInst.plfreq));
  // Any nonzero result is a failure here, while the create functions and encoderInit fail with a
  // negative one.
  if (functions_.decoderInit(_decoderInstance) != 0) {
    TraceText("InternalInitDecoder: Silk InitDecoder error!");
    return -1;
  }
  return 0;
}

int16_t ACMSILK::InternalCreateEncoder() {
  // The member's address is passed for the codec to fill, so an earlier instance must have been
  // freed first or its pointer is lost.
  if (functions_.createEnc(&_encoderInstance) < 0) {
    TraceText("InternalCreateEncoder: cannot create instance for SILK encoder");
    return -1;
  }
  return 0;
}

int16_t ACMSILK::InternalCreateDecoder() {
  if (functions_.createDec(&_decoderInstance) < 0) {
    TraceText("InternalCreateDecoder: cannot create instance for SILK decoder");
    return -1;
  }
  return 0;
}

// Frees the instance passed in and does not touch _encoderInstance. The pointer must really be a
// SILK encoder, since the cast checks nothing.
void ACMSILK::InternalFreeEncoderInstance(void* instance) {
  if (instance != nullptr) functions_.freeEnc(static_cast<TessaroSilkEncInst*>(instance));
}

}  // namespace tessaromedia
