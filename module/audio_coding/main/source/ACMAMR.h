#pragma once

#include "module/audio_coding/main/source/ACMGenericCodec.h"

namespace tessaromedia {

struct TessaroAmrDecInst;
struct TessaroAmrEncInst;

// The AMR-NB wrapper (table entry 5). Its payload is octet-aligned (RFC 4867): a codec mode
// request byte 0xF0, one table-of-contents byte per 160-sample frame (1, 2 or 3 frames for
// packets of 160, 320 or 480 samples), then the frames' data. The codec's own DTX is used only
// for one-frame packets, where a no-data frame gives no payload; longer packets always carry
// speech frames (the comfort noise of DTX covers their pauses).
class ACMAMR : public ACMGenericCodec {
 public:
  explicit ACMAMR(int16_t tableIndex);
  ~ACMAMR() override;

  int16_t CodeDef(JitterEqCodecDef& definition, const CodecInst& codec) override;

 protected:
  void FreeEncoderSafe() override;
  void FreeDecoderSafe() override;
  // The eight AMR-NB rates choose the mode 0..7; any other rate is refused. The rate reported
  // by EncoderParams stays the one the encoder was initialised with.
  int16_t SetBitRateSafe(int32_t bitRateBps) override;
  int16_t InternalEncode(uint8_t* payload, int16_t* payloadLength) override;
  int16_t InternalInitEncoder(const CodecParams& params) override;
  int16_t InternalInitDecoder(const CodecParams& params) override;
  int16_t InternalCreateEncoder() override;
  int16_t InternalCreateDecoder() override;
  void InternalFreeEncoderInstance(void* instance) override;

 private:
  TessaroAmrEncInst* _encoderInstance = nullptr;
  TessaroAmrDecInst* _decoderInstance = nullptr;
  int16_t _amrMode = -1;
};

}  // namespace tessaromedia
