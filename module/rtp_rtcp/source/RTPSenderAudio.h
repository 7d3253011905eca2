#pragma once

#include <cstdint>
#include <memory>

#include "module/interface/CodecInst.h"
#include "module/rtp_rtcp/source/DtmfOutbandQueue.h"
#include "module/rtp_rtcp/source/RtpUtility.h"

namespace tessaromedia {

class CriticalSectionWrapper;
class RTPSenderAccess;
class RtpAudioFeedback;
class RtpClock;
struct RTPFragmentationHeader;

// The audio part of an RTP sender: marker bits, plain or two-block RED payloads, the audio-level
// header extension, and out-of-band DTMF sent as RFC 4733 telephone events, which replace the
// audio while an event lasts. Frames arrive on the encoding thread, settings on API threads.
//
// Locks: the sender's send lock may be held when the payload check calls SetAudioFrequency and
// AudioFrequency (sender lock, then this part's send lock); this part never calls the sender
// while holding its own send lock. The feedback lock is taken alone.
class RTPSenderAudio : public DtmfOutbandQueue {
 public:
  RTPSenderAudio(int32_t id, RtpClock& clock, RTPSenderAccess& rtpSender);
  ~RTPSenderAudio() override;

  // A codec registered under the telephone-event type takes that type from the events, which
  // then go out no more until a type is registered for them again.
  int32_t RegisterAudioPayload(const char payloadName[32], int8_t payloadType, uint32_t frequency,
                               uint8_t channels, uint32_t rate,
                               ModuleRTPUtility::Payload*& payload);
  // Events go out no more when `payloadType` is theirs; false when it is not.
  bool DeRegisterTelephoneEventPayload(int8_t payloadType);
  int32_t SendAudio(PayloadFrameType frameType, int8_t payloadType, uint32_t captureTimeStamp,
                    const uint8_t* payloadData, uint32_t payloadSize,
                    const RTPFragmentationHeader* fragmentation);

  void SetAudioFrequency(uint32_t frequency);
  uint32_t AudioFrequency() const;
  int32_t SetAudioPacketSize(uint16_t packetSizeSamples);
  int32_t SetAudioFeedback(RtpAudioFeedback* messagesCallback);

  // -1 without a telephone-event payload type, for a level above 63, or with 20 events waiting.
  int32_t SendTelephoneEvent(uint8_t key, uint16_t time, uint8_t level);
  // True while an event is sent and 100 ms after it ended, with its key.
  bool SendTelephoneEventActive(int8_t& telephoneEvent) const;

  // -1 for an id outside 1..14 (the setting stays).
  int32_t SetRTPAudioLevelIndicationStatus(bool enable, uint8_t id);
  int32_t GetRTPAudioLevelIndicationStatus(bool& enable, uint8_t& id) const;
  // -1 above 127 (-dBov).
  int32_t SetAudioLevel(uint8_t levelDBov);

  // Whether frames may be sent with the type as telephone-event, RED or comfort noise.
  bool UsesPayloadType(int8_t payloadType) const;

  // -1 below -1; -1 turns RED off.
  int32_t SetRED(int8_t payloadType);
  // -1 while RED is off.
  int32_t RED(int8_t& payloadType) const;

 private:
  bool MarkerBit(PayloadFrameType frameType, int8_t payloadType);
  // Starts the next queued event when none runs; true when one started.
  bool StartNextEvent(uint32_t captureTimeStamp, uint8_t* key, uint16_t* durationMs,
                      uint8_t* level);
  int32_t SendEventFrame(PayloadFrameType frameType, uint32_t captureTimeStamp);
  // Appends the payload after the header at `dataBuffer + *headerLength`; its length, or -1.
  int32_t WritePayload(uint8_t* dataBuffer, uint16_t* headerLength, PayloadFrameType frameType,
                       int8_t payloadType, bool useRed, uint16_t timestampOffset,
                       const uint8_t* payloadData, uint32_t payloadSize,
                       const RTPFragmentationHeader* fragmentation);
  int32_t SendTelephoneEventPacket(bool ended, uint32_t dtmfTimeStamp, uint16_t duration,
                                   bool markerBit);

  const int32_t id_;
  RtpClock& clock_;
  RTPSenderAccess& rtpSender_;

  std::unique_ptr<CriticalSectionWrapper> audioFeedbackCritsect_;
  RtpAudioFeedback* audioFeedback_ = nullptr;  // Guarded by audioFeedbackCritsect_.

  std::unique_ptr<CriticalSectionWrapper> sendAudioCritsect_;
  // Guarded by sendAudioCritsect_:
  uint32_t frequency_ = 8000;
  uint16_t packetSizeSamples_ = 160;
  bool dtmfEventIsOn_ = false;
  bool dtmfEventFirstPacketSent_ = false;
  int8_t dtmfPayloadType_ = -1;
  uint32_t dtmfTimestamp_ = 0;
  uint8_t dtmfKey_ = 0;
  uint32_t dtmfLengthSamples_ = 0;
  uint8_t dtmfLevel_ = 0;
  uint32_t dtmfTimeLastSent_ = 0;  // when the last event ended
  bool dtmfEverEnded_ = false;     // a flag, since the millisecond clock may read 0
  uint32_t dtmfTimestampLastSent_ = 0;
  int8_t REDPayloadType_ = -1;
  bool inbandVADactive_ = false;
  int8_t cngNBPayloadType_ = -1;
  int8_t cngWBPayloadType_ = -1;
  int8_t cngSWBPayloadType_ = -1;
  int8_t lastPayloadType_ = -1;
  bool includeAudioLevelIndication_ = false;
  uint8_t audioLevelIndicationID_ = 0;
  uint8_t audioLevel_dBov_ = 0;
};

}  // namespace tessaromedia
