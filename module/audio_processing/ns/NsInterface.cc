/*
 * Runs 16-bit blocks through one speexdsp preprocessor per instance, made lazily because its block
 * length is known only when a block arrives. Init stores the rate and drops the old preprocessor;
 * the next accepted block builds a new one and gives it the stored policy. A policy may therefore
 * be set before or between blocks, but Init must come first, as a rate of 0 makes set_policy and
 * Process fail.
 */
#include "module/audio_processing/ns/NsInterface.h"

#include <speex/speex_preprocess.h>

#include <cstring>
#include <new>
#include <vector>

namespace tessaromedia {

struct NsInst {
  int32_t rate = 0;  // 0: not initialised
  int16_t policy = 0;
  int16_t blockLength = 0;  // the length `preprocessor` was made for
  SpeexPreprocessState* preprocessor = nullptr;
  std::vector<int16_t> block;  // speexdsp works in place
};

namespace {

// Largest attenuation of noise in dB, by policy.
constexpr int kSuppressionDb[4] = {-6, -12, -18, -25};

// Rate and policy survive, so that Prepare can rebuild with them.
void Forget(NsInst* instance) {
  if (instance->preprocessor != nullptr) speex_preprocess_state_destroy(instance->preprocessor);
  instance->preprocessor = nullptr;
  instance->blockLength = 0;
}

// Before the first block there is nothing to tell; Prepare calls this again once the preprocessor
// exists.
void ApplyPolicy(NsInst* instance) {
  if (instance->preprocessor == nullptr) return;
  int suppression = kSuppressionDb[instance->policy];
  speex_preprocess_ctl(instance->preprocessor, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &suppression);
}

bool Prepare(NsInst* instance, int16_t length) {
  // Going from 80 to 160 samples at 8000 Hz rebuilds the preprocessor and loses what it had learnt
  // of the noise.
  if (instance->preprocessor != nullptr && instance->blockLength == length) return true;
  Forget(instance);
  instance->preprocessor = speex_preprocess_state_init(length, instance->rate);
  if (instance->preprocessor == nullptr) return false;
  int on = 1, off = 0;
  speex_preprocess_ctl(instance->preprocessor, SPEEX_PREPROCESS_SET_DENOISE, &on);
  speex_preprocess_ctl(instance->preprocessor, SPEEX_PREPROCESS_SET_AGC, &off);
  speex_preprocess_ctl(instance->preprocessor, SPEEX_PREPROCESS_SET_DEREVERB, &off);
  instance->blockLength = length;
  instance->block.resize(length);
  ApplyPolicy(instance);
  return true;
}

}  // namespace

int16_t TessaroNs_Create(NsInst** handle) {
  *handle = new (std::nothrow) NsInst;
  return *handle != nullptr ? 0 : -1;
}

int16_t TessaroNs_Free(NsInst* handle) {
  if (handle == nullptr) return 0;
  Forget(handle);
  delete handle;
  return 0;
}

int16_t TessaroNs_Init(NsInst* handle, int32_t rateHz) {
  if (handle == nullptr || (rateHz != 8000 && rateHz != 16000 && rateHz != 32000)) return -1;
  Forget(handle);
  handle->rate = rateHz;
  handle->policy = 0;
  return 0;
}

int16_t TessaroNs_set_policy(NsInst* handle, int16_t policy) {
  // The range check also keeps the index into kSuppressionDb within its four entries.
  if (handle == nullptr || handle->rate == 0 || policy < 0 || policy > 3) return -1;
  handle->policy = policy;
  ApplyPolicy(handle);
  return 0;
}

int16_t TessaroNs_Process(NsInst* handle, const int16_t* in, int16_t* out, int16_t length) {
  if (handle == nullptr || handle->rate == 0) return -1;
  const int piece = handle->rate / 100;
  // At 16000 Hz a piece is 160, so 160 and 320 pass. Checking before Prepare keeps a refused
  // length from discarding the running preprocessor.
  if (length != piece && length != 2 * piece) return -1;
  if (!Prepare(handle, length)) return -1;
  std::memcpy(handle->block.data(), in, length * sizeof(int16_t));
  speex_preprocess_run(handle->preprocessor, handle->block.data());
  std::memcpy(out, handle->block.data(), length * sizeof(int16_t));
  return 0;
}

}  // namespace tessaromedia
