/*
 * Builds RTP headers for one audio or video stream, sends its packets and answers requests to
 * resend them. SendOutgoingData hands a frame to audio_ or video_; SendPacketToNetwork stores each
 * packet in packetHistory_, then passes it to the transport or, with smoothing on, queues its
 * sequence number in sendBucket_. Queued packets leave when ProcessSendToNetwork is called, and
 * resends go from OnReceivedNACK through ResendPacket. The re-entrant sendCritsect_ guards the
 * stream state, transportCritsect_ guards transport_, and a few settings are atomics. Frames go
 * out only while sendingMedia_ is set.
 */
#include "module/rtp_rtcp/source/RTPSender.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "module/interface/RTPFragmentationHeader.h"
#include "module/interface/Transport.h"
#include "module/rtp_rtcp/source/RTPPacketHistory.h"
#include "module/rtp_rtcp/source/RTPSenderAudio.h"
#include "module/rtp_rtcp/source/RTPSenderVideo.h"
#include "module/rtp_rtcp/source/RtpClock.h"
#include "module/rtp_rtcp/source/RtpHeaderParser.h"
#include "module/rtp_rtcp/source/SSRCDatabase.h"
#include "module/rtp_rtcp/source/TransmissionBucket.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {

constexpr uint16_t kMinMaxPayloadLength = 100;
// The RTP header without CSRCs or extension, which BuildRTPheader appends after these 12 bytes.
constexpr uint16_t kFixedHeaderLength = 12;
// One byte of id and length, then a 24-bit value.
constexpr uint16_t kTransmissionTimeOffsetLength = 4;
constexpr uint32_t kVideoRtpRateHz = 90000;
constexpr uint32_t kVideoRtpRateKhz = 90;
// RTP gives the padding length in the last byte of the packet, so one packet can carry at most 255
// bytes of it; 224 is the largest multiple of 32 that fits.
constexpr int32_t kPaddingChunk = 224;
constexpr int32_t kMinPaddingPacket = 32;
// A rest smaller than the smallest padding packet counts as done.
constexpr int32_t kMaxUnsentPadding = 31;
constexpr int32_t kStartupPaddingShare = 30;  // one 33 ms share of a second
constexpr int32_t kMaxPaddingMsOfTarget = 200;
constexpr uint32_t kNackWindowMs = 1000;
// Added to the round trip to form the minimum resend time: with an RTT of 100 ms, ResendPacket is
// called with 105.
constexpr uint32_t kNackResendMarginMs = 5;
// A receiver asks for the same numbers again no sooner than this, however short the round trip.
constexpr uint32_t kNackListSpanMs = 50;
constexpr uint16_t kRtxHeaderLength = 2;  // the original sequence number
constexpr int64_t kDirectSendTraceSeconds = 5;

// Time of the previous direct send of any sender, for a trace at most every few seconds.
std::atomic<int64_t> gLastDirectSendSeconds{0};

}  // namespace

// Creates exactly one of audio_ and video_, which later decides the path of a frame and which of
// the forwarding calls at the end work. A nonzero seed makes the start sequence numbers and the
// padding bytes repeatable; zero draws a seed from the system.
RTPSender::RTPSender(int32_t id, bool audio, RtpClock& clock, uint64_t randomSeed)
    : RateCounter(clock),
      id_(id),
      audioConfigured_(audio),
      sendCritsect_(CriticalSectionWrapper::CreateCriticalSection()),
      transportCritsect_(CriticalSectionWrapper::CreateCriticalSection()),
      nackBitrate_(clock),
      packetHistory_(std::make_unique<RTPPacketHistory>(clock)),
      sendBucket_(std::make_unique<TransmissionBucket>()),
      timeLastSendToNetworkUpdate_(clock.TimeInMilliseconds()),
      ssrcDB_(SSRCDatabase::GetSSRCDatabase()),
      random_(static_cast<std::mt19937::result_type>(randomSeed != 0 ? randomSeed
                                                                     : std::random_device{}())) {
  ssrc_ = ssrcDB_->CreateSSRC();
  // Every stream starts at an unpredictable number, the first one too.
  sequenceNumber_ = RandomSequenceNumberLocked();
  if (audio) {
    audio_ = std::make_unique<RTPSenderAudio>(id, clock, *this);
  } else {
    video_ = std::make_unique<RTPSenderVideo>(id, clock, *this);
  }
  Trace::Add(kLevelMemory, kModuleRtpRtcp, id, "%s created", "RTPSender");
}

RTPSender::~RTPSender() {
  // The SSRC goes back first, since the next line gives up this object's hold on the database.
  ssrcDB_->ReturnSSRC(ssrc_);
  SSRCDatabase::ReturnSSRCDatabase();
  Trace::Add(kLevelMemory, kModuleRtpRtcp, id_, "%s deleted", "~RTPSender");
}

void RTPSender::SetTransport(Transport* outgoingTransport) {
  // A change of transport waits for a send in progress on another thread, because SendToTransport
  // and SendResentPacket hold this lock during the transport call.
  CriticalSectionScoped cs(transportCritsect_.get());
  transport_ = outgoingTransport;
}

// ---- Identity ----

uint32_t RTPSender::SSRC() const {
  CriticalSectionScoped cs(sendCritsect_.get());
  return ssrc_;
}

void RTPSender::SetSSRC(uint32_t ssrc) {
  CriticalSectionScoped cs(sendCritsect_.get());
  // Setting the same forced value again changes nothing, so the running sequence numbers go on.
  // The same value on an SSRC that was not yet forced still passes, as it has to be marked as
  // forced.
  if (ssrc_ == ssrc && ssrcForced_) return;
  ssrcForced_ = true;
  ssrcDB_->ReturnSSRC(ssrc_);
  ssrcDB_->RegisterSSRC(ssrc);
  ssrc_ = ssrc;
  // A new source starts at a new random number, unless the application fixed the number itself.
  if (!sequenceNumberForced_) sequenceNumber_ = RandomSequenceNumberLocked();
}

uint32_t RTPSender::RenewSSRC() {
  CriticalSectionScoped cs(sendCritsect_.get());
  // A forced SSRC belongs to the application and is kept; 0 tells the caller that there is no new
  // one.
  if (ssrcForced_) return 0;
  ssrc_ = ssrcDB_->CreateSSRC();
  return ssrc_;
}

void RTPSender::SetSequenceNumber(uint16_t seq) {
  CriticalSectionScoped cs(sendCritsect_.get());
  sequenceNumberForced_ = true;
  sequenceNumber_ = seq;
}

uint16_t RTPSender::SequenceNumber() const {
  CriticalSectionScoped cs(sendCritsect_.get());
  return sequenceNumber_;
}

uint16_t RTPSender::TakeSequenceNumber() {
  CriticalSectionScoped cs(sendCritsect_.get());
  // Reads and advances under one lock, so that two threads cannot get the same number. The number
  // is then used up: the next header built takes the one after it, and 65535 is followed by 0.
  return sequenceNumber_++;
}

void RTPSender::SetStartTimestamp(uint32_t timestamp, bool force) {
  CriticalSectionScoped cs(sendCritsect_.get());
  // A forced start value sticks: later unforced calls, such as those from SetSendingStatus and
  // CheckPayloadType, no longer change it. Only another forced call does.
  if (force) {
    startTimeStampForced_ = true;
    startTimeStamp_ = timestamp;
  } else if (!startTimeStampForced_) {
    startTimeStamp_ = timestamp;
  }
}

uint32_t RTPSender::StartTimestamp() const {
  CriticalSectionScoped cs(sendCritsect_.get());
  return startTimeStamp_;
}

uint32_t RTPSender::Timestamp() const {
  CriticalSectionScoped cs(sendCritsect_.get());
  return timeStamp_;
}

int32_t RTPSender::SetCSRCs(const uint32_t arrOfCSRC[kRtpCsrcSize], uint8_t arrLength) {
  // A length of zero is valid even with a null array and empties the list.
  if (arrLength > kRtpCsrcSize || (arrLength > 0 && arrOfCSRC == nullptr)) {
    Trace::Add(kLevelError, kModuleRtpRtcp, id_, "%s invalid argument", "SetCSRCs");
    return -1;
  }
  CriticalSectionScoped cs(sendCritsect_.get());
  std::copy_n(arrOfCSRC, arrLength, CSRC_);
  CSRCs_ = arrLength;
  return 0;
}

int32_t RTPSender::CSRCs(uint32_t arrOfCSRC[kRtpCsrcSize]) const {
  CriticalSectionScoped cs(sendCritsect_.get());
  // The caller's array needs room for kRtpCsrcSize entries; only as many as the returned count are
  // written.
  std::copy_n(CSRC_, CSRCs_, arrOfCSRC);
  return CSRCs_;
}

void RTPSender::SetCSRCStatus(bool include) { includeCSRCs_.store(include); }

void RTPSender::SetSendingStatus(bool enabled) {
  if (enabled) {
    const uint32_t frequency = audio_ ? audio_->AudioFrequency() : kVideoRtpRateHz;
    // The RTP clock starts from the current time at the rate of the media. The call is unforced,
    // so a start value set by the application survives.
    SetStartTimestamp(ModuleRTPUtility::CurrentRtpTimestamp(&clock_, frequency), false);
    return;
  }
  CriticalSectionScoped cs(sendCritsect_.get());
  if (!ssrcForced_) {
    // The next stream is a new source.
    ssrcDB_->ReturnSSRC(ssrc_);
    ssrc_ = ssrcDB_->CreateSSRC();
  }
  // A forced SSRC means the same source goes on after a pause, so its sequence numbers must go on
  // too. Only a stream whose SSRC and number are both unforced gets a new random start.
  if (!sequenceNumberForced_ && !ssrcForced_) sequenceNumber_ = RandomSequenceNumberLocked();
}

void RTPSender::SetSendingMediaStatus(bool enabled) {
  CriticalSectionScoped cs(sendCritsect_.get());
  sendingMedia_ = enabled;
}

bool RTPSender::SendingMedia() const {
  CriticalSectionScoped cs(sendCritsect_.get());
  return sendingMedia_;
}

void RTPSender::SetRTXSendStatus(bool enable, bool setSSRC, uint32_t SSRC) {
  CriticalSectionScoped cs(sendCritsect_.get());
  RTX_ = enable;
  // Without a given SSRC, each enabling call takes a fresh one. Disabling leaves ssrcRTX_ as it
  // was, and RTXSendStatus still reports it.
  if (enable) ssrcRTX_ = setSSRC ? SSRC : ssrcDB_->CreateSSRC();
}

void RTPSender::RTXSendStatus(bool* enable, uint32_t* SSRC) const {
  CriticalSectionScoped cs(sendCritsect_.get());
  *enable = RTX_;
  *SSRC = ssrcRTX_;
}

// Needs sendCritsect_ held, because random_ also supplies the padding bytes and its state changes
// with each draw. The constructor may call it without the lock, as no other thread knows the
// object yet.
uint16_t RTPSender::RandomSequenceNumberLocked() {
  // Below 2^15, so that a stream can run long before its first wrap.
  return static_cast<uint16_t>(random_() & 0x7FFF);
}

// ---- Payload registry ----

int32_t RTPSender::RegisterPayload(const char payloadName[32], int8_t payloadType,
                                   uint32_t frequency, uint8_t channels, uint32_t rate) {
  if (payloadName == nullptr || payloadType < 0) return -1;
  CriticalSectionScoped cs(sendCritsect_.get());
  auto it = payloadTypeMap_.find(payloadType);
  // Registering a type again succeeds only if it means the same codec; to give the number to
  // another one, deregister it first.
  if (it != payloadTypeMap_.end()) {
    ModuleRTPUtility::Payload& payload = *it->second;
    if (!ModuleRTPUtility::NamesEqualNoCase(payload.name, payloadName, sizeof(payload.name) - 1)) {
      return -1;
    }
    if (audioConfigured_ && payload.audio) {
      ModuleRTPUtility::AudioPayload& settings = payload.typeSpecific.Audio;
      // A rate of 0 on either side matches any rate, and the new rate replaces the stored one.
      // With the same frequency, 64000 after 0 is accepted and stored, while 32000 after 64000
      // falls through to -1.
      if (settings.frequency == frequency &&
          (settings.rate == rate || settings.rate == 0 || rate == 0)) {
        settings.rate = rate;
        return 0;
      }
    }
    if (!audioConfigured_ && !payload.audio) return 0;
    return -1;
  }
  // The audio or video part allocates the entry and hands it back through this pointer; the map
  // then owns it. If the pointer stays null, nothing is stored and the result alone tells the
  // caller how it went.
  ModuleRTPUtility::Payload* payload = nullptr;
  const int32_t result =
      audio_ ? audio_->RegisterAudioPayload(payloadName, payloadType, frequency, channels, rate,
                                            payload)
             : video_->RegisterVideoPayload(payloadName, payloadType, rate, payload);
  if (payload != nullptr) payloadTypeMap_[payloadType].reset(payload);
  return result;
}

int32_t RTPSender::DeRegisterSendPayload(int8_t payloadType) {
  CriticalSectionScoped cs(sendCritsect_.get());
  // Telephone events are kept by the audio part, so it is asked before the map.
  if (audio_ && audio_->DeRegisterTelephoneEventPayload(payloadType)) return 0;
  auto it = payloadTypeMap_.find(payloadType);
  if (it == payloadTypeMap_.end()) return -1;
  payloadTypeMap_.erase(it);
  // Frames of a removed type must not pass the payload check as the current type.
  if (payloadType_ == payloadType) payloadType_ = -1;
  return 0;
}

int8_t RTPSender::SendPayloadType() const {
  CriticalSectionScoped cs(sendCritsect_.get());
  return payloadType_;
}

int32_t RTPSender::SendPayloadFrequency() const {
  return audio_ ? static_cast<int32_t>(audio_->AudioFrequency()) : kVideoRtpRateHz;
}

// Checks that a type may be sent and, if it differs from the current one, switches the stream to
// it: the type, the audio clock or the video codec change here. A caller thus must not use it as a
// mere query. videoType is written only on a video sender.
int32_t RTPSender::CheckPayloadType(int8_t payloadType, RtpVideoCodecKind& videoType) {
  CriticalSectionScoped cs(sendCritsect_.get());
  if (payloadType < 0) {
    Trace::Add(kLevelError, kModuleRtpRtcp, id_, "\tinvalid payloadType (%d)", payloadType);
    return -1;
  }
  if (audio_) {
    int8_t redPayloadType = -1;
    // RED wraps other payloads, so it passes without becoming the current type. Otherwise each
    // change between RED and the codec would count as a switch.
    if (audio_->RED(redPayloadType) == 0 && redPayloadType == payloadType) return 0;
  }
  // The usual case, with no map lookup. It relies on payloadType_ being set only from a registered
  // type and being cleared when that type is removed.
  if (payloadType_ == payloadType) {
    if (video_) videoType = video_->VideoCodecType();
    return 0;
  }
  auto it = payloadTypeMap_.find(payloadType);
  if (it == payloadTypeMap_.end()) {
    Trace::Add(kLevelError, kModuleRtpRtcp, id_, "\tpayloadType:%d not registered", payloadType);
    return -1;
  }
  payloadType_ = payloadType;
  const ModuleRTPUtility::Payload& payload = *it->second;
  if (payload.audio && audio_) {
    // G.722 keeps an 8 kHz RTP clock whatever its sampling rate.
    const bool g722 = ModuleRTPUtility::NamesEqualNoCase(payload.name, "g722", 5);
    const uint32_t frequency = g722 ? 8000 : payload.typeSpecific.Audio.frequency;
    // Comfort noise is sent in the pauses of another codec, so it keeps that codec's clock. For
    // other types a changed frequency needs a new start timestamp, as the old one was counted at
    // the old rate.
    if (audio_->AudioFrequency() != frequency &&
        !ModuleRTPUtility::NamesEqualNoCase(payload.name, "cn", 2)) {
      audio_->SetAudioFrequency(frequency);
      SetStartTimestamp(ModuleRTPUtility::CurrentRtpTimestamp(&clock_, frequency), false);
    }
  } else if (!payload.audio && video_) {
    videoType = static_cast<RtpVideoCodecKind>(payload.typeSpecific.Video.videoCodecType);
    video_->SetVideoCodecType(videoType);
    video_->SetMaxConfiguredBitrate(payload.typeSpecific.Video.maxRate);
  }
  return 0;
}

// ---- Frames and packets ----

int32_t RTPSender::SendOutgoingData(PayloadFrameType frameType, int8_t payloadType,
                                    uint32_t captureTimeStamp, const uint8_t* payloadData,
                                    uint32_t payloadSize,
                                    const RTPFragmentationHeader* fragmentation,
                                    const RTPVideoTypeHeader* rtpTypeHdr) {
  RtpVideoCodecKind videoType = kRtpGenericVideo;
  bool known = false;
  {
    // One pass under the (re-entrant) lock per frame.
    CriticalSectionScoped cs(sendCritsect_.get());
    // Frames offered while media is off are dropped without an error.
    if (!sendingMedia_) return 0;
    known = CheckPayloadType(payloadType, videoType) == 0;
    // Media postpones keep-alives.
    if (known) keepAliveLastSent_ = clock_.TimeInMilliseconds();
  }
  if (!known) {
    Trace::Add(kLevelError, kModuleRtpRtcp, id_,
               "%s invalid argument failed to find payloadType:%d", "SendOutgoingData",
               payloadType);
    return -1;
  }
  if (audio_) {
    // Checks the frame type against the kind of sender. An empty frame passes here and goes to the
    // audio part, whereas on a video sender it is a request for padding.
    if (frameType != kAudioFrameSpeech && frameType != kAudioFrameCN && frameType != kFrameEmpty) {
      return -1;
    }
    return audio_->SendAudio(frameType, payloadType, captureTimeStamp, payloadData, payloadSize,
                             fragmentation);
  }
  if (frameType == kAudioFrameSpeech || frameType == kAudioFrameCN) return -1;
  if (frameType == kFrameEmpty) return SendPaddingForBitrate(payloadType, captureTimeStamp);
  return video_->SendVideo(videoType, frameType, payloadType, captureTimeStamp, payloadData,
                           payloadSize, fragmentation, rtpTypeHdr);
}

// Writes a header at dataBuffer and returns its length, which is where the payload starts. The
// caller provides room for 12 bytes, the CSRCs and the extension. The lock covers the whole build,
// so number, timestamp and SSRC belong together.
int32_t RTPSender::BuildRTPheader(uint8_t* dataBuffer, int8_t payloadType, bool markerBit,
                                  uint32_t captureTimeStamp, bool timeStampProvided,
                                  bool incSequenceNumber) {
  (void)incSequenceNumber;  // every header takes a new sequence number
  CriticalSectionScoped cs(sendCritsect_.get());
  // Version 2 in the top two bits. The padding bit, the extension bit and the CSRC count are still
  // zero and are set later where they apply.
  dataBuffer[0] = 0x80;
  dataBuffer[1] = static_cast<uint8_t>(payloadType & 0x7F);
  if (markerBit) dataBuffer[1] |= 0x80;
  // A given capture time counts from the start timestamp. Without one, the timestamp moves one
  // tick past the last header's; SendKeepalivePacket relies on this after it has advanced
  // timeStamp_ itself.
  timeStamp_ = timeStampProvided ? startTimeStamp_ + captureTimeStamp : timeStamp_ + 1;
  ModuleRTPUtility::WriteUInt16BigEndian(dataBuffer + 2, sequenceNumber_);
  ModuleRTPUtility::WriteUInt32BigEndian(dataBuffer + 4, timeStamp_);
  ModuleRTPUtility::WriteUInt32BigEndian(dataBuffer + 8, ssrc_);
  int32_t length = kFixedHeaderLength;
  if (includeCSRCs_.load() && CSRCs_ > 0) {
    for (uint8_t i = 0; i < CSRCs_; ++i) {
      ModuleRTPUtility::WriteUInt32BigEndian(dataBuffer + length, CSRC_[i]);
      length += 4;
    }
    // The CSRC count takes the low four bits of the first byte: with two CSRCs it becomes 0x82 and
    // the header 20 bytes long.
    dataBuffer[0] = static_cast<uint8_t>(dataBuffer[0] | CSRCs_);
  }
  ++sequenceNumber_;
  const uint16_t extensionLength = BuildRTPHeaderExtension(dataBuffer + length);
  if (extensionLength > 0) {
    // The X bit tells the receiver that an extension follows the CSRCs. It is set only if a block
    // was really written, or the receiver would read payload as an extension.
    dataBuffer[0] |= 0x10;
    length += extensionLength;
  }
  return length;
}

// Takes no lock of its own and reads the extension map, so the caller must hold sendCritsect_, as
// BuildRTPheader does.
uint16_t RTPSender::BuildRTPHeaderExtension(uint8_t* dataBuffer) const {
  if (rtpHeaderExtensionMap_.Size() <= 0) return 0;
  // 0xBEDE marks the extension form with one-byte element headers. UpdateTransmissionTimeOffset
  // looks for the same two bytes.
  dataBuffer[0] = 0xBE;
  dataBuffer[1] = 0xDE;
  uint16_t totalBlockLength = 0;
  for (RTPExtensionType type = rtpHeaderExtensionMap_.First(); type != kRtpExtensionNone;
       type = rtpHeaderExtensionMap_.Next(type)) {
    if (type == kRtpExtensionTransmissionTimeOffset) {
      totalBlockLength =
          static_cast<uint16_t>(totalBlockLength + BuildTransmissionTimeOffsetExtension(
                                                       dataBuffer + 4 + totalBlockLength));
    }
  }
  if (totalBlockLength == 0) return 0;  // no block, though its two marker bytes were written
  // The length is in 32-bit words and leaves out the 4-byte block header. One transmission offset
  // element gives 4 bytes, so 1 is written here and 8 is returned.
  ModuleRTPUtility::WriteUInt16BigEndian(dataBuffer + 2, totalBlockLength / 4);
  return static_cast<uint16_t>(4 + totalBlockLength);
}

uint8_t RTPSender::BuildTransmissionTimeOffsetExtension(uint8_t* dataBuffer) const {
  uint8_t id = 0;
  if (rtpHeaderExtensionMap_.GetId(kRtpExtensionTransmissionTimeOffset, &id) != 0) return 0;
  // The upper four bits hold the id, the lower four the number of data bytes minus one. Three data
  // bytes give 2, so id 3 makes 0x32.
  dataBuffer[0] = static_cast<uint8_t>((id << 4) + 2);
  ModuleRTPUtility::WriteUInt24BigEndian(dataBuffer + 1,
                                         static_cast<uint32_t>(transmissionTimeOffset_));
  return kTransmissionTimeOffsetLength;
}

uint16_t RTPSender::HeaderLength() const {
  CriticalSectionScoped cs(sendCritsect_.get());
  uint16_t length = kFixedHeaderLength;
  // Must count the same parts that BuildRTPheader writes, since MaxDataPayloadLength works out the
  // room for payload from it.
  if (includeCSRCs_.load()) length = static_cast<uint16_t>(length + 4 * CSRCs_);
  return static_cast<uint16_t>(length + SendExtensionsLength());
}

// Takes a complete packet with its header in dataBuffer. A result of 0 means sent or, with
// smoothing on, only queued. A packet is counted when the transport takes it, so queued ones are
// counted in ProcessSendToNetwork.
int32_t RTPSender::SendPacketToNetwork(uint8_t* dataBuffer, uint16_t payloadLength,
                                       uint16_t rtpHeaderLength, StorageType storage) {
  const uint16_t length = static_cast<uint16_t>(rtpHeaderLength + payloadLength);
  const bool paced = transmissionSmoothing_.load();
  // Storing comes before queueing, because the bucket gets just the number and length and the
  // bytes are later fetched from the history by that number.
  if (packetHistory_->PutRTPPacket(dataBuffer, length, maxPayloadLength_.load(), storage) != 0) {
    return -1;
  }
  if (paced) {
    sendBucket_->Fill(ModuleRTPUtility::ReadUInt16BigEndian(dataBuffer + 2), length);
    return 0;
  }
  const int32_t bytesSent = SendToTransport(dataBuffer, length);
  if (bytesSent <= 0) return -1;
  CountSent(static_cast<uint32_t>(bytesSent), rtpHeaderLength, true);
  return 0;
}

int32_t RTPSender::SendToTransport(const uint8_t* packet, uint16_t length) {
  CriticalSectionScoped cs(transportCritsect_.get());
  if (transport_ == nullptr) return -1;
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  int64_t last = gLastDirectSendSeconds.load();
  if (now - last > kDirectSendTraceSeconds &&
      gLastDirectSendSeconds.compare_exchange_strong(last, now)) {
    Trace::Add(kLevelApiCall, kModuleRtpRtcp, id_, "Send the rtp packet to network");
  }
  return transport_->SendPacket(id_, packet, length);
}

int32_t RTPSender::SendResentPacket(const uint8_t* packet, uint16_t length) {
  int32_t bytesSent = -1;
  {
    // The inner scope lets go of the transport lock before CountSent takes sendCritsect_, so the
    // two are not nested here.
    CriticalSectionScoped cs(transportCritsect_.get());
    if (transport_ != nullptr) bytesSent = transport_->SendPacket(id_, packet, length);
  }
  if (bytesSent <= 0) return -1;
  // Resends add to the total bitrate and the packet count, but not to the payload bytes, which
  // were counted at the first send.
  CountSent(static_cast<uint32_t>(bytesSent), 0, false);
  return bytesSent;
}

void RTPSender::CountSent(uint32_t bytes, uint16_t headerLength, bool countPayload) {
  CriticalSectionScoped cs(sendCritsect_.get());
  // Adds to this object's own rate, which covers media, padding and resends alike.
  // NackBudgetRateLocked subtracts the resends again.
  Update(bytes);
  packetsSent_.fetch_add(1);
  if (countPayload && bytes > headerLength) payloadBytesSent_.fetch_add(bytes - headerLength);
}

void RTPSender::SetTargetSendBitrate(uint32_t bits) {
  targetSendBitrate_.store(static_cast<uint16_t>(bits / 1000));
}

int32_t RTPSender::SetMaxPayloadLength(uint16_t maxPayloadLength, uint16_t packetOverHead) {
  // The upper limit matches the packet buffers in this code, which are kIpPacketSize bytes long.
  if (maxPayloadLength < kMinMaxPayloadLength || maxPayloadLength > kIpPacketSize) {
    Trace::Add(kLevelError, kModuleRtpRtcp, id_, "%s invalid argument", "SetMaxPayloadLength");
    return -1;
  }
  CriticalSectionScoped cs(sendCritsect_.get());
  maxPayloadLength_ = maxPayloadLength;
  packetOverHead_ = packetOverHead;
  Trace::Add(kLevelInfo, kModuleRtpRtcp, id_, "SetMaxPayloadLength to %d.", maxPayloadLength);
  return 0;
}

uint16_t RTPSender::MaxPayloadLength() const { return maxPayloadLength_.load(); }

uint16_t RTPSender::PacketOverhead() const {
  CriticalSectionScoped cs(sendCritsect_.get());
  return packetOverHead_;
}

uint16_t RTPSender::MaxDataPayloadLength() const {
  CriticalSectionScoped cs(sendCritsect_.get());
  // The maximum covers the whole RTP packet, so the header comes off here. HeaderLength takes the
  // same lock again, which works because it is re-entrant.
  uint32_t overhead = HeaderLength();
  if (video_) {
    overhead += video_->FecPacketOverhead();
    // Keeps two bytes free so that a packet of full size still fits when ResendPacket inserts the
    // original sequence number. For example, 1200 less a 12-byte header and these 2 leaves 1186,
    // before any FEC overhead.
    if (RTX_) overhead += kRtxHeaderLength;
  }
  const uint16_t maxLength = maxPayloadLength_.load();
  return overhead >= maxLength ? 0 : static_cast<uint16_t>(maxLength - overhead);
}

int32_t RTPSender::RegisterSendRtpHeaderExtension(RTPExtensionType type, uint8_t id) {
  CriticalSectionScoped cs(sendCritsect_.get());
  return rtpHeaderExtensionMap_.Register(type, id);
}

int32_t RTPSender::DeregisterSendRtpHeaderExtension(RTPExtensionType type) {
  CriticalSectionScoped cs(sendCritsect_.get());
  return rtpHeaderExtensionMap_.Deregister(type);
}

uint16_t RTPSender::SendExtensionsLength() const {
  CriticalSectionScoped cs(sendCritsect_.get());
  return rtpHeaderExtensionMap_.GetTotalLengthInBytes();
}

uint16_t RTPSender::SendBitrateKbit() const {
  CriticalSectionScoped cs(sendCritsect_.get());
  return static_cast<uint16_t>(BitrateNow() / 1000);
}

// ---- Padding ----

int32_t RTPSender::SendPaddingForBitrate(int8_t payloadType, uint32_t captureTimeStamp) {
  int32_t current = 0;
  {
    CriticalSectionScoped cs(sendCritsect_.get());
    current = static_cast<int32_t>(BitrateNow());
  }
  const int32_t target = targetSendBitrate_.load();
  // The target is in kbit/s and the measured rate in bit/s. No padding is needed once the target
  // is met, nor when there is no target.
  const int32_t gap = target * 1000 - current;
  if (gap <= 0) return 0;
  int32_t bytes = 0;
  if (current == 0) {
    // With nothing measured yet, the gap is the full target, and each call fills one share of a
    // second: 300 kbit/s gives 37500 bytes a second, so 1250 here.
    bytes = (gap / 8) / kStartupPaddingShare;
  } else {
    // The gap in bytes for one second, but no more than 200 ms of the target. kbit/s is also bits
    // per ms, so target times 25 is that many bytes. At a target of 300 and a measured 200000
    // bit/s, the gap gives 12500 and the cap cuts it to 7500.
    bytes = std::min(gap / 8, target * (kMaxPaddingMsOfTarget / 8));
  }
  return SendPaddingPackets(payloadType, captureTimeStamp, bytes);
}

int32_t RTPSender::SendPaddingPackets(int8_t payloadType, uint32_t captureTimeStamp,
                                      int32_t bytes) {
  {
    CriticalSectionScoped cs(sendCritsect_.get());
    if (!sendingMedia_) return 0;
  }
  while (bytes > 0) {
    int32_t padding = kPaddingChunk;
    // Below 16 bytes this gives 0 and the loop ends; 16 gives 32, and 100 gives 96. Any result is
    // a multiple of four, which the fill loop below needs to stay inside the padding.
    if (bytes < kPaddingChunk) padding = (bytes + 16) & 0xFFE0;  // nearest multiple of 32
    if (padding < kMinPaddingPacket) break;
    uint8_t dataBuffer[kIpPacketSize];
    const int32_t headerLength =
        BuildRTPheader(dataBuffer, payloadType, false, captureTimeStamp, true);
    // The P bit makes the receiver read the last byte as the number of padding bytes to strip.
    dataBuffer[0] |= 0x20;
    {
      // random_ is shared with the sequence number draw, so the fill needs the lock. It is
      // released again before the packet is sent.
      CriticalSectionScoped cs(sendCritsect_.get());
      for (int32_t i = 0; i < padding; i += 4) {
        ModuleRTPUtility::WriteUInt32BigEndian(dataBuffer + headerLength + i, random_());
      }
    }
    // Overwrites the last random byte. The count includes this byte itself.
    dataBuffer[headerLength + padding - 1] = static_cast<uint8_t>(padding);
    if (SendPacketToNetwork(dataBuffer, static_cast<uint16_t>(padding),
                            static_cast<uint16_t>(headerLength), kStorageNoResend) < 0) {
      break;
    }
    // A full chunk comes off even for a smaller last packet, which drives bytes below zero and
    // ends the loop. From 500 the packets are 224, 224 and 64, and bytes ends at -172, which
    // reports success.
    bytes -= kPaddingChunk;
  }
  return bytes > kMaxUnsentPadding ? -1 : 0;
}

// ---- Resends and pacing ----

int32_t RTPSender::SetStorePacketsStatus(bool enable, uint16_t numberToStore) {
  packetHistory_->SetStorePacketsStatus(enable, numberToStore);
  return 0;
}

bool RTPSender::StoringPackets() const { return packetHistory_->StoringPackets(); }

uint32_t RTPSender::NackBudgetRateLocked() const {
  const uint32_t target = targetSendBitrate_.load();
  if (target != 0) return target * 1000;
  // Without a target (audio), what was sent: resends never outgrow the media they repair.
  // Both counters hold the resends, including those not yet in a closed interval.
  const uint32_t sent = BitrateNow();
  const uint32_t resent = nackBitrate_.BitrateNow();
  return sent > resent ? sent - resent : 0;
}

uint32_t RTPSender::RecentNackBytesLocked(uint32_t now) const {
  uint32_t sum = 0;
  // Entries run from newest to oldest, and a count of 0 marks the unused rest, so the first one
  // that is empty or too old ends the sum.
  for (int i = 0; i < kNackByteCountSize && nackByteCount_[i] != 0; ++i) {
    // The signed difference stays right when the 32-bit millisecond clock wraps between the two
    // times.
    if (static_cast<int32_t>(now - nackByteCountTimes_[i]) > static_cast<int32_t>(kNackWindowMs)) {
      break;
    }
    sum += nackByteCount_[i];
  }
  return sum;
}

bool RTPSender::NackBudgetAvailable(uint32_t now) {
  CriticalSectionScoped cs(sendCritsect_.get());
  // If this is 0, as with no target and nothing sent, the test at the end cannot hold and the
  // whole request is refused.
  const uint64_t rate = NackBudgetRateLocked();
  uint64_t sum = 0;
  int summed = 0;
  for (; summed < kNackByteCountSize && nackByteCount_[summed] != 0; ++summed) {
    if (static_cast<int32_t>(now - nackByteCountTimes_[summed]) >
        static_cast<int32_t>(kNackWindowMs)) {
      break;
    }
    sum += nackByteCount_[summed];
  }
  int64_t interval = kNackWindowMs;
  // A full table may reach back less than a second, as older entries were pushed out. The budget
  // is then measured over the age of the oldest entry rather than the whole window.
  if (summed == kNackByteCountSize) {
    interval = static_cast<int32_t>(now - nackByteCountTimes_[kNackByteCountSize - 1]);
    if (interval < 0) interval = kNackWindowMs;
  }
  // Compares bits with rate times milliseconds, without dividing. At 500000 bit/s and a full
  // window, resends are allowed below 62500 bytes; with an interval of 400 ms, below 25000.
  return sum * 8 * 1000 < rate * static_cast<uint64_t>(interval);
}

void RTPSender::RecordNackBytes(uint32_t bytes, uint32_t now) {
  // An entry of 0 would look like the end of the table and hide the older entries behind it.
  if (bytes == 0) return;
  CriticalSectionScoped cs(sendCritsect_.get());
  // Shifts from the back so that no entry is overwritten before it is copied. The oldest one drops
  // out and the newest goes to index 0.
  for (int i = kNackByteCountSize - 1; i > 0; --i) {
    nackByteCount_[i] = nackByteCount_[i - 1];
    nackByteCountTimes_[i] = nackByteCountTimes_[i - 1];
  }
  nackByteCount_[0] = bytes;
  nackByteCountTimes_[0] = now;
}

// Resends the listed packets within two limits: NackBudgetAvailable decides once whether the list
// is served at all, and the loop then bounds how much of it goes out. The bytes are recorded as
// one entry per list, stamped with the time at which the list arrived.
void RTPSender::OnReceivedNACK(uint16_t nackSequenceNumbersLength,
                               const uint16_t* nackSequenceNumbers, uint16_t avgRTT) {
  const uint32_t now = clock_.TimeInMilliseconds();
  if (!NackBudgetAvailable(now)) {
    Trace::Add(kLevelStream, kModuleRtpRtcp, id_,
               "NACK bitrate reached. Skip sending NACK response. Target %d",
               targetSendBitrate_.load());
    return;
  }
  const uint32_t target = targetSendBitrate_.load();
  uint64_t allowedBytes = UINT64_MAX;
  // Without a target, the list may use what is left of one second's budget. If media runs at 64000
  // bit/s and 3000 bytes were resent in the last second, that is 8000 - 3000 = 5000 bytes.
  if (target == 0) {
    CriticalSectionScoped cs(sendCritsect_.get());
    const uint64_t second = NackBudgetRateLocked() / 8;
    const uint64_t recent = RecentNackBytesLocked(now);
    allowedBytes = second > recent ? second - recent : 0;
  }
  uint32_t bytesReSent = 0;
  for (uint16_t i = 0; i < nackSequenceNumbersLength; ++i) {
    const uint32_t room =
        static_cast<uint32_t>(std::min<uint64_t>(allowedBytes - bytesReSent, UINT32_MAX));
    const int32_t bytesSent =
        ResendPacket(nackSequenceNumbers[i], avgRTT + kNackResendMarginMs, room);
    // Zero means this packet was skipped, for instance as no longer held or too long for the room
    // left. The loop goes on, since a later one may still qualify. A negative result means the
    // transport failed, so the rest is given up.
    if (bytesSent == 0) continue;
    if (bytesSent < 0) {
      Trace::Add(kLevelWarning, kModuleRtpRtcp, id_,
                 "Failed resending RTP packet %d, Discard rest of packets", nackSequenceNumbers[i]);
      break;
    }
    bytesReSent += static_cast<uint32_t>(bytesSent);
    // A target caps one list at what the target carries until the next list can come: a round
    // trip, and no less than a receiver waits before asking again.
    const uint32_t spanMs = std::max<uint32_t>(avgRTT, kNackListSpanMs);
    // kbit/s times ms is bits, and the shift by 3 makes bytes. A target of 500 with an RTT of 100
    // gives 6250; an RTT of 20 is raised to 50 and gives 3125. The test follows the send, so the
    // packet that crosses the limit still goes out.
    if (target != 0 && avgRTT != 0 && bytesReSent > ((target * spanMs) >> 3)) break;
  }
  if (bytesReSent == 0) return;
  RecordNackBytes(bytesReSent, now);
  CriticalSectionScoped cs(sendCritsect_.get());
  nackBitrate_.Update(bytesReSent);
}

// Returns the bytes sent, 0 if the packet was skipped, or -1 if the transport failed.
// OnReceivedNACK depends on the difference between the last two.
int32_t RTPSender::ResendPacket(uint16_t packetId, uint32_t minResendTime, uint32_t maxBytes) {
  uint8_t dataBuffer[kIpPacketSize];
  uint16_t length = kIpPacketSize;
  uint32_t storedTimeMs = 0;
  StorageType type = kStorageNone;
  if (!packetHistory_->GetStoredPacket(packetId, minResendTime, dataBuffer, &length, &storedTimeMs,
                                       &type)) {
    return 0;
  }
  // Padding is stored with kStorageNoResend, so that the pacer can fetch it, but it is not worth
  // sending twice.
  if (length == 0 || type == kStorageNoResend) return 0;

  uint8_t rtxBuffer[kIpPacketSize];
  const uint8_t* packet = dataBuffer;
  {
    CriticalSectionScoped cs(sendCritsect_.get());
    if (RTX_) {
      ParsedRtpHeader header;
      RtpHeaderParser parser(dataBuffer, length);
      // The two extra bytes must fit in rtxBuffer, so the size is checked before anything is
      // copied.
      if (!parser.Parse(header) || length + kRtxHeaderLength > kIpPacketSize) return 0;
      // The stored header on the retransmission stream, then the original sequence number.
      std::memcpy(rtxBuffer, dataBuffer, header.headerLength);
      // The retransmission stream counts its own numbers and has its own SSRC; the receiver finds
      // the lost packet by the original number written in front of the payload. A packet of 112
      // bytes grows to 114.
      ModuleRTPUtility::WriteUInt16BigEndian(rtxBuffer + 2, sequenceNumberRTX_++);
      ModuleRTPUtility::WriteUInt32BigEndian(rtxBuffer + 8, ssrcRTX_);
      ModuleRTPUtility::WriteUInt16BigEndian(rtxBuffer + header.headerLength, packetId);
      std::memcpy(rtxBuffer + header.headerLength + kRtxHeaderLength,
                  dataBuffer + header.headerLength, length - header.headerLength);
      length = static_cast<uint16_t>(length + kRtxHeaderLength);
      packet = rtxBuffer;
    }
  }
  // Tested after the RTX bytes are added, so that the room is compared with what would really go
  // out.
  if (length > maxBytes) return 0;
  const int32_t bytesSent = SendResentPacket(packet, length);
  if (bytesSent <= 0) {
    Trace::Add(kLevelWarning, kModuleRtpRtcp, id_, "Transport failed to resend packet_id %u",
               packetId);
    return -1;
  }
  // Only after a successful send, and under the original number even with RTX, as that is the key
  // in the history.
  packetHistory_->UpdateResendTime(packetId);
  return bytesSent;
}

void RTPSender::ProcessSendToNetwork() {
  if (!transmissionSmoothing_.load()) return;  // the common case, without the lock
  uint32_t elapsed = 0;
  {
    CriticalSectionScoped cs(sendCritsect_.get());
    // Smoothing may have been switched off while this thread waited for the lock.
    if (!transmissionSmoothing_) return;
    const uint32_t now = clock_.TimeInMilliseconds();
    // Unsigned subtraction gives the right time even if the millisecond clock wrapped in between.
    elapsed = now - timeLastSendToNetworkUpdate_;
    timeLastSendToNetworkUpdate_ = now;
  }
  const uint16_t target = targetSendBitrate_.load();
  // Must come before packets are taken, as it gives the bucket the elapsed time and the rate for
  // this round.
  sendBucket_->UpdateBytesPerInterval(elapsed, target);
  while (!sendBucket_->Empty()) {
    // Without a target there is no budget to wait for: what waits leaves now.
    const int32_t seqNum =
        target == 0 ? sendBucket_->TakeNextPacket() : sendBucket_->GetNextPacket();
    // A negative value means that the bucket gives out no packet now. What is left in it waits for
    // the next call.
    if (seqNum < 0) break;
    uint8_t dataBuffer[kIpPacketSize];
    uint16_t length = kIpPacketSize;
    uint32_t storedTimeMs = 0;
    StorageType type = kStorageNone;
    if (!packetHistory_->GetStoredPacket(static_cast<uint16_t>(seqNum), 0, dataBuffer, &length,
                                         &storedTimeMs, &type) ||
        length == 0) {
      continue;  // no longer held
    }
    ParsedRtpHeader header;
    RtpHeaderParser parser(dataBuffer, length);
    if (!parser.Parse(header)) continue;
    // The time since the packet was stored is its wait in the queue, which goes into the header
    // just before sending.
    const int64_t queueDelay = static_cast<int32_t>(clock_.TimeInMilliseconds() - storedTimeMs);
    UpdateTransmissionTimeOffset(dataBuffer, length, header, queueDelay);
    const int32_t bytesSent = SendToTransport(dataBuffer, length);
    if (bytesSent > 0) CountSent(static_cast<uint32_t>(bytesSent), header.headerLength, true);
  }
}

// Writes the queueing delay into a built packet, in ticks of the 90 kHz clock. The packet may have
// been built before the extension was registered or changed, so each step is checked against its
// actual bytes, and a mismatch leaves it untouched. Only the buffer passed in changes.
void RTPSender::UpdateTransmissionTimeOffset(uint8_t* rtpPacket, uint16_t rtpPacketLength,
                                             const ParsedRtpHeader& rtpHeader,
                                             int64_t timeDiffMs) const {
  CriticalSectionScoped cs(sendCritsect_.get());
  const int32_t offset =
      rtpHeaderExtensionMap_.GetLengthUntilBlockStartInBytes(kRtpExtensionTransmissionTimeOffset);
  if (offset < 0) {
    Trace::Add(kLevelStream, kModuleRtpRtcp, id_,
               "Failed to update transmission time offset, not registered.");
    return;
  }
  // The extension block follows the fixed header and the CSRCs: with two CSRCs it starts at byte
  // 20. The offset from the map then leads to the element inside it.
  const int32_t blockPos = kFixedHeaderLength + 4 * rtpHeader.numCSRCs;
  const int32_t elementPos = blockPos + offset;
  // Comes before any read at these positions, so that a short packet is not read past its end.
  if (rtpPacketLength < elementPos + kTransmissionTimeOffsetLength) {
    Trace::Add(kLevelStream, kModuleRtpRtcp, id_,
               "Failed to update transmission time offset, invalid length.");
    return;
  }
  if (rtpPacket[blockPos] != 0xBE || rtpPacket[blockPos + 1] != 0xDE) {
    Trace::Add(kLevelStream, kModuleRtpRtcp, id_,
               "Failed to update transmission time offset, hdr extension not found.");
    return;
  }
  uint8_t id = 0;
  if (rtpHeaderExtensionMap_.GetId(kRtpExtensionTransmissionTimeOffset, &id) != 0) {
    Trace::Add(kLevelStream, kModuleRtpRtcp, id_,
               "Failed to update transmission time offset, no id.");
    return;
  }
  // Compares the id and length byte with the one that BuildTransmissionTimeOffsetExtension writes;
  // the three bytes after it are then the value.
  if (rtpPacket[elementPos] != static_cast<uint8_t>((id << 4) + 2)) {
    Trace::Add(kLevelStream, kModuleRtpRtcp, id_, "Failed to update transmission time offset.");
    return;
  }
  // A wait of 20 ms becomes 20 * 90 = 1800.
  ModuleRTPUtility::WriteUInt24BigEndian(rtpPacket + elementPos + 1,
                                         static_cast<uint32_t>(timeDiffMs * kVideoRtpRateKhz));
}

void RTPSender::SetTransmissionSmoothingStatus(bool enable) {
  CriticalSectionScoped cs(sendCritsect_.get());
  transmissionSmoothing_ = enable;
}

bool RTPSender::TransmissionSmoothingStatus() const { return transmissionSmoothing_.load(); }

// ---- Keep-alive ----

bool RTPSender::IsMediaPayloadTypeLocked(int8_t payloadType) const {
  if (payloadTypeMap_.count(payloadType) != 0) return true;
  return audio_ && audio_->UsesPayloadType(payloadType);
}

int32_t RTPSender::EnableRTPKeepalive(int8_t unknownPayloadType, uint16_t deltaTransmitTimeMS) {
  CriticalSectionScoped cs(sendCritsect_.get());
  Trace::Add(kLevelApiCall, kModuleRtpRtcp, id_, "EnableRTPKeepalive payloadType=%d time=%d",
             unknownPayloadType, deltaTransmitTimeMS);
  // A keep-alive is known to the receiver only as a packet of a type it does not decode.
  if (unknownPayloadType < 0 || IsMediaPayloadTypeLocked(unknownPayloadType)) {
    Trace::Add(kLevelError, kModuleRtpRtcp, id_, "%s invalid argument", "EnableRTPKeepalive");
    return -1;
  }
  keepAliveIsActive_.store(true);
  keepAlivePayloadType_ = unknownPayloadType;
  keepAliveDeltaTimeSend_ = deltaTransmitTimeMS;
  // The first keep-alive is due a full interval after enabling, not at once.
  keepAliveLastSent_ = clock_.TimeInMilliseconds();
  return 0;
}

int32_t RTPSender::DisableRTPKeepalive() {
  // Type and interval stay as they are, so RTPKeepaliveStatus still reports the last settings.
  keepAliveIsActive_.store(false);
  return 0;
}

bool RTPSender::RTPKeepalive() const { return keepAliveIsActive_.load(); }

int32_t RTPSender::RTPKeepaliveStatus(bool* enable, int8_t* unknownPayloadType,
                                      uint16_t* deltaTransmitTimeMS) const {
  CriticalSectionScoped cs(sendCritsect_.get());
  // Each pointer may be null if the caller does not want that value.
  if (enable != nullptr) *enable = keepAliveIsActive_.load();
  if (unknownPayloadType != nullptr) *unknownPayloadType = keepAlivePayloadType_;
  if (deltaTransmitTimeMS != nullptr) *deltaTransmitTimeMS = keepAliveDeltaTimeSend_;
  return 0;
}

bool RTPSender::KeepaliveDue() const {
  CriticalSectionScoped cs(sendCritsect_.get());
  // Looks only at the time, not at keepAliveIsActive_, so a caller has to ask RTPKeepalive as
  // well. With an interval of 15000 ms it turns true at 15001.
  return static_cast<int32_t>(clock_.TimeInMilliseconds() - keepAliveLastSent_) >
         static_cast<int32_t>(keepAliveDeltaTimeSend_);
}

int32_t RTPSender::SendKeepalivePacket() {
  uint8_t dataBuffer[kIpPacketSize];
  int8_t payloadType = -1;
  {
    CriticalSectionScoped cs(sendCritsect_.get());
    const uint32_t now = clock_.TimeInMilliseconds();
    // Has to be read before keepAliveLastSent_ is moved to now, or the timestamp would not
    // advance.
    const uint32_t elapsed = now - keepAliveLastSent_;
    const uint32_t rateKhz = audio_ ? audio_->AudioFrequency() / 1000 : kVideoRtpRateKhz;
    // Moves the RTP clock by the silent time, and BuildRTPheader then adds one tick. On video,
    // 15000 ms adds 15000 * 90 = 1350000.
    timeStamp_ += elapsed * rateKhz;
    keepAliveLastSent_ = now;
    payloadType = keepAlivePayloadType_;
  }
  const int32_t headerLength = BuildRTPheader(dataBuffer, payloadType, false, 0, false);
  // The packet is a header without payload, and takes the same way through history and pacer as
  // media.
  return SendPacketToNetwork(dataBuffer, 0, static_cast<uint16_t>(headerLength),
                             kStorageResendable);
}

// ---- Counters ----

int32_t RTPSender::ResetDataCounters() {
  // Clears only the packet and payload byte totals; the bitrate counters run on.
  packetsSent_.store(0);
  payloadBytesSent_.store(0);
  return 0;
}

uint32_t RTPSender::NackOverheadBitrate() const {
  CriticalSectionScoped cs(sendCritsect_.get());
  return nackBitrate_.BitrateLast();
}

uint32_t RTPSender::VideoBitrate() const { return video_ ? video_->VideoBitrate() : 0; }

uint32_t RTPSender::FecOverheadBitrate() const { return video_ ? video_->FecOverheadBitrate() : 0; }

void RTPSender::ProcessBitrate() { ProcessBitrate(clock_.TimeInMilliseconds()); }

void RTPSender::ProcessBitrate(uint32_t now) {
  // A video sender goes on every time, because video_ has rates of its own to process. An audio
  // sender returns early unless one of its two counters is due.
  if (!video_ && !Due(now) && !nackBitrate_.Due(now)) return;  // most steps, without the lock
  {
    CriticalSectionScoped cs(sendCritsect_.get());
    // Both counters advance to the same time under one lock, as NackBudgetRateLocked subtracts one
    // from the other and would be off if just one had moved on.
    ProcessRates(now);
    nackBitrate_.ProcessRates(now);
  }
  if (video_) video_->ProcessBitrate();
}

// ---- Audio part ----

int32_t RTPSender::SetAudioFeedback(RtpAudioFeedback* messagesCallback) {
  // This and the other int32_t calls of the audio part return -1 on a video sender and leave their
  // output arguments unwritten.
  return audio_ ? audio_->SetAudioFeedback(messagesCallback) : -1;
}

int32_t RTPSender::SendTelephoneEvent(uint8_t key, uint16_t time, uint8_t level) {
  return audio_ ? audio_->SendTelephoneEvent(key, time, level) : -1;
}

bool RTPSender::SendTelephoneEventActive(int8_t& telephoneEvent) const {
  if (!audio_) {
    // Unlike the other audio calls, this one also sets its output on a video sender, so the caller
    // does not read an old event.
    telephoneEvent = -1;
    return false;
  }
  return audio_->SendTelephoneEventActive(telephoneEvent);
}

int32_t RTPSender::SetAudioPacketSize(uint16_t packetSizeSamples) {
  return audio_ ? audio_->SetAudioPacketSize(packetSizeSamples) : -1;
}

int32_t RTPSender::SetRTPAudioLevelIndicationStatus(bool enable, uint8_t ID) {
  return audio_ ? audio_->SetRTPAudioLevelIndicationStatus(enable, ID) : -1;
}

int32_t RTPSender::GetRTPAudioLevelIndicationStatus(bool& enable, uint8_t& ID) const {
  return audio_ ? audio_->GetRTPAudioLevelIndicationStatus(enable, ID) : -1;
}

int32_t RTPSender::SetAudioLevel(uint8_t levelDBov) {
  return audio_ ? audio_->SetAudioLevel(levelDBov) : -1;
}

int32_t RTPSender::SetSendREDPayloadType(int8_t payloadType) {
  return audio_ ? audio_->SetRED(payloadType) : -1;
}

int32_t RTPSender::SendREDPayloadType(int8_t& payloadType) const {
  return audio_ ? audio_->RED(payloadType) : -1;
}

// ---- Video part ----

RtpVideoCodecKind RTPSender::VideoCodecType() const {
  // On an audio sender the queries of the video part answer with kRtpNoVideo or 0 where they
  // return a value, and the other calls with -1.
  return video_ ? video_->VideoCodecType() : kRtpNoVideo;
}

uint32_t RTPSender::MaxConfiguredVideoBitrate() const {
  return video_ ? video_->MaxConfiguredBitrate() : 0;
}

int32_t RTPSender::SendIntraRequest() { return video_ ? video_->SendIntraRequestPacket() : -1; }

int32_t RTPSender::SetGenericFECStatus(bool enable, uint8_t payloadTypeRED,
                                       uint8_t payloadTypeFEC) {
  return video_ ? video_->SetGenericFECStatus(enable, payloadTypeRED, payloadTypeFEC) : -1;
}

int32_t RTPSender::GenericFECStatus(bool& enable, uint8_t& payloadTypeRED,
                                    uint8_t& payloadTypeFEC) const {
  return video_ ? video_->GenericFECStatus(enable, payloadTypeRED, payloadTypeFEC) : -1;
}

int32_t RTPSender::SetFecParameters(const FecParameters* deltaParams,
                                    const FecParameters* keyParams) {
  return video_ ? video_->SetFecParameters(deltaParams, keyParams) : -1;
}

int32_t RTPSender::SelectiveRetransmissions() const {
  return video_ ? video_->SelectiveRetransmissions() : -1;
}

int32_t RTPSender::SetSelectiveRetransmissions(uint8_t settings) {
  return video_ ? video_->SetSelectiveRetransmissions(settings) : -1;
}

}  // namespace tessaromedia
