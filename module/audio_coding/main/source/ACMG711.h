#pragma once

#include "module/audio_coding/main/source/ACMGenericCodec.h"

namespace tessaromedia {

// What the mu-law and A-law wrappers share: no codec state, one code byte per sample (channels
// interleaved), the decoder described to the jitter buffer with its law's functions, and the
// reordering of two-channel payloads for the two jitter buffers.
class ACMG711 : public ACMGenericCodec {
 public:
  using EncodeFunction = int16_t (*)(void*, const int16_t*, int16_t, uint8_t*);
  using DecodeFunction = int16_t (*)(void*, const uint8_t*, int16_t, int16_t*, int16_t, int16_t*);

  // Two-channel payloads arrive as L0 R0 L1 R1 …; they leave as L0 L1 … R0 R1 …, the first
  // channel's bytes first (an odd length keeps its extra byte with the first channel).
  void SplitStereoPacket(uint8_t* payload, int32_t* payloadLength) override;
  int16_t CodeDef(JitterEqCodecDef& definition, const CodecInst& codec) override;

 protected:
  ACMG711(int16_t tableIndex, EncodeFunction encode, DecodeFunction decode, int32_t monoKind,
          int32_t stereoKind);

  void FreeEncoderSafe() override;
  void FreeDecoderSafe() override;
  int16_t InternalEncode(uint8_t* payload, int16_t* payloadLength) override;
  int16_t InternalInitEncoder(const CodecParams& params) override;
  int16_t InternalInitDecoder(const CodecParams& params) override;
  int16_t InternalCreateEncoder() override;
  int16_t InternalCreateDecoder() override;
  void InternalFreeEncoderInstance(void* instance) override;

 private:
  EncodeFunction encode_;
  DecodeFunction decode_;
  int32_t monoKind_;
  int32_t stereoKind_;
};

}  // namespace tessaromedia
