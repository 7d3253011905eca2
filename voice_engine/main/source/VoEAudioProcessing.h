#pragma once

#include <cstdint>

namespace tessaromedia {

class RxVadObserver;
class VoiceEngine;

// Noise-suppression modes; a mode outside the list sets the moderate level. The mode types take
// any int, as callers pass codes outside the lists.
enum NsMode : int {
  kNsUnchanged = 0,
  kNsDefault = 1,
  kNsConference = 2,
  kNsLowSuppression = 3,
  kNsModerateSuppression = 4,
  kNsHighSuppression = 5,
  kNsVeryHighSuppression = 6
};

// Gain-control modes. The adaptive analog mode is refused: a phone's gain runs digitally.
enum AgcMode : int {
  kAgcUnchanged = 0,
  kAgcDefault = 1,
  kAgcAdaptiveAnalog = 2,
  kAgcAdaptiveDigital = 3,
  kAgcFixedDigital = 4
};

// Echo-control modes: the full canceller (1-3) or the mobile one (4); 0 keeps the family the
// last successful setting chose.
enum EcMode : int { kEcUnchanged = 0, kEcDefault = 1, kEcConference = 2, kEcAec = 3, kEcAecm = 4 };

// The route from loudspeaker to microphone that the mobile echo canceller is tuned for.
enum AecmMode : int {
  kAecmQuietEarpieceOrHeadset = 0,
  kAecmEarpiece = 1,
  kAecmLoudEarpiece = 2,
  kAecmSpeakerphone = 3,
  kAecmLoudSpeakerphone = 4
};

struct AgcConfig {
  uint16_t targetLeveldBOv;           // target peak level, dB below full scale
  uint16_t digitalCompressionGaindB;  // gain range of the digital compression stage
  bool limiterEnable;                 // hard limiter on the output
};

// Audio processing of the voice engine: the near end's noise suppression, gain control, echo
// control, high-pass filter, echo metrics, debug recording and typing detection; each channel's
// far-end noise suppression and gain control and its voice-activity reports.
//
// Every operation returns 0 on success and -1 on failure, storing the code for
// VoEBase::LastError; operations fail with 8026 before Init (except the delay offset, the
// high-pass filter and the stereo swapping) and channel operations with 8002 for an unknown
// channel. Any thread.
class VoEAudioProcessing {
 public:
  // Adds a reference to the engine; null for a null engine.
  static VoEAudioProcessing* GetInterface(VoiceEngine* voiceEngine);

  // Gives back one reference of the engine; the new count (0: the engine is gone).
  virtual int Release() = 0;

  // The level is set even when disabling; mode 0 keeps the current level.
  virtual int SetNsStatus(bool enable, NsMode mode = kNsUnchanged) = 0;
  virtual int GetNsStatus(bool& enabled, NsMode& mode) = 0;
  // Mode 2 is refused with 8005; the audio device's own gain flag follows `enable` unless the
  // mode is fixed digital.
  virtual int SetAgcStatus(bool enable, AgcMode mode = kAgcUnchanged) = 0;
  virtual int GetAgcStatus(bool& enabled, AgcMode& mode) = 0;
  virtual int SetAgcConfig(AgcConfig config) = 0;
  virtual int GetAgcConfig(AgcConfig& config) = 0;
  // Enabling one echo canceller switches the other off; mode 5 and above is refused with 8005.
  virtual int SetEcStatus(bool enable, EcMode mode = kEcUnchanged) = 0;
  // Mode 3 for the full canceller, 4 for the mobile one.
  virtual int GetEcStatus(bool& enabled, EcMode& mode) = 0;
  virtual void SetDelayOffsetMs(int offset) = 0;
  virtual int DelayOffsetMs() = 0;
  // A mode outside 0..4 sets 0.
  virtual int SetAECMMode(AecmMode mode = kAecmSpeakerphone, bool enableCNG = true) = 0;
  virtual int GetAECMMode(AecmMode& mode, bool& enabledCNG) = 0;
  virtual int EnableHighPassFilter(bool enable) = 0;
  virtual bool IsHighPassFilterEnabled() = 0;

  // Far-end processing of one channel's playout.
  virtual int SetRxNsStatus(int channel, bool enable, NsMode mode = kNsUnchanged) = 0;
  virtual int GetRxNsStatus(int channel, bool& enabled, NsMode& mode) = 0;
  // Modes 2 and 5 and above are refused with 8005.
  virtual int SetRxAgcStatus(int channel, bool enable, AgcMode mode = kAgcUnchanged) = 0;
  virtual int GetRxAgcStatus(int channel, bool& enabled, AgcMode& mode) = 0;
  virtual int SetRxAgcConfig(int channel, AgcConfig config) = 0;
  virtual int GetRxAgcConfig(int channel, AgcConfig& config) = 0;
  // One observer per channel (a second is refused with 8088), told each change of the played
  // audio's voice activity on the playout thread.
  virtual int RegisterRxVadObserver(int channel, RxVadObserver& observer) = 0;
  virtual int DeRegisterRxVadObserver(int channel) = 0;
  // 1 when the last frame encoded for sending was speech, 0 otherwise; -1 on failure.
  virtual int VoiceActivityIndicator(int channel) = 0;

  // Metrics and delay logging of the full echo canceller together.
  virtual int SetEcMetricsStatus(bool enable) = 0;
  virtual int GetEcMetricsStatus(bool& enabled) = 0;
  // The latest values in dB; -1 (warning 8097) while the full echo canceller is off.
  virtual int GetEchoMetrics(int& ERL, int& ERLE, int& RERL, int& A_NLP) = 0;
  // The echo's delay in ms; -1 (warning 8097) while the full echo canceller is off.
  virtual int GetEcDelayMetrics(int& delay_median, int& delay_std) = 0;
  // The processing module's own results (0 or its negative code).
  virtual int StartDebugRecording(const char* fileNameUTF8) = 0;
  virtual int StopDebugRecording() = 0;

  virtual int SetTypingDetectionStatus(bool enable) = 0;
  virtual int GetTypingDetectionStatus(bool& enabled) = 0;
  // -1 with 8003 while typing detection is off.
  virtual int TimeSinceLastTyping(int& seconds) = 0;
  // A zero leaves its value unchanged.
  virtual int SetTypingDetectionParameters(int timeWindow, int costPerTyping,
                                           int reportingThreshold, int penaltyDecay,
                                           int typeEventDelay = 0) = 0;
  virtual void EnableStereoChannelSwapping(bool enable) = 0;
  virtual bool IsStereoChannelSwappingEnabled() = 0;

 protected:
  VoEAudioProcessing() = default;
  virtual ~VoEAudioProcessing() = default;
};

}  // namespace tessaromedia
