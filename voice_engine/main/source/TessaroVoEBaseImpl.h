#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "module/audio_device/main/source/AudioDeviceObserver.h"
#include "module/audio_device/main/source/AudioTransport.h"
#include "module/interface/AudioFrame.h"
#include "voice_engine/main/source/VoEBase.h"

namespace tessaromedia {

class CriticalSectionWrapper;

namespace voe {
class SharedData;
}

// The engine's base interface, and its AudioTransport (captured and played blocks of the audio
// device) and AudioDeviceObserver (device errors and warnings). The shared audio device records
// while any channel sends and plays while any channel plays.
//
// Threads: interface operations from API threads; RecordedDataIsAvailable on the capture thread,
// NeedMorePlayData on the render thread, the device reports on the process thread. The callback
// lock guards the observer; the gain settings and microphone levels are atomics. Lock order: API
// lock, then callback lock, then the registry's locks.
class TessaroVoEBaseImpl : public VoEBase, public AudioTransport, public AudioDeviceObserver {
 public:
  // VoEBase
  int RegisterVoiceEngineObserver(VoiceEngineObserver& observer) override;
  int DeRegisterVoiceEngineObserver() override;
  int Init(AudioDeviceModule* external_adm = nullptr) override;
  int Terminate() override;
  int MaxNumOfChannels() override;
  int CreateChannel() override;
  int DeleteChannel(int channel) override;
  int SetLocalReceiver(int channel, int port, int RTCPport = -1, const char ipAddr[64] = nullptr,
                       const char multiCastAddr[64] = nullptr) override;
  int GetLocalReceiver(int channel, int& port, int& RTCPport, char ipAddr[64]) override;
  int SetSendDestination(int channel, int port, const char ipAddr[64], int sourcePort = -1,
                         int RTCPport = -1) override;
  int GetSendDestination(int channel, int& port, char ipAddr[64], int& sourcePort,
                         int& RTCPport) override;
  int StartReceive(int channel) override;
  int StopListen(int channel) override;
  int StartPlayout(int channel) override;
  int StopPlayout(int channel) override;
  int StartSend(int channel) override;
  int StopSend(int channel) override;
  int GetVersion(char version[1024]) override;
  int LastError() override;
  int SetOnHoldStatus(int channel, bool enable, int mode = 0) override;
  int GetOnHoldStatus(int channel, bool& enabled, int& mode) override;
  int SetJitterEQPlayoutMode(int channel, int mode) override;
  int GetJitterEQPlayoutMode(int channel, int& mode) override;
  int SetJitterEQBGNMode(int channel, int mode) override;
  int GetJitterEQBGNMode(int channel, int& mode) override;
  int SetPayloadProcessor(int channel, PayloadProcessor* processor, const char* key,
                          int value) override;
  int SendRaw(int channel, const void* data, int length, int isRTCP, int port = 0,
              const char* ip = nullptr) override;
  int NoiseSuppression(const void* in, void* out, uint32_t nSamples, uint8_t nBytesPerSample,
                       uint8_t nChannels, uint32_t samplesPerSec, uint32_t totalDelayMS,
                       int32_t clockDrift, uint32_t currentMicLevel,
                       uint32_t mixingFrequency) override;
  int setProcessData(int channel, bool flag, bool flag2) override;
  int pause(int channel, bool mute) override;
  int setEnlargeAudioFlagOutgoing(bool flag, double factor) override;
  int setEnlargeAudioFlagIncoming(bool flag, double factor) override;
  int RegisterAudioDevice() override;
  int DeRegisterAudioDevice() override;
  int SetNetworkType(int channel, bool isWifi) override;
  int SetDtmfCb(int channel, DtmfCallback callback) override;
  int SetMediaTimeoutCb(int channel, MediaTimeoutCallback callback) override;
  int SetStunCb(int channel, StunCallback callback) override;
  int SetReceivePayloadCb(int channel, ReceivePayloadCallback callback) override;

  // AudioTransport
  int32_t RecordedDataIsAvailable(const void* audioSamples, uint32_t nSamples,
                                  uint8_t nBytesPerSample, uint8_t nChannels,
                                  uint32_t samplesPerSec, uint32_t totalDelayMS,
                                  int32_t clockDrift, uint32_t currentMicLevel,
                                  uint32_t& newMicLevel) override;
  int32_t NeedMorePlayData(uint32_t nSamples, uint8_t nBytesPerSample, uint8_t nChannels,
                           uint32_t samplesPerSec, void* audioSamples,
                           uint32_t& nSamplesOut) override;
  // AudioDeviceObserver
  void OnErrorIsReported(ErrorCode error) override;
  void OnWarningIsReported(WarningCode warning) override;

 protected:
  explicit TessaroVoEBaseImpl(voe::SharedData* shared);
  ~TessaroVoEBaseImpl() override;

 private:
  // Starts the device's recording (playout) unless it runs or is external; the start rules.
  int32_t StartRecordingRule();
  int32_t StartPlayoutRule();
  // Stops it once no channel sends (plays); the stop rules.
  int32_t StopSendRule();
  int32_t StopPlayoutRule();
  int InitDevice(AudioDeviceModule* external_adm);
  int InitAudioProcessing();
  // Gives back what Init started: the device module, the processing module, the process thread.
  void ReleaseStartedModules(bool recordFailures);
  int32_t TerminateInternal();
  // The microphone level on the 0..255 scale and the device's maximum, while analog gain
  // control is on.
  uint16_t MicLevelForProcessing(uint32_t currentMicLevel, uint32_t& maxVolume, bool& analogAgc);
  void ReportToObserver(int32_t code, const char* text);
  bool RefuseOnEngineThread(const char* operation);
  int32_t TraceId() const;

  VoiceEngineObserver* _voiceEngineObserverPtr = nullptr;  // Guarded by _callbackCritSect.
  std::unique_ptr<CriticalSectionWrapper> _callbackCritSect;
  bool _voiceEngineObserver = false;  // Guarded by _callbackCritSect.
  std::atomic<uint32_t> _oldVoEMicLevel{0};
  std::atomic<uint32_t> _oldMicLevel{0};
  AudioFrame _audioFrame;  // render thread
  voe::SharedData* _shared;
  std::atomic<bool> _enlargeAudioFlagIncoming{false};
  std::atomic<double> _enlargeFactorIncoming{0.0};
  std::atomic<bool> _enlargeAudioFlagOutgoing{false};
  std::atomic<double> _enlargeFactorOutgoing{0.0};
};

}  // namespace tessaromedia
