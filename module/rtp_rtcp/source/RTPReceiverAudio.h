#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>

#include "module/rtp_rtcp/source/RtpUtility.h"

namespace tessaromedia {

class CriticalSectionWrapper;
class RtpAudioFeedback;
struct ParsedRtpHeader;

// The audio part of an RTP receiver: the telephone-event and comfort-noise types of the incoming
// stream, payload records of audio receive types, and per payload the report of RFC 4733 events,
// comfort-noise marking and single-block RED removal before delivery. Payloads arrive on the
// socket thread without the receiver's locks; the feedback lock guards the event set and every
// feedback call.
class RTPReceiverAudio {
 public:
  explicit RTPReceiverAudio(int32_t id);
  virtual ~RTPReceiverAudio();

  int32_t SetAudioFeedback(RtpAudioFeedback* incomingMessagesCallback);
  uint32_t AudioFrequency() const { return lastReceivedFrequency_.load(); }

  void SetTelephoneEventStatus(bool enable, bool forwardToDecoder, bool detectEndOfTone);
  bool TelephoneEvent() const { return telephoneEvent_.load(); }
  bool TelephoneEventForwardToDecoder() const { return telephoneEventForwardToDecoder_.load(); }
  bool IsTelephoneEventPayloadType(int8_t payloadType) const;
  // True for a comfort-noise type, with its rate; a change of rate restarts the statistics.
  bool IsCNPayloadType(int8_t payloadType, uint32_t* frequency);

  // The type is no longer the telephone events' when it was.
  void DeRegisterReceiveAudioPayload(int8_t payloadType);
  // A new record, or null for comfort noise at a rate other than 8, 16 or 32 kHz.
  ModuleRTPUtility::Payload* RegisterReceiveAudioPayload(const char payloadName[32],
                                                         int8_t payloadType, uint32_t frequency,
                                                         uint8_t channels, uint32_t rate);
  // Reports events, marks comfort noise, strips a single-block RED header and delivers.
  int32_t ParseAudioPayload(ParsedRtpHeader* rtpHeader, const uint8_t* payloadData,
                            uint16_t payloadLength,
                            const ModuleRTPUtility::AudioPayload& audioSpecific, bool isRED);

 protected:
  virtual int32_t ResetStatistics() = 0;
  virtual int32_t DeliverPayloadData(const uint8_t* payloadData, uint16_t payloadSize,
                                     ParsedRtpHeader* rtpHeader) = 0;

 private:
  static constexpr int kMaxEventBlocks = 10;
  static constexpr uint8_t kMaxDtmfEvent = 15;

  const int32_t id_;
  std::atomic<uint32_t> lastReceivedFrequency_{8000};
  std::atomic<bool> telephoneEvent_{false};
  std::atomic<bool> telephoneEventForwardToDecoder_{false};
  std::atomic<bool> telephoneEventDetectEndOfTone_{false};
  std::atomic<int8_t> telephoneEventPayloadType_{-1};
  std::atomic<int8_t> cngNBPayloadType_{-1};
  std::atomic<int8_t> cngWBPayloadType_{-1};
  std::atomic<int8_t> cngSWBPayloadType_{-1};
  std::atomic<int8_t> cngPayloadType_{-1};

  std::unique_ptr<CriticalSectionWrapper> criticalSectionFeedback_;
  std::set<uint8_t> telephoneEventReported_;     // Guarded by criticalSectionFeedback_.
  RtpAudioFeedback* cbAudioFeedback_ = nullptr;  // Guarded by criticalSectionFeedback_.
};

}  // namespace tessaromedia
