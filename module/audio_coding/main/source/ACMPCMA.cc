/*
 * Binds the shared G.711 wrapper to the A-law encode and decode functions and the mono and stereo
 * PCMA constants.
 */
#include "module/audio_coding/main/source/ACMPCMA.h"

#include "module/audio_codecs/g711/G711Interface.h"
#include "module/audio_coding/jittereq/source/JitterEqCodecDef.h"

namespace tessaromedia {

ACMPCMA::ACMPCMA(int16_t tableIndex)
    : ACMG711(tableIndex, TessaroG711_EncodeA, TessaroG711_DecodeA, kJitterEqPCMA,
              kJitterEqPCMAStereo) {}

}  // namespace tessaromedia
