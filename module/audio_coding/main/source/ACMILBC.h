#pragma once

#include "module/audio_coding/main/source/ACMGenericCodec.h"

namespace tessaromedia {

// The iLBC wrapper (table entry 4). No iLBC codec is available here: its encoder and decoder
// cannot be created, so the entry is never offered, sent or received; its rate and packet-size
// rules remain for callers that ask.
class ACMILBC : public ACMGenericCodec {
 public:
  explicit ACMILBC(int16_t tableIndex);

  int16_t CodeDef(JitterEqCodecDef& definition, const CodecInst& codec) override;

 protected:
  void FreeEncoderSafe() override;
  void FreeDecoderSafe() override;
  // 13300 (30 ms mode) and 15200 (20 ms mode) are taken; other rates are refused.
  int16_t SetBitRateSafe(int32_t bitRateBps) override;
  int16_t InternalEncode(uint8_t* payload, int16_t* payloadLength) override;
  int16_t InternalInitEncoder(const CodecParams& params) override;
  int16_t InternalInitDecoder(const CodecParams& params) override;
  int16_t InternalCreateEncoder() override;
  int16_t InternalCreateDecoder() override;
  void InternalFreeEncoderInstance(void* instance) override;
};

}  // namespace tessaromedia
