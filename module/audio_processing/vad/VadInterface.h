#pragma once

#include <cstdint>

// The voice activity detector of our audio processing layer, used by the codec wrappers (to
// send comfort noise in pauses) and by the jitter buffer. It judges 10, 20 or 30 ms blocks at
// 8000, 16000 or 32000 Hz and refuses everything else. Inside, each 10 ms piece's energy is
// compared in fixed point with a tracked noise floor (the cost is a pass over the samples); a
// block is speech when any piece stands the mode's margin above the floor, or follows such a
// piece closely. Plain functions over a caller-owned instance; callers serialise the calls.
namespace tessaromedia {

struct VadInst;

// Allocates an instance (not initialised); 0, or -1 with *handle null.
int16_t TessaroVad_Create(VadInst** handle);
// Releases it (null is ignored); 0.
int16_t TessaroVad_Free(VadInst* handle);
// Starts the detector afresh in mode 0; 0, or -1 for a null instance.
int16_t TessaroVad_Init(VadInst* handle);
// Mode 0 (least aggressive: the most blocks judged speech) to 3 (the fewest). 0, or -1 for a
// mode outside 0..3 or an instance not initialised.
int16_t TessaroVad_set_mode(VadInst* handle, int16_t mode);
// 1 for speech, 0 for no speech, -1 for an instance not initialised, a rate other than 8000,
// 16000 or 32000 Hz, or a block that is not 10, 20 or 30 ms long.
int16_t TessaroVad_Process(VadInst* handle, int16_t rateHz, const int16_t* frame,
                           int16_t frameLength);

}  // namespace tessaromedia
