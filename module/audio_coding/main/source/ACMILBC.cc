/*
 * Stands in for an iLBC codec whose create, init, encode and definition calls all report failure,
 * leaving the rate check and the clearing of state flags as its working parts.
 */
#include "module/audio_coding/main/source/ACMILBC.h"

#include "module/audio_coding/jittereq/source/JitterEqCodecDef.h"

namespace tessaromedia {

ACMILBC::ACMILBC(int16_t tableIndex) : ACMGenericCodec(tableIndex) {}

int16_t ACMILBC::CodeDef(JitterEqCodecDef&, const CodecInst&) {
  TraceText("CodeDef: decoder not initialized for ILBC");
  return -1;
}

// Clearing the flags is enough, since InternalCreateEncoder never produces an instance that would
// have to be released.
void ACMILBC::FreeEncoderSafe() {
  _encoderCreated = false;
  _encoderReady = false;
}

void ACMILBC::FreeDecoderSafe() {
  _decoderCreated = false;
  _decoderReady = false;
}

// A refused rate leaves the stored one as it was: 13300 is stored, while 13000 returns -1 and
// changes nothing.
int16_t ACMILBC::SetBitRateSafe(int32_t bitRateBps) {
  if (bitRateBps != 13300 && bitRateBps != 15200) return -1;
  _encoderParams.codecInst.rate = bitRateBps;
  return 0;
}

int16_t ACMILBC::InternalEncode(uint8_t*, int16_t* payloadLength) {
  *payloadLength = 0;
  TraceText("InternalEncode: error in encode for ILBC");
  return -1;
}

int16_t ACMILBC::InternalInitEncoder(const CodecParams&) { return -1; }
int16_t ACMILBC::InternalInitDecoder(const CodecParams&) { return -1; }

int16_t ACMILBC::InternalCreateEncoder() {
  TraceText("InternalCreateEncoder: cannot create instance for ILBC encoder");
  return -1;
}

int16_t ACMILBC::InternalCreateDecoder() {
  TraceText("InternalCreateDecoder: cannot create instance for ILBC decoder");
  return -1;
}

void ACMILBC::InternalFreeEncoderInstance(void*) {}

}  // namespace tessaromedia
