/*
 * Gives telephone events a place among the codecs without any coding: CodeDef passes on their
 * payload type, and the encoder and decoder hooks do nothing and report success.
 */
#include "module/audio_coding/main/source/ACMDTMFPlayout.h"

#include "module/audio_coding/jittereq/source/JitterEqCodecDef.h"

namespace tessaromedia {

ACMDTMFPlayout::ACMDTMFPlayout(int16_t tableIndex) : ACMGenericCodec(tableIndex) {}

int16_t ACMDTMFPlayout::CodeDef(JitterEqCodecDef& definition, const CodecInst& codec) {
  // Clearing the definition first leaves its function and state pointers null, so nothing from an
  // earlier use of the same object remains.
  definition = JitterEqCodecDef{};
  definition.codecKind = kJitterEqAVT;
  definition.payloadType = static_cast<int16_t>(codec.pltype);
  definition.sampleRate = 8000;
  return 0;
}

void ACMDTMFPlayout::FreeEncoderSafe() {}
void ACMDTMFPlayout::FreeDecoderSafe() {}

int16_t ACMDTMFPlayout::InternalEncode(uint8_t*, int16_t* payloadLength) {
  *payloadLength = 0;
  return 0;
}

int16_t ACMDTMFPlayout::InternalInitEncoder(const CodecParams&) { return 0; }
int16_t ACMDTMFPlayout::InternalInitDecoder(const CodecParams&) { return 0; }
int16_t ACMDTMFPlayout::InternalCreateEncoder() { return 0; }
int16_t ACMDTMFPlayout::InternalCreateDecoder() { return 0; }
void ACMDTMFPlayout::InternalFreeEncoderInstance(void*) {}

}  // namespace tessaromedia
