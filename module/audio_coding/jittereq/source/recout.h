#pragma once

#include <cstdint>

namespace tessaromedia {

struct JitterEqInstance;
struct JitterEqSignalState;

// (Re)initialises the signal half for a rate, keeping the comfort-noise decoder, the links, the
// VAD hook, the background-noise mode, the statistics and the master/slave record. 0, a negative
// CODEC_DB_UNSUPPORTED_FS, or the comfort-noise decoder's and VAD's combined non-zero status.
int JitterEqSignal_Init(JitterEqSignalState& signal, int rate);
// Initialises the VAD hook for the current rate; its combined status.
int JitterEqSignal_VadInit(JitterEqSignalState& signal);
// Clears the speech history.
void JitterEqSignal_Flush(JitterEqSignalState& signal);
// A slave moves its play position to where its master plays (the shared record's master
// timestamp less its unplayed samples), within the history.
void JitterEqSignal_AlignSlave(JitterEqSignalState& signal);
// One output cycle: exactly one block into `out` on success. 0 or a negative code; some
// failures still deliver a block (see the entry points).
int TessaroJitterEQ_RecOutInternal(JitterEqInstance& instance, int16_t* out, int16_t& length,
                                   int16_t noDecode);

}  // namespace tessaromedia
