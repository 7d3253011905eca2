#pragma once

namespace tessaromedia {

class VoiceEngine;

// Telephone events found in received audio; detection is not offered by this engine, so no
// observer is ever called.
class VoETelephoneEventObserver {
 public:
  virtual void OnReceivedTelephoneEventInband(int channel, int eventCode, bool endOfEvent) = 0;
  virtual void OnReceivedTelephoneEventOutOfBand(int channel, int eventCode, bool endOfEvent) = 0;

 protected:
  virtual ~VoETelephoneEventObserver() = default;
};

// DTMF: telephone events sent out of band (RTP event packets) and in band (a tone replacing the
// outgoing audio), the local feedback tone of a sent event, local tones and the playout of
// received events. Event codes 0..255 out of band, 0..15 (the DTMF keys) in band and for local
// tones; lengths 100..60000 ms, attenuations 0..36 dB.
// Operations return 0 on success and -1 on failure, storing the code for VoEBase::LastError;
// 8026 before Init and 8002 for an unknown channel unless said otherwise.
class VoEDtmf {
 public:
  // Adds a reference to the engine; null for a null engine.
  static VoEDtmf* GetInterface(VoiceEngine* voiceEngine);

  // Gives back one reference of the engine; the new count (0: the engine is gone).
  virtual int Release() = 0;

  // 8027 while the channel does not send, 8005 for an argument out of range.
  virtual int SendTelephoneEvent(int channel, int eventCode, bool outOfBand = true,
                                 int lengthMs = 160, int attenuationDb = 10) = 0;
  // The type events go out with, 106 on a new channel. Types above 127 are refused with 8005. A
  // send codec or comfort noise set under the type takes it: events go out no more, as after
  // DeRegisterSendTelephoneEventPayloadType, until a type is set again.
  virtual int SetSendTelephoneEventPayloadType(int channel, unsigned char type) = 0;
  // Out-of-band events then fail with 9024.
  virtual int DeRegisterSendTelephoneEventPayloadType(int channel) = 0;
  // 8088 while no type is set.
  virtual int GetSendTelephoneEventPayloadType(int channel, unsigned char& type) = 0;
  // Whether received telephone events are played out as tones.
  virtual int SetDtmfPlayoutStatus(int channel, bool enable) = 0;
  virtual int GetDtmfPlayoutStatus(int channel, bool& enabled) = 0;
  // Feedback: a sent DTMF key is heard locally, in step with its sending, or at once (80 ms
  // shorter, with the microphone muted for the event) when `directFeedback` is set. No Init
  // needed.
  virtual int SetDtmfFeedbackStatus(bool enable, bool directFeedback = false) = 0;
  virtual int GetDtmfFeedbackStatus(bool& enabled, bool& directFeedback) = 0;
  // Local tones mixed into the playout; 8100 while the device does not play out.
  virtual int PlayDtmfTone(int eventCode, int lengthMs = 200, int attenuationDb = 10) = 0;
  virtual int StartPlayingDtmfTone(int eventCode, int attenuationDb = 10) = 0;
  virtual int StopPlayingDtmfTone() = 0;
  // Detection is not supported: always -1 with 8003, nothing written.
  virtual int RegisterTelephoneEventDetection(int channel, int detectionMethod,
                                              VoETelephoneEventObserver& observer) = 0;
  virtual int DeRegisterTelephoneEventDetection(int channel) = 0;
  virtual int GetTelephoneEventDetectionStatus(int channel, bool& enabled,
                                               int& detectionMethod) = 0;

 protected:
  VoEDtmf() = default;
  virtual ~VoEDtmf() = default;
};

}  // namespace tessaromedia
