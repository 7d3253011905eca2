#include "module/audio_processing/vad/VadInterface.h"

#include <speex/speex_preprocess.h>

#include <cstring>
#include <new>

namespace tessaromedia {

struct VadInst {
  bool initialised = false;
  int16_t mode = 0;
  int rate = 0;  // the rate `preprocessor` was made for
  SpeexPreprocessState* preprocessor = nullptr;
  int16_t piece[320];  // 10 ms at 32 kHz: speexdsp works in place
};

namespace {

// Speech probabilities (percent) from which a 10 ms piece counts as speech, by mode. speexdsp's
// probability stays high for about 100 ms after speech ends, so the thresholds sit high.
constexpr int kThresholds[4] = {78, 81, 83, 88};

void Forget(VadInst* instance) {
  if (instance->preprocessor != nullptr) speex_preprocess_state_destroy(instance->preprocessor);
  instance->preprocessor = nullptr;
  instance->rate = 0;
}

bool Prepare(VadInst* instance, int rate) {
  if (instance->preprocessor != nullptr && instance->rate == rate) return true;
  Forget(instance);
  instance->preprocessor = speex_preprocess_state_init(rate / 100, rate);
  if (instance->preprocessor == nullptr) return false;
  int off = 0;
  speex_preprocess_ctl(instance->preprocessor, SPEEX_PREPROCESS_SET_DENOISE, &off);
  speex_preprocess_ctl(instance->preprocessor, SPEEX_PREPROCESS_SET_AGC, &off);
  speex_preprocess_ctl(instance->preprocessor, SPEEX_PREPROCESS_SET_DEREVERB, &off);
  instance->rate = rate;
  return true;
}

bool ValidBlock(int rate, int length) {
  if (rate != 8000 && rate != 16000 && rate != 32000) return false;
  const int piece = rate / 100;
  return length == piece || length == 2 * piece || length == 3 * piece;
}

}  // namespace

int16_t TessaroVad_Create(VadInst** handle) {
  *handle = new (std::nothrow) VadInst;
  return *handle != nullptr ? 0 : -1;
}

int16_t TessaroVad_Free(VadInst* handle) {
  if (handle == nullptr) return 0;
  Forget(handle);
  delete handle;
  return 0;
}

int16_t TessaroVad_Init(VadInst* handle) {
  if (handle == nullptr) return -1;
  Forget(handle);
  handle->mode = 0;
  handle->initialised = true;
  return 0;
}

int16_t TessaroVad_set_mode(VadInst* handle, int16_t mode) {
  if (handle == nullptr || !handle->initialised || mode < 0 || mode > 3) return -1;
  handle->mode = mode;
  return 0;
}

int16_t TessaroVad_Process(VadInst* handle, int16_t rateHz, const int16_t* frame,
                           int16_t frameLength) {
  if (handle == nullptr || !handle->initialised || !ValidBlock(rateHz, frameLength)) return -1;
  if (!Prepare(handle, rateHz)) return -1;
  const int piece = rateHz / 100;
  int16_t active = 0;
  // Every piece runs, so that the preprocessor follows the whole stream.
  for (int start = 0; start < frameLength; start += piece) {
    std::memcpy(handle->piece, frame + start, piece * sizeof(int16_t));
    speex_preprocess_run(handle->preprocessor, handle->piece);
    int probability = 0;
    speex_preprocess_ctl(handle->preprocessor, SPEEX_PREPROCESS_GET_PROB, &probability);
    if (probability >= kThresholds[handle->mode]) active = 1;
  }
  return active;
}

}  // namespace tessaromedia
