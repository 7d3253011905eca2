#pragma once

#include <cstdint>

#include "voice_engine/main/source/VoiceEngineObservers.h"

namespace tessaromedia {

class AudioDeviceModule;
class VoiceEngine;

// The voice engine's main interface: initialising and terminating the engine, channels, their
// local and remote transport addresses, starting and stopping receiving, sending and playout,
// version and last error, and the call-control settings of this system.
//
// Every operation returns 0 (or the value said) on success and -1 on failure, storing the
// failure's code for LastError; a success leaves the stored code as it was. Operations that need
// the engine fail with 8026 before Init; operations on a channel fail with 8002 when it does not
// exist. Any thread; Init, Terminate, the channel's lifetime and its start and stop operations are
// serialised by the engine's API lock. DeleteChannel and Terminate refuse (8088) when called from
// inside one of the engine's own callbacks.
class VoEBase {
 public:
  // Adds a reference to the engine; null for a null engine.
  static VoEBase* GetInterface(VoiceEngine* voiceEngine);

  // Gives back one reference of the engine; the new count (0: the engine is gone).
  virtual int Release() = 0;

  virtual int RegisterVoiceEngineObserver(VoiceEngineObserver& observer) = 0;
  virtual int DeRegisterVoiceEngineObserver() = 0;
  // Starts the process thread, the audio device (the external one, or the platform's) and the
  // near-end audio processing. A failure undoes what it started.
  virtual int Init(AudioDeviceModule* external_adm = nullptr) = 0;
  virtual int Terminate() = 0;
  virtual int MaxNumOfChannels() = 0;
  // The new channel's id.
  virtual int CreateChannel() = 0;
  virtual int DeleteChannel(int channel) = 0;
  // RTCPport -1: RTP port + 1.
  virtual int SetLocalReceiver(int channel, int port, int RTCPport = -1,
                               const char ipAddr[64] = nullptr,
                               const char multiCastAddr[64] = nullptr) = 0;
  virtual int GetLocalReceiver(int channel, int& port, int& RTCPport, char ipAddr[64]) = 0;
  // sourcePort -1: send from the receive sockets; RTCPport -1: RTP port + 1.
  virtual int SetSendDestination(int channel, int port, const char ipAddr[64],
                                 int sourcePort = -1, int RTCPport = -1) = 0;
  virtual int GetSendDestination(int channel, int& port, char ipAddr[64], int& sourcePort,
                                 int& RTCPport) = 0;
  virtual int StartReceive(int channel) = 0;
  virtual int StopListen(int channel) = 0;
  // The device plays while any channel plays.
  virtual int StartPlayout(int channel) = 0;
  virtual int StopPlayout(int channel) = 0;
  // The device records while any channel sends.
  virtual int StartSend(int channel) = 0;
  virtual int StopSend(int channel) = 0;
  // The version text into a buffer of 1024 characters.
  virtual int GetVersion(char version[1024]) = 0;
  virtual int LastError() = 0;
  // mode 0 send and play, 1 send only, 2 play only.
  virtual int SetOnHoldStatus(int channel, bool enable, int mode = 0) = 0;
  virtual int GetOnHoldStatus(int channel, bool& enabled, int& mode) = 0;
  // mode 0 default, 1 streaming, 2 fax.
  virtual int SetJitterEQPlayoutMode(int channel, int mode) = 0;
  virtual int GetJitterEQPlayoutMode(int channel, int& mode) = 0;
  // mode 0 on, 1 fade, 2 off.
  virtual int SetJitterEQBGNMode(int channel, int mode) = 0;
  virtual int GetJitterEQBGNMode(int channel, int& mode) = 0;
  virtual int SetPayloadProcessor(int channel, PayloadProcessor* processor, const char* key,
                                  int value) = 0;
  // Sends a datagram through the channel's sockets (RTCP socket when isRTCP is non-zero).
  virtual int SendRaw(int channel, const void* data, int length, int isRTCP, int port = 0,
                      const char* ip = nullptr) = 0;
  // The capture processing over a caller's block, returned into `out`; -1 without a device.
  virtual int NoiseSuppression(const void* in, void* out, uint32_t nSamples,
                               uint8_t nBytesPerSample, uint8_t nChannels, uint32_t samplesPerSec,
                               uint32_t totalDelayMS, int32_t clockDrift,
                               uint32_t currentMicLevel, uint32_t mixingFrequency) = 0;
  // flag: transform outgoing payloads; flag2: observe send audio and received payloads. 1.
  virtual int setProcessData(int channel, bool flag, bool flag2) = 0;
  virtual int pause(int channel, bool mute) = 0;
  virtual int setEnlargeAudioFlagOutgoing(bool flag, double factor) = 0;
  virtual int setEnlargeAudioFlagIncoming(bool flag, double factor) = 0;
  virtual int RegisterAudioDevice() = 0;
  virtual int DeRegisterAudioDevice() = 0;
  virtual int SetNetworkType(int channel, bool isWifi) = 0;
  virtual int SetDtmfCb(int channel, DtmfCallback callback) = 0;
  virtual int SetMediaTimeoutCb(int channel, MediaTimeoutCallback callback) = 0;
  virtual int SetStunCb(int channel, StunCallback callback) = 0;
  virtual int SetReceivePayloadCb(int channel, ReceivePayloadCallback callback) = 0;

 protected:
  VoEBase() = default;
  virtual ~VoEBase() = default;
};

}  // namespace tessaromedia
