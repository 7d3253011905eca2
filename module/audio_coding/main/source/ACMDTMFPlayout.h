#pragma once

#include "module/audio_coding/main/source/ACMGenericCodec.h"

namespace tessaromedia {

// The telephone-event wrapper (table entry 13): a receive-only entry that tells the jitter
// buffer the payload type of telephone events, which the jitter buffer plays itself.
class ACMDTMFPlayout : public ACMGenericCodec {
 public:
  explicit ACMDTMFPlayout(int16_t tableIndex);

  int16_t CodeDef(JitterEqCodecDef& definition, const CodecInst& codec) override;

 protected:
  void FreeEncoderSafe() override;
  void FreeDecoderSafe() override;
  int16_t InternalEncode(uint8_t* payload, int16_t* payloadLength) override;
  int16_t InternalInitEncoder(const CodecParams& params) override;
  int16_t InternalInitDecoder(const CodecParams& params) override;
  int16_t InternalCreateEncoder() override;
  int16_t InternalCreateDecoder() override;
  void InternalFreeEncoderInstance(void* instance) override;
};

}  // namespace tessaromedia
