/*
 * Binds the shared G.711 wrapper to the mu-law encode and decode functions and the mono and stereo
 * PCMU constants.
 */
#include "module/audio_coding/main/source/ACMPCMU.h"

#include "module/audio_codecs/g711/G711Interface.h"
#include "module/audio_coding/jittereq/source/JitterEqCodecDef.h"

namespace tessaromedia {

ACMPCMU::ACMPCMU(int16_t tableIndex)
    : ACMG711(tableIndex, TessaroG711_EncodeU, TessaroG711_DecodeU, kJitterEqPCMU,
              kJitterEqPCMUStereo) {}

}  // namespace tessaromedia
