#pragma once

#include <cstdint>

// The noise suppressor of our audio processing layer (used in front of the voice-message
// encoder): speexdsp's preprocessor with its denoiser on, at 8000, 16000 or 32000 Hz, on blocks
// of 10 or 20 ms. Plain functions over a caller-owned instance; callers serialise the calls.
namespace tessaromedia {

struct NsInst;

// Allocates an instance (not initialised); 0, or -1 with *handle null.
int16_t TessaroNs_Create(NsInst** handle);
// Releases it (null is ignored); 0.
int16_t TessaroNs_Free(NsInst* handle);
// Starts the suppressor afresh for a rate (8000, 16000 or 32000 Hz) with policy 0. 0, or -1.
int16_t TessaroNs_Init(NsInst* handle, int32_t rateHz);
// Policy 0 (mildest, 6 dB at most) to 3 (strongest, 25 dB at most). 0, or -1 for another policy
// or an instance not initialised.
int16_t TessaroNs_set_policy(NsInst* handle, int16_t policy);
// Suppresses the noise of one block of 10 or 20 ms at the instance's rate into `out` (which may
// be `in`). The first block fixes the block length; another length starts the suppressor afresh.
// 0, or -1 (nothing written) for an instance not initialised or a block of another duration.
int16_t TessaroNs_Process(NsInst* handle, const int16_t* in, int16_t* out, int16_t length);

}  // namespace tessaromedia
