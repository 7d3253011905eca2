/*
 * Handles the audio side of received RTP: it remembers which payload types carry telephone events
 * and comfort noise, and prepares each audio payload for delivery. Registration stores the special
 * types in atomics, which the parsing path later compares with the packet's payload type.
 * ParseAudioPayload first tracks tone starts and ends, then marks the frame as noise or speech,
 * and finally hands the bytes to DeliverPayloadData, which the derived receiver implements. The
 * feedback lock guards the callback pointer and the set of tones in progress.
 */
#include "module/rtp_rtcp/source/RTPReceiverAudio.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "module/interface/CodecInst.h"
#include "module/interface/ParsedRtpHeader.h"
#include "module/rtp_rtcp/source/RtpRtcpDefines.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"

namespace tessaromedia {

namespace {
// A telephone-event block holds the event code, a byte with the end flag and volume, and a
// two-byte duration.
constexpr uint16_t kEventBlockLength = 4;
}  // namespace

RTPReceiverAudio::RTPReceiverAudio(int32_t id)
    : id_(id), criticalSectionFeedback_(CriticalSectionWrapper::CreateCriticalSection()) {}

RTPReceiverAudio::~RTPReceiverAudio() = default;

int32_t RTPReceiverAudio::SetAudioFeedback(RtpAudioFeedback* incomingMessagesCallback) {
  // ParseAudioPayload calls the callback under this same lock, so once this returns no other
  // thread is still inside the previous one.
  CriticalSectionScoped lock(criticalSectionFeedback_.get());
  cbAudioFeedback_ = incomingMessagesCallback;
  return 0;
}

void RTPReceiverAudio::SetTelephoneEventStatus(bool enable, bool forwardToDecoder,
                                               bool detectEndOfTone) {
  telephoneEvent_.store(enable);
  telephoneEventForwardToDecoder_.store(forwardToDecoder);
  telephoneEventDetectEndOfTone_.store(detectEndOfTone);
}

bool RTPReceiverAudio::IsTelephoneEventPayloadType(int8_t payloadType) const {
  return telephoneEventPayloadType_.load() == payloadType;
}

// Not a pure query: a match also records the type as the current comfort noise type. On no match,
// frequency is left unwritten.
bool RTPReceiverAudio::IsCNPayloadType(int8_t payloadType, uint32_t* frequency) {
  if (cngNBPayloadType_.load() == payloadType) {
    *frequency = 8000;
  } else if (cngWBPayloadType_.load() == payloadType) {
    *frequency = 16000;
  } else if (cngSWBPayloadType_.load() == payloadType) {
    *frequency = 32000;
  } else {
    return false;
  }
  const int8_t current = cngPayloadType_.exchange(payloadType);
  // The first comfort noise type seen resets nothing; a later switch, say from the 8000 Hz type to
  // the 16000 Hz one, does.
  if (current != -1 && current != payloadType) ResetStatistics();
  return true;
}

void RTPReceiverAudio::DeRegisterReceiveAudioPayload(int8_t payloadType) {
  int8_t events = payloadType;
  // Clears the type only if it still is the one being removed, so with events on 101, removing 100
  // changes nothing.
  telephoneEventPayloadType_.compare_exchange_strong(events, -1);
}

// The caller owns the returned payload. Null means comfort noise at a rate other than 8000, 16000
// or 32000.
ModuleRTPUtility::Payload* RTPReceiverAudio::RegisterReceiveAudioPayload(const char payloadName[32],
                                                                         int8_t payloadType,
                                                                         uint32_t frequency,
                                                                         uint8_t channels,
                                                                         uint32_t rate) {
  if (ModuleRTPUtility::NamesEqualNoCase(payloadName, "telephone-event", 15)) {
    telephoneEventPayloadType_.store(payloadType);
  }
  if (ModuleRTPUtility::NamesEqualNoCase(payloadName, "cn", 2)) {
    switch (frequency) {
      case 8000:
        cngNBPayloadType_.store(payloadType);
        break;
      case 16000:
        cngWBPayloadType_.store(payloadType);
        break;
      case 32000:
        cngSWBPayloadType_.store(payloadType);
        break;
      default:
        return nullptr;
    }
  }
  auto* payload = new ModuleRTPUtility::Payload{};
  // The payload was zeroed on creation, so leaving out the last byte keeps the name terminated
  // even when it is cut.
  std::strncpy(payload->name, payloadName, sizeof(payload->name) - 1);
  payload->audio = true;
  payload->typeSpecific.Audio.frequency = frequency;
  payload->typeSpecific.Audio.channels = channels;
  payload->typeSpecific.Audio.rate = rate;
  return payload;
}

int32_t RTPReceiverAudio::ParseAudioPayload(ParsedRtpHeader* rtpHeader, const uint8_t* payloadData,
                                            uint16_t payloadLength,
                                            const ModuleRTPUtility::AudioPayload& audioSpecific,
                                            bool isRED) {
  const bool telephoneEventPacket = IsTelephoneEventPayloadType(rtpHeader->payloadType);
  // Later steps read the first payload byte, so an empty packet ends here as a success.
  if (payloadLength == 0) return 0;
  {
    CriticalSectionScoped lock(criticalSectionFeedback_.get());
    if (telephoneEventPacket) {
      // A partial block rejects the whole packet before any tone state changes.
      if (payloadLength % kEventBlockLength != 0) return -1;
      std::vector<uint8_t> newEvents;
      std::vector<uint8_t> removedEvents;
      const int blocks = std::min(payloadLength / kEventBlockLength, kMaxEventBlocks);
      for (int i = 0; i < blocks; ++i) {
        const uint8_t event = payloadData[kEventBlockLength * i];
        const bool end = (payloadData[kEventBlockLength * i + 1] & 0x80) != 0;
        const bool known = telephoneEventReported_.count(event) != 0;
        // Senders repeat event packets, so the set reduces them to one start and one end: for
        // event 5, three packets without the end flag and three with it give one of each. An end
        // whose start was never seen is ignored.
        if (known && end) {
          removedEvents.push_back(event);
          telephoneEventReported_.erase(event);
        } else if (!known && !end) {
          newEvents.push_back(event);
          telephoneEventReported_.insert(event);
        }
      }
      // The set above is updated even when notices are off.
      if (telephoneEvent_.load() && cbAudioFeedback_ != nullptr) {
        for (uint8_t event : newEvents)
          cbAudioFeedback_->OnReceivedTelephoneEvent(id_, event, false);
        if (telephoneEventDetectEndOfTone_.load()) {
          for (uint8_t event : removedEvents) {
            cbAudioFeedback_->OnReceivedTelephoneEvent(id_, event, true);
          }
        }
      }
    }
  }
  // Event packets leave the last frequency as the preceding audio set it.
  if (!telephoneEventPacket) lastReceivedFrequency_.store(audioSpecific.frequency);

  uint32_t cnFrequency = 0;
  if (IsCNPayloadType(static_cast<int8_t>(rtpHeader->payloadType), &cnFrequency)) {
    rtpHeader->frameType = kAudioFrameCN;
    rtpHeader->type.Audio.isCNG = true;
  } else {
    rtpHeader->frameType = kAudioFrameSpeech;
    rtpHeader->type.Audio.isCNG = false;
  }

  if (telephoneEventPacket) {
    if (!telephoneEventForwardToDecoder_.load()) return 0;
    // Taken afresh and released on leaving this block, so DeliverPayloadData runs without the
    // feedback lock.
    CriticalSectionScoped lock(criticalSectionFeedback_.get());
    // Only DTMF digits reach the decoder.
    if (!telephoneEventReported_.empty() && *telephoneEventReported_.begin() > kMaxDtmfEvent) {
      return 0;
    }
  }
  // A clear top bit marks the last RED header, which is one byte long: 21 bytes starting with 111
  // become 20 bytes of type 111. With the bit set, the payload goes on whole, headers included.
  if (isRED && (payloadData[0] & 0x80) == 0) {
    // A single block: its payload type byte, then the block.
    rtpHeader->payloadType = payloadData[0];
    return DeliverPayloadData(payloadData + 1, static_cast<uint16_t>(payloadLength - 1), rtpHeader);
  }
  rtpHeader->type.Audio.channel = audioSpecific.channels;
  return DeliverPayloadData(payloadData, payloadLength, rtpHeader);
}

}  // namespace tessaromedia
