/*
 * Packs audio frames into RTP packets and, while a telephone event is on, sends event packets
 * instead of the audio. SendAudio is the entry: it first tries to start a queued event, then
 * either hands the frame to SendEventFrame or builds a header, lets WritePayload fill in the rest
 * and gives the buffer to the sender. Events have no timer of their own; they begin, progress and
 * end by the timestamps of the frames passed in. One lock guards payload types, event state and
 * the audio level, a second one the feedback callback. Calls into the sender are made with neither
 * held, because its send lock comes first in the lock order.
 */
#include "module/rtp_rtcp/source/RTPSenderAudio.h"

#include <cstring>

#include "module/interface/RTPFragmentationHeader.h"
#include "module/rtp_rtcp/source/RTPSenderAccess.h"
#include "module/rtp_rtcp/source/RtpClock.h"
#include "module/rtp_rtcp/source/RtpRtcpDefines.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {

constexpr uint32_t kDtmfPauseMs = 100;  // between two events, and the "still active" time after one
// The duration field of an event packet has 16 bits, so a longer event is split into segments.
constexpr uint32_t kMaxEventDuration = 0xFFFF;
constexpr int kEndPacketRepetitions = 3;
constexpr uint8_t kMaxEventLevel = 63;
constexpr uint8_t kMaxAudioLevel = 127;
// Extension ids share a byte with a length, four bits each; 0 and 15 are not usable ids in that
// format.
constexpr uint8_t kMaxExtensionId = 14;
// Four bytes of extension header plus one 32-bit word that holds the level and its padding.
constexpr uint16_t kAudioLevelBlockLength = 8;
// Four bytes describe the redundant block and one byte the primary block.
constexpr uint16_t kRedHeaderLength = 5;
constexpr uint16_t kRedPrimaryOnlyLength = 1;
// The offset has 14 bits and the block length 10; with the type byte in front they make up the
// four-byte block header.
constexpr uint16_t kMaxRedTimestampOffset = 0x3FFF;
constexpr uint32_t kMaxRedBlockLength = 0x3FF;
constexpr uint16_t kTelephoneEventLength = 4;
constexpr uint16_t kFixedHeaderLength = 12;

// Compares only as many characters as the prefix has, so whatever follows it in the payload name
// is ignored.
bool NameStartsWith(const char* name, const char* prefix) {
  return ModuleRTPUtility::NamesEqualNoCase(name, prefix,
                                            static_cast<uint32_t>(std::strlen(prefix)));
}

// True when fragment `index` lies inside the payload.
bool FragmentInside(const RTPFragmentationHeader& fragmentation, uint16_t index,
                    uint32_t payloadSize) {
  // An index past the vector or a missing array counts as outside, so callers may index the arrays
  // once this returned true.
  if (index >= fragmentation.fragmentationVectorSize ||
      fragmentation.fragmentationOffset == nullptr ||
      fragmentation.fragmentationLength == nullptr) {
    return false;
  }
  // The sum is taken in 64 bits: offset 0xFFFFFFF0 plus length 0x20 would wrap to 0x10 in 32 bits
  // and pass the check.
  const uint64_t end = static_cast<uint64_t>(fragmentation.fragmentationOffset[index]) +
                       fragmentation.fragmentationLength[index];
  return end <= payloadSize;
}

}  // namespace

RTPSenderAudio::RTPSenderAudio(int32_t id, RtpClock& clock, RTPSenderAccess& rtpSender)
    : id_(id),
      clock_(clock),
      rtpSender_(rtpSender),
      audioFeedbackCritsect_(CriticalSectionWrapper::CreateCriticalSection()),
      sendAudioCritsect_(CriticalSectionWrapper::CreateCriticalSection()) {}

RTPSenderAudio::~RTPSenderAudio() = default;

// On success `payload` is a new record that the caller must take over, except for telephone-event,
// which returns 0 and leaves `payload` untouched. Comfort noise gets a record like a codec, and
// its number is also remembered per frequency for MarkerBit.
int32_t RTPSenderAudio::RegisterAudioPayload(const char payloadName[32], int8_t payloadType,
                                             uint32_t frequency, uint8_t channels, uint32_t rate,
                                             ModuleRTPUtility::Payload*& payload) {
  CriticalSectionScoped cs(sendAudioCritsect_.get());
  if (NameStartsWith(payloadName, "cn")) {
    switch (frequency) {
      case 8000:
        cngNBPayloadType_ = payloadType;
        break;
      case 16000:
        cngWBPayloadType_ = payloadType;
        break;
      case 32000:
        cngSWBPayloadType_ = payloadType;
        break;
      // Refused before anything is allocated or stored, so a failed registration leaves the state
      // as it was.
      default:
        return -1;
    }
  }
  if (NameStartsWith(payloadName, "telephone-event")) {
    // No record: frames can never be sent with the event type.
    dtmfPayloadType_ = payloadType;
    return 0;
  }
  // A codec's number is never the events' as well: the events lose it.
  if (payloadType == dtmfPayloadType_) dtmfPayloadType_ = -1;
  payload = new ModuleRTPUtility::Payload{};
  std::strncpy(payload->name, payloadName, sizeof(payload->name) - 1);
  payload->audio = true;
  payload->typeSpecific.Audio.frequency = frequency;
  payload->typeSpecific.Audio.channels = channels;
  payload->typeSpecific.Audio.rate = rate;
  return 0;
}

// Decides whether a packet starts a talk spurt. It compares with the type of the last packet
// written, which WritePayload updates, so a frame that could not be written leaves the change
// pending. For example, types 0, 13 (registered comfort noise), 0 give no marker on 13 and a
// marker on the return to 0.
bool RTPSenderAudio::MarkerBit(PayloadFrameType frameType, int8_t payloadType) {
  CriticalSectionScoped cs(sendAudioCritsect_.get());
  bool markerBit = false;
  if (lastPayloadType_ != payloadType) {
    if ((cngNBPayloadType_ != -1 && cngNBPayloadType_ == payloadType) ||
        (cngWBPayloadType_ != -1 && cngWBPayloadType_ == payloadType) ||
        (cngSWBPayloadType_ != -1 && cngSWBPayloadType_ == payloadType)) {
      return false;  // no marker when switching to comfort noise
    }
    if (lastPayloadType_ == -1) {
      if (frameType != kAudioFrameCN) return true;  // the first packet of the stream
      // A stream that opens with comfort noise gets its marker later, on the first speech frame.
      inbandVADactive_ = true;
      return false;
    }
    markerBit = true;  // a codec change
  }
  if (frameType == kAudioFrameCN) {
    inbandVADactive_ = true;
  } else if (inbandVADactive_) {
    // The first speech frame after the codec's own comfort noise.
    inbandVADactive_ = false;
    markerBit = true;
  }
  return markerBit;
}

// Takes the next event from the queue if none is on and the pause has passed. SendAudio calls it
// for each frame, already holding the lock.
bool RTPSenderAudio::StartNextEvent(uint32_t captureTimeStamp, uint8_t* key, uint16_t* durationMs,
                                    uint8_t* level) {
  CriticalSectionScoped cs(sendAudioCritsect_.get());
  if (dtmfEventIsOn_ || !PendingEvents()) return false;
  // Unsigned subtraction stays right when the millisecond clock wraps. The time means nothing
  // until one event has ended, hence the flag in the next test.
  const uint32_t sinceLastEnded = clock_.TimeInMilliseconds() - dtmfTimeLastSent_;
  if (dtmfEverEnded_ && sinceLastEnded <= kDtmfPauseMs) return false;
  if (NextEvent(key, durationMs, level) != 0) return false;
  // The starting frame's timestamp becomes the event's timestamp, and later durations are measured
  // from it.
  dtmfTimestamp_ = captureTimeStamp;
  dtmfEventFirstPacketSent_ = false;
  dtmfKey_ = *key;
  dtmfLevel_ = *level;
  // Length in timestamp units: at 8000 Hz an event of 160 ms lasts 8 * 160 = 1280 samples.
  dtmfLengthSamples_ = (frequency_ / 1000) * *durationMs;
  dtmfEventIsOn_ = true;
  return true;
}

int32_t RTPSenderAudio::SendAudio(PayloadFrameType frameType, int8_t payloadType,
                                  uint32_t captureTimeStamp, const uint8_t* payloadData,
                                  uint32_t payloadSize,
                                  const RTPFragmentationHeader* fragmentation) {
  uint8_t key = 0;
  uint16_t durationMs = 0;
  uint8_t level = 0;
  bool eventStarted = false;
  bool eventOn = false;
  const bool hasPayload = payloadSize != 0 && payloadData != nullptr;
  bool markerBit = false;
  int8_t redPayloadType = -1;
  {
    // One pass under the (re-entrant) lock per frame.
    CriticalSectionScoped cs(sendAudioCritsect_.get());
    // Runs for empty frames too, so an event can start during silence.
    eventStarted = StartNextEvent(captureTimeStamp, &key, &durationMs, &level);
    eventOn = dtmfEventIsOn_;
    if (!eventOn && hasPayload) {
      markerBit = MarkerBit(frameType, payloadType);
      redPayloadType = REDPayloadType_;
    }
  }
  // The callback runs after the audio lock is released, under the feedback lock alone, so the
  // application is not called with the event state locked.
  if (eventStarted) {
    CriticalSectionScoped cs(audioFeedbackCritsect_.get());
    if (audioFeedback_ != nullptr)
      audioFeedback_->OnPlayTelephoneEvent(id_, key, durationMs, level);
  }
  // The audio in this frame is dropped for as long as the event is on.
  if (eventOn) return SendEventFrame(frameType, captureTimeStamp);

  // Having nothing to send is normal only for an empty frame; any other type without data is an
  // error.
  if (!hasPayload) return frameType == kFrameEmpty ? 0 : -1;

  // A packet that starts a talk spurt goes without redundancy, under the codec's own type and with
  // fragment 0 alone.
  const bool useRed = redPayloadType >= 0 && fragmentation != nullptr &&
                      fragmentation->fragmentationVectorSize > 1 && !markerBit;
  uint8_t dataBuffer[kIpPacketSize];
  uint16_t timestampOffset = 0;
  int32_t headerLength = 0;
  if (useRed) {
    // Must be read before the header is built, since building replaces the sender's last
    // timestamp. The difference tells how much older the redundant block is, for example 160 for
    // 20 ms at 8000 Hz.
    const uint32_t oldTimeStamp = rtpSender_.Timestamp();
    headerLength =
        rtpSender_.BuildRTPheader(dataBuffer, redPayloadType, markerBit, captureTimeStamp);
    timestampOffset = static_cast<uint16_t>(rtpSender_.Timestamp() - oldTimeStamp);
  } else {
    headerLength = rtpSender_.BuildRTPheader(dataBuffer, payloadType, markerBit, captureTimeStamp);
  }
  if (headerLength <= 0) return -1;
  uint16_t rtpHeaderLength = static_cast<uint16_t>(headerLength);
  const int32_t length = WritePayload(dataBuffer, &rtpHeaderLength, frameType, payloadType, useRed,
                                      timestampOffset, payloadData, payloadSize, fragmentation);
  if (length < 0) return -1;
  return rtpSender_.SendPacketToNetwork(dataBuffer, static_cast<uint16_t>(length), rtpHeaderLength,
                                        kStorageResendable);
}

// Appends the level extension, the RED header and the data to a header already in `dataBuffer`,
// which must hold kIpPacketSize bytes. `headerLength` grows by everything put before the data, and
// the return value counts the data alone, so the two add up to the packet size. Returns -1 if the
// fragments are inconsistent or the packet would be too long.
int32_t RTPSenderAudio::WritePayload(uint8_t* dataBuffer, uint16_t* headerLength,
                                     PayloadFrameType frameType, int8_t payloadType, bool useRed,
                                     uint16_t timestampOffset, const uint8_t* payloadData,
                                     uint32_t payloadSize,
                                     const RTPFragmentationHeader* fragmentation) {
  // Asked before taking the audio lock, because the sender must not be called with it held.
  const uint16_t maxPayloadLength = rtpSender_.MaxPayloadLength();
  CriticalSectionScoped cs(sendAudioCritsect_.get());
  if (includeAudioLevelIndication_) {
    // Sets the extension bit of the RTP header, without which a receiver would read the block as
    // audio.
    dataBuffer[0] |= 0x10;
    uint8_t* block = dataBuffer + *headerLength;
    block[0] = 0xBE;
    block[1] = 0xDE;
    // The extension length is counted in 32-bit words: one.
    block[2] = 0x00;
    block[3] = 0x01;
    // The low four bits hold the data length minus one, so 0 means one byte; id 3 gives 0x30.
    block[4] = static_cast<uint8_t>(audioLevelIndicationID_ << 4);
    // The top bit flags speech and the other seven carry the level: level 30 gives 0x9E in a
    // speech frame and 0x1E otherwise.
    block[5] =
        static_cast<uint8_t>((frameType == kAudioFrameSpeech ? 0x80 : 0x00) | audioLevel_dBov_);
    block[6] = 0;
    block[7] = 0;
    *headerLength = static_cast<uint16_t>(*headerLength + kAudioLevelBlockLength);
  }
  const uint8_t* first = payloadData;
  uint32_t firstLength = payloadSize;
  const uint8_t* second = nullptr;
  uint32_t secondLength = 0;
  uint16_t extraHeader = 0;
  if (useRed && timestampOffset <= kMaxRedTimestampOffset) {
    // The redundant block (fragment 1) first, then the primary (fragment 0).
    if (fragmentation->fragmentationVectorSize != 2 ||
        !FragmentInside(*fragmentation, 0, payloadSize) ||
        !FragmentInside(*fragmentation, 1, payloadSize) ||
        fragmentation->fragmentationLength[1] > kMaxRedBlockLength ||
        fragmentation->fragmentationPlType == nullptr) {
      return -1;
    }
    first = payloadData + fragmentation->fragmentationOffset[1];
    firstLength = fragmentation->fragmentationLength[1];
    second = payloadData + fragmentation->fragmentationOffset[0];
    secondLength = fragmentation->fragmentationLength[0];
    extraHeader = kRedHeaderLength;
  } else if (useRed) {
    // A long silence: the offset does not fit, so only the primary block goes.
    if (!FragmentInside(*fragmentation, 0, payloadSize)) return -1;
    first = payloadData + fragmentation->fragmentationOffset[0];
    firstLength = fragmentation->fragmentationLength[0];
    extraHeader = kRedPrimaryOnlyLength;
  } else if (fragmentation != nullptr && fragmentation->fragmentationVectorSize > 0) {
    if (!FragmentInside(*fragmentation, 0, payloadSize)) return -1;
    first = payloadData + fragmentation->fragmentationOffset[0];
    firstLength = fragmentation->fragmentationLength[0];
  }
  // The size check counts the RED header and the blocks actually written.
  const uint64_t total =
      static_cast<uint64_t>(*headerLength) + extraHeader + firstLength + secondLength;
  // Tested before any data is copied, against both the configured packet size and the size of the
  // stack buffer.
  if (total > maxPayloadLength || total > kIpPacketSize) return -1;

  uint8_t* out = dataBuffer + *headerLength;
  if (extraHeader == kRedHeaderLength) {
    // The top bit says that another block header follows; the primary's header at out[4] has it
    // clear.
    out[0] = static_cast<uint8_t>(0x80 | fragmentation->fragmentationPlType[1]);
    // Offset 160 and length 50 give (160 << 10) | 50 = 0x028032, written as the bytes 02 80 32.
    const uint32_t redHeader = (static_cast<uint32_t>(timestampOffset) << 10) | firstLength;
    ModuleRTPUtility::WriteUInt24BigEndian(out + 1, redHeader);
    out[4] = static_cast<uint8_t>(fragmentation->fragmentationPlType[0] & 0x7F);
  } else if (extraHeader == kRedPrimaryOnlyLength) {
    out[0] = static_cast<uint8_t>(payloadType & 0x7F);
  }
  *headerLength = static_cast<uint16_t>(*headerLength + extraHeader);
  std::memcpy(dataBuffer + *headerLength, first, firstLength);
  if (second != nullptr)
    std::memcpy(dataBuffer + *headerLength + firstLength, second, secondLength);
  // Records the codec's type, not the RED type, so switching redundancy on or off does not look
  // like a codec change to MarkerBit.
  lastPayloadType_ = payloadType;
  return static_cast<int32_t>(firstLength + secondLength);
}

// Sends the event packet due for this frame, if any. The state moves on under the lock and the
// packets go out after it is released. With 1280 samples and frames every 160, the first frame
// sends nothing, the next seven report 160 to 1120, and the last reports 1280 with the end flag.
int32_t RTPSenderAudio::SendEventFrame(PayloadFrameType frameType, uint32_t captureTimeStamp) {
  bool ended = false;
  bool marker = false;
  uint32_t eventTimestamp = 0;
  uint32_t elapsed = 0;
  {
    CriticalSectionScoped cs(sendAudioCritsect_.get());
    // Empty frames can come more often than packets are due: with a packet size of 160, one only
    // 80 samples after the last is skipped.
    if (frameType == kFrameEmpty &&
        captureTimeStamp - dtmfTimestampLastSent_ < packetSizeSamples_) {
      return 0;
    }
    dtmfTimestampLastSent_ = captureTimeStamp;
    elapsed = captureTimeStamp - dtmfTimestamp_;
    if (elapsed >= dtmfLengthSamples_) {
      ended = true;
      dtmfEventIsOn_ = false;
      // Starts the pause that StartNextEvent waits out and during which SendTelephoneEventActive
      // still reports the key.
      dtmfTimeLastSent_ = clock_.TimeInMilliseconds();
      dtmfEverEnded_ = true;
    } else if (elapsed == 0) {
      return 0;  // a duration of 0 is never sent
    }
    // Copied before the branch below may move the event to a new segment.
    eventTimestamp = dtmfTimestamp_;
    if (elapsed > kMaxEventDuration) {
      // A long event continues in a new segment from here.
      dtmfTimestamp_ = captureTimeStamp;
      dtmfLengthSamples_ -= kMaxEventDuration;
    } else {
      // The marker goes on the first packet of an event only; StartNextEvent resets the flag.
      marker = !dtmfEventFirstPacketSent_;
      dtmfEventFirstPacketSent_ = true;
    }
  }
  if (elapsed > kMaxEventDuration) {
    // The old segment is reported once more at its full 65535 before the remainder goes out under
    // the new timestamp.
    SendTelephoneEventPacket(ended, eventTimestamp, kMaxEventDuration, false);
    return SendTelephoneEventPacket(ended, captureTimeStamp,
                                    static_cast<uint16_t>(elapsed - kMaxEventDuration), false);
  }
  return SendTelephoneEventPacket(ended, eventTimestamp, static_cast<uint16_t>(elapsed), marker);
}

int32_t RTPSenderAudio::SendTelephoneEventPacket(bool ended, uint32_t dtmfTimeStamp,
                                                 uint16_t duration, bool markerBit) {
  // The end packet is repeated because losing a single one would leave the receiver without the
  // end of the event. Each copy gets its own header and sequence number but the same timestamp and
  // duration, and a failed send stops the repeats.
  int sendCount = ended ? kEndPacketRepetitions : 1;
  int32_t result = 0;
  do {
    int8_t dtmfPayloadType = -1;
    uint8_t key = 0;
    uint8_t level = 0;
    {
      CriticalSectionScoped cs(sendAudioCritsect_.get());
      dtmfPayloadType = dtmfPayloadType_;
      key = dtmfKey_;
      level = dtmfLevel_;
    }
    uint8_t dtmfBuffer[kIpPacketSize];
    if (rtpSender_.BuildRTPheader(dtmfBuffer, dtmfPayloadType, markerBit, dtmfTimeStamp) < 0) {
      return -1;
    }
    // No CSRCs and no extension: the event follows the fixed header.
    dtmfBuffer[0] &= 0xE0;
    // The packet is always 12 + 4 bytes, whatever length the header builder returned, so the mask
    // above has to clear the CSRC count and the extension bit along with dropping their bytes.
    dtmfBuffer[12] = key;
    // The end flag is the top bit and the volume the low six: level 10 gives 0x8A in an end
    // packet.
    dtmfBuffer[13] = static_cast<uint8_t>((ended ? 0x80 : 0x00) | (level & kMaxEventLevel));
    ModuleRTPUtility::WriteUInt16BigEndian(dtmfBuffer + 14, duration);
    result = rtpSender_.SendPacketToNetwork(dtmfBuffer, kTelephoneEventLength, kFixedHeaderLength,
                                            kStorageResendable);
  } while (--sendCount > 0 && result == 0);
  return result;
}

// Read when an event starts, so an event already running keeps the length computed for it.
void RTPSenderAudio::SetAudioFrequency(uint32_t frequency) {
  CriticalSectionScoped cs(sendAudioCritsect_.get());
  frequency_ = frequency;
}

uint32_t RTPSenderAudio::AudioFrequency() const {
  CriticalSectionScoped cs(sendAudioCritsect_.get());
  return frequency_;
}

// Spaces the event packets sent on empty frames; 0 lets each of them through.
int32_t RTPSenderAudio::SetAudioPacketSize(uint16_t packetSizeSamples) {
  CriticalSectionScoped cs(sendAudioCritsect_.get());
  packetSizeSamples_ = packetSizeSamples;
  return 0;
}

// Waits for a callback in progress on another thread, so once this returns the previous object is
// no longer called from there.
int32_t RTPSenderAudio::SetAudioFeedback(RtpAudioFeedback* messagesCallback) {
  CriticalSectionScoped cs(audioFeedbackCritsect_.get());
  audioFeedback_ = messagesCallback;
  return 0;
}

// Only queues the event; a later SendAudio call starts it. Returns -1 without a registered event
// type or for a level above 63.
int32_t RTPSenderAudio::SendTelephoneEvent(uint8_t key, uint16_t time, uint8_t level) {
  {
    CriticalSectionScoped cs(sendAudioCritsect_.get());
    if (dtmfPayloadType_ < 0) return -1;
  }
  // The volume field has six bits.
  if (level > kMaxEventLevel) return -1;
  return AddEvent(key, time, level);
}

// Reports the key during the event and for less than 100 ms after its end, otherwise -1.
bool RTPSenderAudio::SendTelephoneEventActive(int8_t& telephoneEvent) const {
  CriticalSectionScoped cs(sendAudioCritsect_.get());
  if (dtmfEventIsOn_ ||
      (dtmfEverEnded_ && clock_.TimeInMilliseconds() - dtmfTimeLastSent_ < kDtmfPauseMs)) {
    telephoneEvent = static_cast<int8_t>(dtmfKey_);
    return true;
  }
  telephoneEvent = -1;
  return false;
}

// The id must be 1 to 14 even when switching the indication off.
int32_t RTPSenderAudio::SetRTPAudioLevelIndicationStatus(bool enable, uint8_t id) {
  if (id < 1 || id > kMaxExtensionId) return -1;
  CriticalSectionScoped cs(sendAudioCritsect_.get());
  includeAudioLevelIndication_ = enable;
  audioLevelIndicationID_ = id;
  return 0;
}

int32_t RTPSenderAudio::GetRTPAudioLevelIndicationStatus(bool& enable, uint8_t& id) const {
  CriticalSectionScoped cs(sendAudioCritsect_.get());
  enable = includeAudioLevelIndication_;
  id = audioLevelIndicationID_;
  return 0;
}

// The limit of 127 keeps the level in seven bits, clear of the speech flag in the same byte. The
// value stays in use until the next call.
int32_t RTPSenderAudio::SetAudioLevel(uint8_t levelDBov) {
  if (levelDBov > kMaxAudioLevel) return -1;
  CriticalSectionScoped cs(sendAudioCritsect_.get());
  audioLevel_dBov_ = levelDBov;
  return 0;
}

bool RTPSenderAudio::DeRegisterTelephoneEventPayload(int8_t payloadType) {
  CriticalSectionScoped cs(sendAudioCritsect_.get());
  // Negative numbers are refused first, since -1 marks an unset event type and would match it.
  if (payloadType < 0 || payloadType != dtmfPayloadType_) return false;
  dtmfPayloadType_ = -1;
  return true;
}

// Expects a real payload number, because -1 would match whichever of these types is unset.
bool RTPSenderAudio::UsesPayloadType(int8_t payloadType) const {
  CriticalSectionScoped cs(sendAudioCritsect_.get());
  return payloadType == dtmfPayloadType_ || payloadType == REDPayloadType_ ||
         payloadType == cngNBPayloadType_ || payloadType == cngWBPayloadType_ ||
         payloadType == cngSWBPayloadType_;
}

// -1 switches redundancy off; lower values are refused.
int32_t RTPSenderAudio::SetRED(int8_t payloadType) {
  if (payloadType < -1) return -1;
  CriticalSectionScoped cs(sendAudioCritsect_.get());
  REDPayloadType_ = payloadType;
  return 0;
}

int32_t RTPSenderAudio::RED(int8_t& payloadType) const {
  CriticalSectionScoped cs(sendAudioCritsect_.get());
  // With no RED type set, the caller's variable is left unchanged.
  if (REDPayloadType_ == -1) return -1;
  payloadType = REDPayloadType_;
  return 0;
}

}  // namespace tessaromedia
