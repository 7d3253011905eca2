#pragma once

#include <cstdint>
#include <mutex>

#include "module/audio_processing/main/source/VoiceDetection.h"

namespace tessaromedia {

struct VadInst;

// Voice detection of AudioProcessing over our voice activity detector; the likelihood chooses the
// detector's mode. The public operations take the module's lock; the ...Locked ones run under it.
class VoiceDetectionImpl final : public VoiceDetection {
 public:
  explicit VoiceDetectionImpl(std::mutex& crit);
  ~VoiceDetectionImpl() override;
  VoiceDetectionImpl(const VoiceDetectionImpl&) = delete;
  VoiceDetectionImpl& operator=(const VoiceDetectionImpl&) = delete;

  // Restarts the detector for a rate of 8000, 16000 or 32000 Hz.
  void SetFormatLocked(int sampleRateHz);
  bool EnabledLocked() const { return enabled_; }
  // Judges one 10 ms mono frame; true for speech.
  bool ProcessCaptureLocked(const int16_t* samples, int count);

  // VoiceDetection
  int Enable(bool enable) override;
  bool is_enabled() const override;
  bool stream_has_voice() const override;
  int set_likelihood(Likelihood likelihood) override;
  Likelihood likelihood() const override;

 private:
  void RestartLocked();

  std::mutex& crit_;
  VadInst* vad_ = nullptr;
  bool enabled_ = false;
  bool hasVoice_ = false;
  Likelihood likelihood_ = kLowLikelihood;
  int sampleRateHz_ = 16000;
};

}  // namespace tessaromedia
