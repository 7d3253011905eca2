// SILK's entry points until the codec is built: nothing can be created.
#include "module/audio_codecs/silk/SilkInterface.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {
namespace {

// Logs the refused call and supplies the failure code, so that a create function can return the
// result directly.
int16_t Refuse(const char* what) {
  Trace::Add(kLevelError, kModuleAudioCoding, -1, "%s: SILK is not available", what);
  return -1;
}

}  // namespace

// The pointer is cleared before failing, so a caller that ignores the result holds null rather
// than an indeterminate value. The argument itself must not be null, as it is written without a
// check.
int16_t TessaroSilk_CreateEnc(TessaroSilkEncInst** instance) {
  *instance = nullptr;
  return Refuse("TessaroSilk_CreateEnc");
}

int16_t TessaroSilk_CreateDec(TessaroSilkDecInst** instance) {
  *instance = nullptr;
  return Refuse("TessaroSilk_CreateDec");
}

// Freeing succeeds whatever is passed, so cleanup after a failed create reports no second error.
int16_t TessaroSilk_FreeEnc(TessaroSilkEncInst*) { return 0; }
int16_t TessaroSilk_FreeDec(TessaroSilkDecInst*) { return 0; }
int16_t TessaroSilk_EncoderInit(TessaroSilkEncInst*, int16_t, int16_t, int16_t, int16_t) {
  return -1;
}
int16_t TessaroSilk_Encode(TessaroSilkEncInst*, const int16_t*, int16_t, uint8_t*) { return -1; }
int16_t TessaroSilk_SetBitrate(TessaroSilkEncInst*, int16_t) { return -1; }
int16_t TessaroSilk_SetDecoderRate(TessaroSilkDecInst*, int16_t) { return -1; }
int16_t TessaroSilk_DecoderInit(TessaroSilkDecInst*) { return -1; }
// Fails without a trace entry and leaves the output parameters unwritten.
int16_t TessaroSilk_Decode(TessaroSilkDecInst*, const uint8_t*, int16_t, int16_t*, int16_t,
                           int16_t*) {
  return -1;
}
int16_t TessaroSilk_DecodePlc(TessaroSilkDecInst*, int16_t*, int16_t) { return -1; }

}  // namespace tessaromedia
