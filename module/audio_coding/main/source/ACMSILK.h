#pragma once

#include "module/audio_coding/main/source/ACMGenericCodec.h"

namespace tessaromedia {

struct TessaroSilkDecInst;
struct TessaroSilkEncInst;

// The SILK codec's functions as the wrapper calls them: the codec's own by default; a test
// hands in a stand-in.
struct SilkCodecFunctions {
  int16_t (*createEnc)(TessaroSilkEncInst**);
  int16_t (*createDec)(TessaroSilkDecInst**);
  int16_t (*freeEnc)(TessaroSilkEncInst*);
  int16_t (*freeDec)(TessaroSilkDecInst*);
  int16_t (*encoderInit)(TessaroSilkEncInst*, int16_t, int16_t, int16_t, int16_t);
  int16_t (*encode)(TessaroSilkEncInst*, const int16_t*, int16_t, uint8_t*);
  int16_t (*setBitrate)(TessaroSilkEncInst*, int16_t);
  int16_t (*setDecoderRate)(TessaroSilkDecInst*, int16_t);
  int16_t (*decoderInit)(TessaroSilkDecInst*);
  // Handed to the jitter buffer: decode, concealment, decoder init over the decoder instance.
  int16_t (*decode)(void*, const uint8_t*, int16_t, int16_t*, int16_t, int16_t*);
  int16_t (*decodePlc)(void*, int16_t*, int16_t);
  int16_t (*decoderInitForJitterEq)(void*);

  static const SilkCodecFunctions& Codec();
};

// The SILK wrapper (table entries 7, 8 and 9: 8000, 12000 and 16000 Hz). One call encodes a
// whole packet (20 to 100 ms).
class ACMSILK : public ACMGenericCodec {
 public:
  explicit ACMSILK(int16_t tableIndex,
                   const SilkCodecFunctions& functions = SilkCodecFunctions::Codec());
  ~ACMSILK() override;

  int16_t CodeDef(JitterEqCodecDef& definition, const CodecInst& codec) override;

 protected:
  void FreeEncoderSafe() override;
  void FreeDecoderSafe() override;
  // Never refuses: the codec clamps the rate to its sampling rate's range, and the clamped rate
  // is the one recorded.
  int16_t SetBitRateSafe(int32_t bitRateBps) override;
  int16_t InternalEncode(uint8_t* payload, int16_t* payloadLength) override;
  int16_t InternalInitEncoder(const CodecParams& params) override;
  int16_t InternalInitDecoder(const CodecParams& params) override;
  int16_t InternalCreateEncoder() override;
  int16_t InternalCreateDecoder() override;
  void InternalFreeEncoderInstance(void* instance) override;

 private:
  const SilkCodecFunctions& functions_;
  TessaroSilkEncInst* _encoderInstance = nullptr;
  TessaroSilkDecInst* _decoderInstance = nullptr;
};

}  // namespace tessaromedia
