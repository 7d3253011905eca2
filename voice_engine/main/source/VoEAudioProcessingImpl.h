#pragma once

#include <atomic>
#include <cstdint>

#include "voice_engine/main/source/VoEAudioProcessing.h"

namespace tessaromedia {

namespace voe {
class SharedData;
}  // namespace voe

// The engine object's VoEAudioProcessing part: maps the mode codes onto the engine's processing
// module (near end) and forwards the far-end operations to the channel. Owns nothing; reaches the
// engine's state through `_shared`. No engine lock is taken: the processing module serialises
// its settings against its frames.
class VoEAudioProcessingImpl : public VoEAudioProcessing {
 public:
  int SetNsStatus(bool enable, NsMode mode = kNsUnchanged) override;
  int GetNsStatus(bool& enabled, NsMode& mode) override;
  int SetAgcStatus(bool enable, AgcMode mode = kAgcUnchanged) override;
  int GetAgcStatus(bool& enabled, AgcMode& mode) override;
  int SetAgcConfig(AgcConfig config) override;
  int GetAgcConfig(AgcConfig& config) override;
  int SetEcStatus(bool enable, EcMode mode = kEcUnchanged) override;
  int GetEcStatus(bool& enabled, EcMode& mode) override;
  void SetDelayOffsetMs(int offset) override;
  int DelayOffsetMs() override;
  int SetAECMMode(AecmMode mode = kAecmSpeakerphone, bool enableCNG = true) override;
  int GetAECMMode(AecmMode& mode, bool& enabledCNG) override;
  int EnableHighPassFilter(bool enable) override;
  bool IsHighPassFilterEnabled() override;
  int SetRxNsStatus(int channel, bool enable, NsMode mode = kNsUnchanged) override;
  int GetRxNsStatus(int channel, bool& enabled, NsMode& mode) override;
  int SetRxAgcStatus(int channel, bool enable, AgcMode mode = kAgcUnchanged) override;
  int GetRxAgcStatus(int channel, bool& enabled, AgcMode& mode) override;
  int SetRxAgcConfig(int channel, AgcConfig config) override;
  int GetRxAgcConfig(int channel, AgcConfig& config) override;
  int RegisterRxVadObserver(int channel, RxVadObserver& observer) override;
  int DeRegisterRxVadObserver(int channel) override;
  int VoiceActivityIndicator(int channel) override;
  int SetEcMetricsStatus(bool enable) override;
  int GetEcMetricsStatus(bool& enabled) override;
  int GetEchoMetrics(int& ERL, int& ERLE, int& RERL, int& A_NLP) override;
  int GetEcDelayMetrics(int& delay_median, int& delay_std) override;
  int StartDebugRecording(const char* fileNameUTF8) override;
  int StopDebugRecording() override;
  int SetTypingDetectionStatus(bool enable) override;
  int GetTypingDetectionStatus(bool& enabled) override;
  int TimeSinceLastTyping(int& seconds) override;
  int SetTypingDetectionParameters(int timeWindow, int costPerTyping, int reportingThreshold,
                                   int penaltyDecay, int typeEventDelay = 0) override;
  void EnableStereoChannelSwapping(bool enable) override;
  bool IsStereoChannelSwappingEnabled() override;

 protected:
  explicit VoEAudioProcessingImpl(voe::SharedData* shared);
  ~VoEAudioProcessingImpl() override;

 private:
  // The processing module once initialised; null with 8026 stored before Init.
  class AudioProcessing* InitializedModule();
  // The module for the operations without an initialisation check; null with 8026 stored
  // outside Init..Terminate, where there is no module.
  class AudioProcessing* ExistingModule();
  int32_t TraceId() const;

  // Which echo canceller the last successful SetEcStatus chose: true the full one.
  std::atomic<bool> _ecUsesAec{false};
  voe::SharedData* _shared;
};

}  // namespace tessaromedia
