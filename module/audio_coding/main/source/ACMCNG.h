#pragma once

#include "module/audio_coding/main/source/ACMGenericCodec.h"

namespace tessaromedia {

struct TessaroCngDecInst;
struct TessaroCngEncInst;

// The comfort-noise wrapper (table entries 10, 11 and 12: 8000, 16000 and 32000 Hz). It is only
// ever a receive codec: its decoder is handed to the jitter buffer as the comfort-noise
// generator; encoding and DTX are refused.
class ACMCNG : public ACMGenericCodec {
 public:
  explicit ACMCNG(int16_t tableIndex);
  ~ACMCNG() override;

  int16_t CodeDef(JitterEqCodecDef& definition, const CodecInst& codec) override;

 protected:
  void FreeEncoderSafe() override;
  void FreeDecoderSafe() override;
  int16_t EnableDTX() override;
  int16_t DisableDTX() override;
  int16_t InternalEncode(uint8_t* payload, int16_t* payloadLength) override;
  int16_t InternalInitEncoder(const CodecParams& params) override;
  int16_t InternalInitDecoder(const CodecParams& params) override;
  int16_t InternalCreateEncoder() override;
  int16_t InternalCreateDecoder() override;
  void InternalFreeEncoderInstance(void* instance) override;

 private:
  TessaroCngEncInst* _encoderInstance = nullptr;
  TessaroCngDecInst* _decoderInstance = nullptr;
  int16_t _cnFrequency;
};

}  // namespace tessaromedia
