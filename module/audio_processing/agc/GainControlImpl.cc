/*
 * Steers capture loudness in one of three modes. For a frame, AnalyzeCaptureLocked notes clipping,
 * then ProcessCaptureLocked tracks the speech peak, adapts either the digital gain or the proposed
 * microphone level, and ends in the limiter. In fixed mode the tracking is skipped and the limiter
 * itself carries the gain. The speech peak, in dB relative to full scale, is the state that both
 * adaptive loops work from. The public operations take the shared mutex, and the Locked methods
 * expect it to be held.
 */
#include "module/audio_processing/agc/GainControlImpl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "module/audio_processing/agc/AudioProcessingErrors.h"
#include "module/audio_processing/vad/VadInterface.h"

namespace tessaromedia {

namespace {

constexpr double kFullScale = 32767.0;
// A frame whose input has this many samples this close to full scale clipped on its way in.
constexpr int kSaturationMagnitude = 32000;
constexpr int kSaturatedSamples = 2;
// The adaptive digital gain stays within 0..30 dB; it rises slowly (10 dB/s) so that speech does
// not pump, and falls fast (50 dB/s) so that a louder talker is not clipped for long.
constexpr double kMaxAdaptiveGainDb = 30.0;
constexpr double kGainRiseDbPerFrame = 0.1;
constexpr double kGainFallDbPerFrame = 0.5;
// Share of a speech frame's peak that enters the smoothed speech peak (about 0.3 s to settle).
constexpr double kPeakSmoothing = 0.03;
// The analog loop moves the microphone level once per 30 speech frames, by at most 6 dB, when
// speech peaks are more than 2 dB off the target; a clipped frame cuts the level by 2 dB at once
// (at most every 100 ms).
constexpr int kSpeechFramesPerAdjustment = 30;
constexpr double kAnalogStepLimitDb = 6.0;
constexpr double kAnalogToleranceDb = 2.0;
constexpr double kSaturationCutDb = -2.0;
constexpr int kFramesBetweenSaturationCuts = 10;
// A level at the bottom of the scale cannot be raised by a factor: it first jumps by this share
// of the scale.
constexpr int kAnalogLiftDivisor = 16;
constexpr int16_t kSpeechVadMode = 1;
constexpr int kMaxAnalogLevel = 65535;

double ToFactor(double db) { return std::pow(10.0, db / 20.0); }

int PeakMagnitude(const int16_t* samples, int count) {
  int peak = 0;
  for (int i = 0; i < count; ++i) peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
  return peak;
}

}  // namespace

GainControlImpl::GainControlImpl(std::mutex& crit) : crit_(crit) {
  ConfigureLimiterLocked(sampleRateHz_, channels_, targetLevelDbfs_, compressionGainDb_,
                         limiterOn_);
  // The module also works without a speech detector: TrackSpeechLocked then reports no speech, so
  // the speech peak stays unknown and the digital gain does not move.
  if (TessaroVad_Create(&vad_) == 0) RestartAdaptationLocked();
}

GainControlImpl::~GainControlImpl() { TessaroVad_Free(vad_); }

// Uses the current mode_, since the compression gain goes to the limiter in kFixedDigital only and
// the adaptive modes run it at 0 dB. The settings are stored after the limiter has accepted them,
// so a refusal leaves both as they were. Success also resets the limiter's carried gain.
bool GainControlImpl::ConfigureLimiterLocked(int sampleRateHz, int channels, int target, int gain,
                                             bool limiterOn) {
  const int limiterGain = mode_ == kFixedDigital ? gain : 0;
  if (!limiter_.Configure(sampleRateHz, channels, target, limiterGain, limiterOn)) return false;
  sampleRateHz_ = sampleRateHz;
  channels_ = channels;
  targetLevelDbfs_ = target;
  compressionGainDb_ = gain;
  limiterOn_ = limiterOn;
  return true;
}

void GainControlImpl::RestartAdaptationLocked() {
  limiter_.Reset();
  if (vad_ != nullptr && TessaroVad_Init(vad_) == 0) TessaroVad_set_mode(vad_, kSpeechVadMode);
  speechPeakKnown_ = false;
  speechPeakDb_ = 0;
  gainDb_ = 0;
  speechFramesSinceAdjust_ = 0;
  // Starts at the full waiting time so that the first clipped frame can cut the level at once.
  framesSinceSaturationCut_ = kFramesBetweenSaturationCuts;
  saturated_ = false;
}

// A refused format returns before the restart, so the adaptation of the running stream survives.
bool GainControlImpl::SetFormatLocked(int sampleRateHz, int channels) {
  if (!ConfigureLimiterLocked(sampleRateHz, channels, targetLevelDbfs_, compressionGainDb_,
                              limiterOn_)) {
    return false;
  }
  RestartAdaptationLocked();
  return true;
}

// Has to see a frame before ProcessCaptureLocked does, because the analog loop reads this flag;
// otherwise it would act on an earlier frame's clipping. The count runs over both polarities, and
// one loud sample alone is not taken as clipping.
void GainControlImpl::AnalyzeCaptureLocked(const int16_t* samples, int count) {
  if (!enabled_) return;
  int loud = 0;
  for (int i = 0; i < count; ++i) {
    if (std::abs(static_cast<int>(samples[i])) >= kSaturationMagnitude) ++loud;
  }
  saturated_ = loud >= kSaturatedSamples;
}

// Returns whether the frame is speech and, if so, updates the smoothed peak. The detector hears
// the first channel only, while the peak is taken over all channels.
bool GainControlImpl::TrackSpeechLocked(const int16_t* samples, int samplesPerChannel) {
  // Holds 10 ms at 32000 Hz, the highest rate the limiter accepts.
  int16_t mono[320];
  for (int i = 0; i < samplesPerChannel; ++i) mono[i] = samples[i * channels_];
  if (vad_ == nullptr || TessaroVad_Process(vad_, static_cast<int16_t>(sampleRateHz_), mono,
                                            static_cast<int16_t>(samplesPerChannel)) != 1) {
    return false;
  }
  const int peak = PeakMagnitude(samples, samplesPerChannel * channels_);
  // A peak of at least 1 keeps the logarithm finite; the lowest result is about -90 dB.
  const double peakDb = 20.0 * std::log10(std::max(peak, 1) / kFullScale);
  // The first speech frame sets the peak directly, so the average need not climb from an arbitrary
  // start. Later, a frame at -20 dB moves a smoothed -30 dB to -29.7 dB.
  if (!speechPeakKnown_) {
    speechPeakDb_ = peakDb;
    speechPeakKnown_ = true;
  } else {
    speechPeakDb_ += kPeakSmoothing * (peakDb - speechPeakDb_);
  }
  return true;
}

// The peak was measured before this gain, so the gain does not feed back into its own input. With
// a target of 3 and speech at -23 dB, 20 dB are wanted, which takes 200 frames from zero. The
// lower bound of 0 dB means that speech above the target is left to the limiter.
void GainControlImpl::ApplyAdaptiveGainLocked(int16_t* samples, int samplesPerChannel) {
  const double before = gainDb_;
  if (speechPeakKnown_) {
    const double wanted =
        std::clamp(-static_cast<double>(targetLevelDbfs_) - speechPeakDb_, 0.0, kMaxAdaptiveGainDb);
    gainDb_ = wanted > gainDb_ ? std::min(wanted, gainDb_ + kGainRiseDbPerFrame)
                               : std::max(wanted, gainDb_ - kGainFallDbPerFrame);
  }
  // The gain is ramped across the frame from the previous frame's value, as a step at the frame
  // edge could be heard as a click.
  const double start = ToFactor(before);
  const double step = (ToFactor(gainDb_) - start) / samplesPerChannel;
  for (int f = 0; f < samplesPerChannel; ++f) {
    const double g = start + step * f;
    for (int c = 0; c < channels_; ++c) {
      int16_t& s = samples[f * channels_ + c];
      s = static_cast<int16_t>(std::clamp(std::nearbyint(g * s), -32768.0, 32767.0));
    }
  }
}

// Works from the level the device reported, not from the last proposal, so a device that ignored a
// request does not mislead it. Clipping takes precedence over the slower speech adjustment and
// restarts its frame count.
void GainControlImpl::AdjustAnalogLevelLocked(bool speech) {
  const int level = streamAnalogLevel_;
  ++framesSinceSaturationCut_;
  if (saturated_ && framesSinceSaturationCut_ >= kFramesBetweenSaturationCuts) {
    // A level of 200 is cut to 158, and the speech peak is then taken as about -2.05 dB.
    const int cut = static_cast<int>(std::floor(level * ToFactor(kSaturationCutDb)));
    proposedAnalogLevel_ = std::clamp(std::min(cut, level - 1), analogMinimum_, analogMaximum_);
    // Clipped speech peaked at full scale at least; at the new level it peaks that much lower.
    speechPeakKnown_ = proposedAnalogLevel_ > 0 && level > 0;
    if (speechPeakKnown_) {
      speechPeakDb_ = 20.0 * std::log10(static_cast<double>(proposedAnalogLevel_) / level);
    }
    framesSinceSaturationCut_ = 0;
    speechFramesSinceAdjust_ = 0;
    return;
  }
  if (speech) ++speechFramesSinceAdjust_;
  if (speechFramesSinceAdjust_ < kSpeechFramesPerAdjustment || !speechPeakKnown_) return;
  speechFramesSinceAdjust_ = 0;
  // With a target of 3 and a peak of -13 dB the error is 10 dB, limited to 6, so a level of 100
  // becomes 200.
  const double error = -static_cast<double>(targetLevelDbfs_) - speechPeakDb_;
  if (std::abs(error) <= kAnalogToleranceDb) return;
  const double stepDb = std::clamp(error, -kAnalogStepLimitDb, kAnalogStepLimitDb);
  int wanted = static_cast<int>(std::lround(level * ToFactor(stepDb)));
  // At low levels rounding can swallow the step: level 1 raised by 2.1 dB rounds back to 1, so it
  // is moved by one.
  if (wanted == level) wanted += error > 0 ? 1 : -1;
  // On a scale of 0..255, a level of 0 is lifted to 15, since multiplying zero would leave it
  // there.
  if (error > 0 && level <= analogMinimum_) {
    wanted = std::max(wanted, analogMinimum_ + (analogMaximum_ - analogMinimum_) / kAnalogLiftDivisor);
  }
  proposedAnalogLevel_ = std::clamp(wanted, analogMinimum_, analogMaximum_);
  // The remembered peak is shifted by the change just proposed, so the next decision does not
  // correct the same error again. A zero level gives no usable ratio, so the peak is learnt anew.
  if (level > 0 && proposedAnalogLevel_ > 0) {
    speechPeakDb_ += 20.0 * std::log10(static_cast<double>(proposedAnalogLevel_) / level);
  } else {
    speechPeakKnown_ = false;
  }
}

int GainControlImpl::ProcessCaptureLocked(int16_t* samples, int samplesPerChannel) {
  if (!enabled_) return kApmNoError;
  if (samplesPerChannel != sampleRateHz_ / 100) return kApmBadDataLengthError;
  // Unless the analog loop changes it, the proposal equals the level given for this frame.
  proposedAnalogLevel_ = streamAnalogLevel_;
  if (mode_ != kFixedDigital) {
    // Tracking must precede the gain, which overwrites the samples in place.
    const bool speech = TrackSpeechLocked(samples, samplesPerChannel);
    if (mode_ == kAdaptiveDigital) {
      ApplyAdaptiveGainLocked(samples, samplesPerChannel);
    } else {
      AdjustAnalogLevelLocked(speech);
    }
  }
  return limiter_.Process(samples, samplesPerChannel) ? kApmNoError : kApmBadDataLengthError;
}

int GainControlImpl::Enable(bool enable) {
  std::lock_guard<std::mutex> hold(crit_);
  // Only the change from off to on restarts the adaptation; enabling again leaves the learnt peak
  // and gain alone.
  if (enable && !enabled_) RestartAdaptationLocked();
  enabled_ = enable;
  if (!enable) saturated_ = false;
  return kApmNoError;
}

bool GainControlImpl::is_enabled() const {
  std::lock_guard<std::mutex> hold(crit_);
  return enabled_;
}

int GainControlImpl::set_stream_analog_level(int level) {
  std::lock_guard<std::mutex> hold(crit_);
  if (level < analogMinimum_ || level > analogMaximum_) return kApmBadParameterError;
  streamAnalogLevel_ = level;
  // Until a frame is processed, stream_analog_level returns the level just given and not an older
  // proposal.
  proposedAnalogLevel_ = level;
  return kApmNoError;
}

int GainControlImpl::stream_analog_level() {
  std::lock_guard<std::mutex> hold(crit_);
  return proposedAnalogLevel_;
}

int GainControlImpl::set_mode(Mode mode) {
  std::lock_guard<std::mutex> hold(crit_);
  if (mode != kAdaptiveAnalog && mode != kAdaptiveDigital && mode != kFixedDigital) {
    return kApmBadParameterError;
  }
  if (mode == mode_) return kApmNoError;
  // The mode has to change before the limiter is configured, because the limiter's gain is chosen
  // from it.
  mode_ = mode;
  ConfigureLimiterLocked(sampleRateHz_, channels_, targetLevelDbfs_, compressionGainDb_,
                         limiterOn_);
  RestartAdaptationLocked();
  return kApmNoError;
}

GainControl::Mode GainControlImpl::mode() const {
  std::lock_guard<std::mutex> hold(crit_);
  return mode_;
}

// The limiter's range check, 0..31, decides the result. The learnt speech peak and digital gain
// are kept, so the adaptive gain moves to the new target at its usual pace.
int GainControlImpl::set_target_level_dbfs(int level) {
  std::lock_guard<std::mutex> hold(crit_);
  return ConfigureLimiterLocked(sampleRateHz_, channels_, level, compressionGainDb_, limiterOn_)
             ? kApmNoError
             : kApmBadParameterError;
}

int GainControlImpl::target_level_dbfs() const {
  std::lock_guard<std::mutex> hold(crit_);
  return targetLevelDbfs_;
}

int GainControlImpl::set_compression_gain_db(int gain) {
  std::lock_guard<std::mutex> hold(crit_);
  return ConfigureLimiterLocked(sampleRateHz_, channels_, targetLevelDbfs_, gain, limiterOn_)
             ? kApmNoError
             : kApmBadParameterError;
}

int GainControlImpl::compression_gain_db() const {
  std::lock_guard<std::mutex> hold(crit_);
  return compressionGainDb_;
}

int GainControlImpl::enable_limiter(bool enable) {
  std::lock_guard<std::mutex> hold(crit_);
  ConfigureLimiterLocked(sampleRateHz_, channels_, targetLevelDbfs_, compressionGainDb_, enable);
  return kApmNoError;
}

bool GainControlImpl::is_limiter_enabled() const {
  std::lock_guard<std::mutex> hold(crit_);
  return limiterOn_;
}

int GainControlImpl::set_analog_level_limits(int minimum, int maximum) {
  std::lock_guard<std::mutex> hold(crit_);
  if (minimum < 0 || maximum > kMaxAnalogLevel || minimum >= maximum) return kApmBadParameterError;
  analogMinimum_ = minimum;
  analogMaximum_ = maximum;
  // Both levels are pulled into the new range: with a level of 200, limits of 0..100 make it 100.
  streamAnalogLevel_ = std::clamp(streamAnalogLevel_, minimum, maximum);
  proposedAnalogLevel_ = std::clamp(proposedAnalogLevel_, minimum, maximum);
  return kApmNoError;
}

int GainControlImpl::analog_level_minimum() const {
  std::lock_guard<std::mutex> hold(crit_);
  return analogMinimum_;
}

int GainControlImpl::analog_level_maximum() const {
  std::lock_guard<std::mutex> hold(crit_);
  return analogMaximum_;
}

bool GainControlImpl::stream_is_saturated() const {
  std::lock_guard<std::mutex> hold(crit_);
  return enabled_ && saturated_;
}

}  // namespace tessaromedia
