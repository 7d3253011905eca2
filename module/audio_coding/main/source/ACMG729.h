#pragma once

#include "module/audio_coding/main/source/ACMGenericCodec.h"

namespace tessaromedia {

struct TessaroG729DecInst;
struct TessaroG729EncInst;

// The G.729 wrapper (table entry 6): packets of 10 to 60 ms, 10 bytes per 10 ms.
class ACMG729 : public ACMGenericCodec {
 public:
  explicit ACMG729(int16_t tableIndex);
  ~ACMG729() override;

  int16_t CodeDef(JitterEqCodecDef& definition, const CodecInst& codec) override;

 protected:
  void FreeEncoderSafe() override;
  void FreeDecoderSafe() override;
  // Switches between the comfort noise of the base wrapper (replace true) and the codec's own
  // DTX (false), keeping the detector's settings.
  int32_t ReplaceInternalDTXSafe(bool replaceInternalDTX) override;
  int32_t IsInternalDTXReplacedSafe(bool* internalDTXReplaced) override;
  int16_t InternalEncode(uint8_t* payload, int16_t* payloadLength) override;
  int16_t InternalInitEncoder(const CodecParams& params) override;
  int16_t InternalInitDecoder(const CodecParams& params) override;
  int16_t InternalCreateEncoder() override;
  int16_t InternalCreateDecoder() override;
  void InternalFreeEncoderInstance(void* instance) override;

 private:
  TessaroG729EncInst* _encoderInstance = nullptr;
  TessaroG729DecInst* _decoderInstance = nullptr;
};

}  // namespace tessaromedia
