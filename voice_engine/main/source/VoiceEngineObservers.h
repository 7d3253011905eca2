#pragma once

#include <cstdint>

// The observer and callback types that users of the voice engine implement. Each is called on
// the engine thread named at it; none may delete a channel or terminate the engine from inside
// the call (the engine refuses that with 8088).
namespace tessaromedia {

// Errors and warnings of the engine (channel -1) and of its channels: receive time-outs and
// restarts (process and socket threads), runtime device errors and warnings (process thread).
class VoiceEngineObserver {
 public:
  virtual void CallbackOnError(int channel, int errorCode) = 0;

 protected:
  virtual ~VoiceEngineObserver() = default;
};

// Changes of the received signal's voice activity, on the playout thread.
class RxVadObserver {
 public:
  virtual void OnRxVad(int channel, int vadDecision) = 0;

 protected:
  virtual ~RxVadObserver() = default;
};

// Changes of the received stream's sources, on the socket thread.
class RTPObserver {
 public:
  virtual void OnIncomingCSRCChanged(int channel, uint32_t CSRC, bool added) = 0;
  virtual void OnIncomingSSRCChanged(int channel, uint32_t SSRC) = 0;

 protected:
  virtual ~RTPObserver() = default;
};

// RTCP APP packets, on the socket thread.
class RTCPObserver {
 public:
  virtual void OnApplicationDataReceived(int channel, uint8_t subType, uint32_t name,
                                         const uint8_t* data, uint16_t dataLengthInBytes) = 0;

 protected:
  virtual ~RTCPObserver() = default;
};

// The periodic verdict on the received stream, on the process thread.
class DeadOrAliveObserver {
 public:
  virtual void OnPeriodicDeadOrAlive(int channel, bool alive) = 0;

 protected:
  virtual ~DeadOrAliveObserver() = default;
};

enum ProcessingTypes {
  kPlaybackPerChannel = 0,
  kPlaybackAllChannelsMixed = 1,
  kRecordingPerChannel = 2,
  kRecordingAllChannelsMixed = 3
};

// Sees (and may change in place) 10 ms of audio: one channel's playout (playout thread) or send
// signal (capture thread), or the mixed playout and the processed microphone (channel -1).
class ExternalMediaProcess {
 public:
  virtual void Process(int channel, ProcessingTypes type, int16_t audio10ms[], int length,
                       int samplingFreq, bool isStereo) = 0;

 protected:
  virtual ~ExternalMediaProcess() = default;
};

// Transforms outgoing payloads (capture thread), observes send audio and received payloads, and
// hears received DTMF digits (socket thread). Every call carries the key text given with it.
class PayloadProcessor {
 public:
  // `outLength` holds the room of `out` on entry and the bytes written on return.
  virtual void ProcessOutgoingPayload(const char* key, const uint8_t* in, int inLength,
                                      uint8_t* out, int& outLength, bool isSending) = 0;
  virtual void ProcessData(const char* key, const void* data, int length, int samplingRateHz,
                           int channels, bool isSending) = 0;
  virtual void OnDtmfDigit(const char* key, char digit) = 0;

 protected:
  virtual ~PayloadProcessor() = default;
};

// A received DTMF digit ("0123456789*#ABCDF"), on the socket thread.
using DtmfCallback = void (*)(int channel, char digit);
// No RTP arrived for the packet time-out, on the process thread.
using MediaTimeoutCallback = void (*)(int channel);
// A received datagram with the shape of a STUN message, on the socket thread.
using StunCallback = void (*)(int channel, const void* packet, int length, const char* fromIP,
                              uint16_t fromPort, bool isRTCP, bool isSending);
// Transforms a received payload into `out`, whose room `outLength` holds on entry; the bytes
// written on return. On the socket thread.
using ReceivePayloadCallback = void (*)(int channel, const uint8_t* in, int inLength,
                                        uint8_t* out, int& outLength, bool isSending);

}  // namespace tessaromedia
