/*
 * Wraps the TessaroVad detector, which the object creates and frees. Frames yield a decision that
 * is returned and also kept for later queries; a new format or a switch from off to on restarts
 * the detector and forgets it.
 */
#include "module/audio_processing/main/source/VoiceDetectionImpl.h"

#include "module/audio_processing/agc/AudioProcessingErrors.h"
#include "module/audio_processing/vad/VadInterface.h"

namespace tessaromedia {

namespace {

// The detector's modes run from the most frames judged speech (0) to the fewest (3).
int16_t ModeFor(VoiceDetection::Likelihood likelihood) {
  // Reverses the scale: kVeryLowLikelihood (0) becomes mode 3 and kHighLikelihood (3) becomes mode
  // 0.
  return static_cast<int16_t>(VoiceDetection::kHighLikelihood - likelihood);
}

}  // namespace

VoiceDetectionImpl::VoiceDetectionImpl(std::mutex& crit) : crit_(crit) {
  if (TessaroVad_Create(&vad_) == 0) RestartLocked();
}

VoiceDetectionImpl::~VoiceDetectionImpl() { TessaroVad_Free(vad_); }

void VoiceDetectionImpl::RestartLocked() {
  hasVoice_ = false;
  // The mode is set again after initialising, so a restart keeps the chosen likelihood.
  if (vad_ != nullptr && TessaroVad_Init(vad_) == 0) TessaroVad_set_mode(vad_, ModeFor(likelihood_));
}

void VoiceDetectionImpl::SetFormatLocked(int sampleRateHz) {
  sampleRateHz_ = sampleRateHz;
  RestartLocked();
}

bool VoiceDetectionImpl::ProcessCaptureLocked(const int16_t* samples, int count) {
  // Only a result of 1 counts as speech; a missing detector or other result means none. Rates up
  // to 32000 fit the 16-bit argument.
  hasVoice_ = vad_ != nullptr && TessaroVad_Process(vad_, static_cast<int16_t>(sampleRateHz_),
                                                    samples, static_cast<int16_t>(count)) == 1;
  return hasVoice_;
}

int VoiceDetectionImpl::Enable(bool enable) {
  std::lock_guard<std::mutex> hold(crit_);
  if (vad_ == nullptr) return kApmCreationFailedError;
  // Enabling twice does not restart a running detector.
  if (enable && !enabled_) RestartLocked();
  enabled_ = enable;
  if (!enable) hasVoice_ = false;
  return kApmNoError;
}

bool VoiceDetectionImpl::is_enabled() const {
  std::lock_guard<std::mutex> hold(crit_);
  return enabled_;
}

bool VoiceDetectionImpl::stream_has_voice() const {
  std::lock_guard<std::mutex> hold(crit_);
  return hasVoice_;
}

int VoiceDetectionImpl::set_likelihood(Likelihood likelihood) {
  std::lock_guard<std::mutex> hold(crit_);
  if (likelihood < kVeryLowLikelihood || likelihood > kHighLikelihood) return kApmBadParameterError;
  likelihood_ = likelihood;
  // Takes effect on the running detector without restarting it.
  if (vad_ != nullptr) TessaroVad_set_mode(vad_, ModeFor(likelihood));
  return kApmNoError;
}

VoiceDetection::Likelihood VoiceDetectionImpl::likelihood() const {
  std::lock_guard<std::mutex> hold(crit_);
  return likelihood_;
}

}  // namespace tessaromedia
