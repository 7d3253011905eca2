/*
 * Runs speexdsp's preprocessor on the capture, one state per channel, to lower noise and, when
 * given echo filters, residual echo as well. Setters only store the wishes; ProcessCaptureLocked
 * creates the states on first need and passes on the settings that changed. A new format discards
 * the states, and the next frame that needs them builds new ones.
 */
#include "module/audio_processing/ns/NoiseSuppressionImpl.h"

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <cmath>

#include "module/audio_processing/agc/AudioProcessingErrors.h"

namespace tessaromedia {

namespace {

// Largest attenuation of noise in dB, by level.
constexpr int kSuppressionDb[4] = {-6, -12, -18, -25};

// Remembers the last value sent, so an unchanged setting costs no library call per frame. The
// record must be reset whenever its state is replaced.
void Control(SpeexPreprocessState* state, int request, int& applied, int value) {
  if (applied == value) return;
  speex_preprocess_ctl(state, request, &value);
  applied = value;
}

}  // namespace

NoiseSuppressionImpl::NoiseSuppressionImpl(std::mutex& crit) : crit_(crit) {}

NoiseSuppressionImpl::~NoiseSuppressionImpl() { Destroy(); }

void NoiseSuppressionImpl::Destroy() {
  for (int c = 0; c < kMaxChannels; ++c) {
    if (states_[c] != nullptr) speex_preprocess_state_destroy(states_[c]);
    states_[c] = nullptr;
    // A new state starts from the library's own defaults, so what was sent to the old one no
    // longer counts.
    applied_[c] = Applied();
  }
}

bool NoiseSuppressionImpl::MakeStates() {
  // The first state stands for all of them: they are made together, and a failure part way
  // destroys those already made, so the next frame tries again from the start.
  if (states_[0] != nullptr) return true;
  for (int c = 0; c < channels_; ++c) {
    states_[c] = speex_preprocess_state_init(sampleRateHz_ / 100, sampleRateHz_);
    if (states_[c] == nullptr) {
      Destroy();
      return false;
    }
    // The library's voice detector is off from the start and stays untouched: setting it at all,
    // even off, prints a warning on standard error.
    int off = 0;
    speex_preprocess_ctl(states_[c], SPEEX_PREPROCESS_SET_AGC, &off);
    speex_preprocess_ctl(states_[c], SPEEX_PREPROCESS_SET_DEREVERB, &off);
  }
  return true;
}

void NoiseSuppressionImpl::SetFormatLocked(int sampleRateHz, int channels) {
  Destroy();
  sampleRateHz_ = sampleRateHz;
  channels_ = channels;
}

double NoiseSuppressionImpl::BackgroundGainLocked() const {
  // Dividing by 10 rather than 20 makes this a ratio of power, not amplitude: -12 dB gives about
  // 0.063.
  return enabled_ ? std::pow(10.0, kSuppressionDb[level_] / 10.0) : 1.0;
}

void NoiseSuppressionImpl::ProcessCaptureLocked(int16_t* const* channels, int channelCount,
                                                int count, const ResidualEcho* echo) {
  if (!enabled_ && echo == nullptr) return;
  // The states are built for exactly 10 ms, 160 samples at 16000 Hz; a frame of another length
  // passes unprocessed.
  if (count != sampleRateHz_ / 100 || !MakeStates()) return;
  for (int c = 0; c < channelCount && c < channels_; ++c) {
    SpeexPreprocessState* state = states_[c];
    Applied& applied = applied_[c];
    SpeexEchoState_* filter = echo != nullptr ? echo->filters[c] : nullptr;
    // The preprocessor applies its spectral gains, echo suppression included, only while its
    // denoiser runs; with noise suppression off the denoiser runs with no noise attenuation.
    Control(state, SPEEX_PREPROCESS_SET_DENOISE, applied.denoise, enabled_ || filter != nullptr);
    Control(state, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, applied.noiseDb,
            enabled_ ? kSuppressionDb[level_] : 0);
    // Also runs when the filter becomes null, so the preprocessor lets go of an echo state that is
    // no longer supplied.
    if (applied.echo != filter) {
      speex_preprocess_ctl(state, SPEEX_PREPROCESS_SET_ECHO_STATE, filter);
      applied.echo = filter;
    }
    if (filter != nullptr) {
      Control(state, SPEEX_PREPROCESS_SET_ECHO_SUPPRESS, applied.echoDb, echo->suppressionDb);
      Control(state, SPEEX_PREPROCESS_SET_ECHO_SUPPRESS_ACTIVE, applied.echoActiveDb,
              echo->activeSuppressionDb);
    }
    speex_preprocess_run(state, channels[c]);
  }
}

int NoiseSuppressionImpl::Enable(bool enable) {
  std::lock_guard<std::mutex> hold(crit_);
  enabled_ = enable;
  return kApmNoError;
}

bool NoiseSuppressionImpl::is_enabled() const {
  std::lock_guard<std::mutex> hold(crit_);
  return enabled_;
}

int NoiseSuppressionImpl::set_level(Level level) {
  std::lock_guard<std::mutex> hold(crit_);
  // The level indexes the four-entry attenuation table, so this check keeps the lookups in bounds.
  if (level < kLow || level > kVeryHigh) return kApmBadParameterError;
  level_ = level;
  return kApmNoError;
}

NoiseSuppression::Level NoiseSuppressionImpl::level() const {
  std::lock_guard<std::mutex> hold(crit_);
  return level_;
}

}  // namespace tessaromedia
