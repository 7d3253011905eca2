#pragma once

#include <cstdint>

namespace tessaromedia {

struct JitterEqSignalState;

// Largest output of one expand call: a lag of 120 ms/8 kHz-samples × fsMult, or a noise-only
// request.
constexpr int kExpandMaxOutput = 510;

// Conceals one pitch period (or, with `noiseOnly`, `length` samples of background noise only).
// `length` is the wanted count for noise-only calls (0: 120 × fsMult, at most 510) and the
// produced count on return. 0 or −MASTER_SLAVE_ERROR.
int TessaroJitterEQ_Expand(JitterEqSignalState& signal, int16_t* out, int16_t& length,
                           bool noiseOnly);
// Noise-only expansions until `wanted` samples are produced; returns the count.
int TessaroJitterEQ_ExpandRepeated(JitterEqSignalState& signal, int16_t* out, int wanted);
// Learns the background noise from the played history (after normal output).
void TessaroJitterEQ_BgnUpdate(JitterEqSignalState& signal);
// Start values of the expand and background-noise states.
void JitterEq_ExpandInit(JitterEqSignalState& signal);

// Accelerate: removes one pitch period. 0, −MASTER_SLAVE_ERROR, or −JITTEREQ_INTERNAL_FAULT for
// an input shorter than 239 × fsMult (then passed through).
int TessaroJitterEQ_TimeCompress(JitterEqSignalState& signal, const int16_t* in, int length,
                                 int16_t* out, int& outLength);
// Pre-emptive expand: inserts one pitch period after the `oldLength` samples already played.
int TessaroJitterEQ_TimeExtend(JitterEqSignalState& signal, const int16_t* in, int length,
                               int oldLength, int16_t* out, int& outLength);
// Joins freshly decoded audio to a running concealment; rewrites the unplayed history. The
// output holds the samples that follow the history.
int TessaroJitterEQ_MergeAfterLoss(JitterEqSignalState& signal, int16_t* decoded, int length,
                                   int16_t* out, int& outLength);
// The normal routine: fades decoded audio in after a concealment or comfort noise. Returns the
// length, or −1 for a negative length.
int TessaroJitterEQ_PlayDecoded(JitterEqSignalState& signal, int16_t* decoded, int length,
                                int16_t* out, int& outLength);

// One block of RFC 3389 comfort noise (cross-faded from the history when noise starts).
// 0, or the negated decoder error.
int JitterEq_CngPlayback(JitterEqSignalState& signal, int16_t* out, int length);
// Comfort noise that continues the current noise period; 0 or the negated decoder error.
int JitterEq_CngContinue(JitterEqSignalState& signal, int16_t* out, int length);
// New SID parameters for the comfort-noise decoder; 0 or the negated decoder error.
int JitterEq_CngUpdate(JitterEqSignalState& signal, const uint8_t* sid, int length);
// Restarts the comfort-noise decoder when one is linked; its status.
int JitterEq_CngInit(JitterEqSignalState& signal);
// Tone samples of a telephone event into `out`; `length` −1 means one block. Returns the count
// or a negative DTMF error.
int JitterEq_ToneGenerate(JitterEqSignalState& signal, int event, int volume, int16_t* out,
                          int length);

}  // namespace tessaromedia
