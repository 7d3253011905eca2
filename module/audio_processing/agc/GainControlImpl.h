#pragma once

#include <cstdint>
#include <mutex>

#include "module/audio_processing/agc/DigitalLimiter.h"
#include "module/audio_processing/agc/GainControl.h"

namespace tessaromedia {

struct VadInst;

// The gain control of AudioProcessing. The public operations take the module's lock; the
// ...Locked ones run under it, called by the module for each capture frame: first
// AnalyzeCaptureLocked on the frame as it arrived (saturation), then ProcessCaptureLocked on the
// processed frame (speech level, gain, limiter, the proposed microphone level).
class GainControlImpl final : public GainControl {
 public:
  explicit GainControlImpl(std::mutex& crit);
  ~GainControlImpl() override;
  GainControlImpl(const GainControlImpl&) = delete;
  GainControlImpl& operator=(const GainControlImpl&) = delete;

  // Sets the stream format and restarts the adaptation; false for a rate or channel count the
  // gain stages cannot take.
  bool SetFormatLocked(int sampleRateHz, int channels);
  bool EnabledLocked() const { return enabled_; }
  // Notes whether the input clipped, from all samples of the frame as it arrived.
  void AnalyzeCaptureLocked(const int16_t* samples, int count);
  // Applies the mode's gain and the limiter in place; an AudioProcessing code.
  int ProcessCaptureLocked(int16_t* samples, int samplesPerChannel);

  // GainControl
  int Enable(bool enable) override;
  bool is_enabled() const override;
  int set_stream_analog_level(int level) override;
  int stream_analog_level() override;
  int set_mode(Mode mode) override;
  Mode mode() const override;
  int set_target_level_dbfs(int level) override;
  int target_level_dbfs() const override;
  int set_compression_gain_db(int gain) override;
  int compression_gain_db() const override;
  int enable_limiter(bool enable) override;
  bool is_limiter_enabled() const override;
  int set_analog_level_limits(int minimum, int maximum) override;
  int analog_level_minimum() const override;
  int analog_level_maximum() const override;
  bool stream_is_saturated() const override;

 private:
  bool ConfigureLimiterLocked(int sampleRateHz, int channels, int target, int gain, bool limiterOn);
  void RestartAdaptationLocked();
  // Follows the speech peaks of a frame; true when the frame held speech.
  bool TrackSpeechLocked(const int16_t* samples, int samplesPerChannel);
  void ApplyAdaptiveGainLocked(int16_t* samples, int samplesPerChannel);
  void AdjustAnalogLevelLocked(bool speech);

  std::mutex& crit_;
  DigitalLimiter limiter_;
  VadInst* vad_ = nullptr;  // finds the speech frames whose peaks the adaptive modes follow
  bool enabled_ = false;
  Mode mode_ = kFixedDigital;
  int sampleRateHz_ = 16000;
  int channels_ = 1;
  int targetLevelDbfs_ = 3;
  int compressionGainDb_ = 9;
  bool limiterOn_ = true;
  int analogMinimum_ = 0;
  int analogMaximum_ = 255;
  int streamAnalogLevel_ = 0;    // the level the device reported for the coming frame
  int proposedAnalogLevel_ = 0;  // the level asked for after the last frame
  bool saturated_ = false;
  // Adaptation state.
  bool speechPeakKnown_ = false;
  double speechPeakDb_ = 0;       // smoothed peak level of speech frames, dBFS
  double gainDb_ = 0;             // the adaptive digital gain now applied
  int speechFramesSinceAdjust_ = 0;
  int framesSinceSaturationCut_ = 0;
};

}  // namespace tessaromedia
