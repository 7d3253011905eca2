/*
 * Turns encoded video frames into RTP packets and, when FEC is enabled, wraps them in RED and
 * sends generated FEC packets after them. SendVideo copies the settings, takes the path lock for
 * the whole frame and picks a packetizer by codec; all of these end in SendVideoPacketWith, which
 * sends and counts each packet. The path lock keeps the frames fed to the FEC producer from
 * mixing. The settings lock guards settings and bitrate counters, is taken only briefly, also
 * inside the path lock, and is never held while the RTP sender is called.
 */
#include "module/rtp_rtcp/source/RTPSenderVideo.h"

#include <cassert>
#include <cstring>

#include "module/interface/RTPVideoHeader.h"
#include "module/rtp_rtcp/source/RTPSenderAccess.h"
#include "module/rtp_rtcp/source/RtpFormatVp8.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {

constexpr uint16_t kFecOverhead = 18 + 1;  // FEC header and the RED header byte
constexpr uint16_t kIntraRequestLength = 8;
constexpr uint8_t kIntraRequestType = 192;
constexpr uint8_t kNalTypeMask = 0x1F;
constexpr uint8_t kNalFuA = 28;
// The end bit in the second byte of an FU-A fragment; it is set only on a unit's last fragment.
constexpr uint8_t kFuEnd = 0x40;

}  // namespace

RTPSenderVideo::RTPSenderVideo(int32_t id, RtpClock& clock, RTPSenderAccess& rtpSender)
    : id_(id),
      rtpSender_(rtpSender),
      sendVideoCritsect_(CriticalSectionWrapper::CreateCriticalSection()),
      sendPathCritsect_(CriticalSectionWrapper::CreateCriticalSection()),
      fec_(id),
      producerFec_(&fec_),
      fecOverheadRate_(clock),
      videoBitrate_(clock) {}

RTPSenderVideo::~RTPSenderVideo() = default;

int32_t RTPSenderVideo::RegisterVideoPayload(const char payloadName[32], int8_t payloadType,
                                             uint32_t maxBitRate,
                                             ModuleRTPUtility::Payload*& payload) {
  (void)payloadType;
  CriticalSectionScoped cs(sendVideoCritsect_.get());
  // The output pointer is overwritten on failure too, with null.
  payload = ModuleRTPUtility::NewVideoPayload(payloadName, maxBitRate, /*fecAllowed=*/false);
  return payload != nullptr ? 0 : -1;
}

void RTPSenderVideo::SetVideoCodecType(RtpVideoCodecKind type) {
  CriticalSectionScoped cs(sendVideoCritsect_.get());
  videoType_ = type;
}

RtpVideoCodecKind RTPSenderVideo::VideoCodecType() const {
  CriticalSectionScoped cs(sendVideoCritsect_.get());
  return videoType_;
}

void RTPSenderVideo::SetMaxConfiguredBitrate(uint32_t maxBitrate) {
  CriticalSectionScoped cs(sendVideoCritsect_.get());
  maxBitrate_ = maxBitrate;
}

uint32_t RTPSenderVideo::MaxConfiguredBitrate() const {
  CriticalSectionScoped cs(sendVideoCritsect_.get());
  return maxBitrate_;
}

// Reads everything under one lock, so a frame never combines, say, a new RED type with old FEC
// parameters. A settings call made during a frame takes effect with a later one.
RTPSenderVideo::SendSettings RTPSenderVideo::CurrentSettings() const {
  CriticalSectionScoped cs(sendVideoCritsect_.get());
  SendSettings settings;
  settings.fecEnabled = fecEnabled_;
  settings.payloadTypeRED = payloadTypeRED_;
  settings.payloadTypeFEC = payloadTypeFEC_;
  settings.deltaParams = deltaFecParams_;
  settings.keyParams = keyFecParams_;
  settings.retransmissionSettings = retransmissionSettings_;
  return settings;
}

// ---- Frames ----

int32_t RTPSenderVideo::SendVideo(RtpVideoCodecKind videoType, PayloadFrameType frameType,
                                  int8_t payloadType, uint32_t captureTimeStamp,
                                  const uint8_t* payloadData, uint32_t payloadSize,
                                  const RTPFragmentationHeader* fragmentation,
                                  const RTPVideoTypeHeader* rtpTypeHdr) {
  (void)fragmentation;  // the whole frame is one partition
  // SendH264Packet reads the first payload byte unchecked and relies on this test.
  if (payloadSize == 0 || payloadData == nullptr) return -1;
  // The copy is made before the path lock is taken, so the settings lock is released by then. A
  // frame that waits for the path lock still goes out with the settings read here.
  const SendSettings settings = CurrentSettings();
  CriticalSectionScoped path(sendPathCritsect_.get());
  // Done for each frame under the path lock, because key and delta frames have their own
  // protection. Packets sent later through SendVideoPacket run with whatever the last frame set
  // here.
  producerFec_.SetFecParameters(
      frameType == kVideoFrameKey ? &settings.keyParams : &settings.deltaParams, 0);
  switch (videoType) {
    case kRtpH264Video:
      return SendH264Packet(settings, payloadType, captureTimeStamp, payloadData, payloadSize,
                            rtpTypeHdr);
    case kRtpVp8Video:
      return SendVP8(settings, payloadType, captureTimeStamp, payloadData, payloadSize,
                     rtpTypeHdr);
    case kRtpGenericVideo:
      return SendGenericFrame(settings, payloadType, captureTimeStamp, payloadData, payloadSize);
    case kRtpFecVideo:
      break;
  }
  return -1;
}

// Cuts the frame into pieces as large as a packet allows, with the marker on the last. With a
// maximum of 1200, a 12-byte header and FEC on, the overhead is 31 and the room 1169, so 3000
// bytes go out as 1169, 1169 and 662.
int32_t RTPSenderVideo::SendGenericFrame(const SendSettings& settings, int8_t payloadType,
                                         uint32_t captureTimeStamp, const uint8_t* payloadData,
                                         uint32_t payloadSize) {
  const uint16_t rtpHeaderLength = rtpSender_.HeaderLength();
  const int32_t overhead = (settings.fecEnabled ? kFecOverhead : 0) + rtpHeaderLength;
  const int32_t maxLength = rtpSender_.MaxPayloadLength();
  // A packet must hold a byte, and header and payload must fit the packet buffer.
  if (maxLength <= overhead || maxLength > kIpPacketSize) return -1;
  const uint32_t room = static_cast<uint32_t>(maxLength - overhead);
  uint8_t dataBuffer[kIpPacketSize];
  uint32_t remaining = payloadSize;
  const uint8_t* data = payloadData;
  while (remaining > 0) {
    const bool last = remaining <= room;
    const uint32_t bytes = last ? remaining : room;
    // The room and the copy offset come from the header length read before the loop. If the header
    // built now has another length, the payload would not directly follow it, so the frame is
    // abandoned; pieces already sent stay sent.
    if (rtpSender_.BuildRTPheader(dataBuffer, payloadType, last, captureTimeStamp) !=
        rtpHeaderLength) {
      return -1;
    }
    std::memcpy(dataBuffer + rtpHeaderLength, data, bytes);
    // The first failure ends the frame, unlike in SendVP8, which carries on.
    if (SendVideoPacketWith(settings, dataBuffer, static_cast<uint16_t>(bytes), rtpHeaderLength,
                            kStorageResendable, /*protect=*/true, last) == -1) {
      return -1;
    }
    data += bytes;
    remaining -= bytes;
  }
  return 0;
}

// Expects a payload that already fits one packet, a single unit or a fragment of one, and never
// splits it. The marker comes from the type header; without that header it stays clear.
int32_t RTPSenderVideo::SendH264Packet(const SendSettings& settings, int8_t payloadType,
                                       uint32_t captureTimeStamp, const uint8_t* payloadData,
                                       uint32_t payloadSize,
                                       const RTPVideoTypeHeader* rtpTypeHdr) {
  const uint16_t rtpHeaderLength = rtpSender_.HeaderLength();
  // The RED header is added later, in SendVideoPacketWith, but its space must be counted here,
  // where the payload can still be refused.
  const uint32_t redLength = settings.fecEnabled ? kREDForFECHeaderLength : 0;
  if (rtpHeaderLength + redLength + payloadSize > kIpPacketSize) {
    Trace::Add(kLevelError, kModuleRtpRtcp, id_,
               "%s payload of %u bytes does not fit a packet", "SendH264Packet", payloadSize);
    return -1;
  }
  const bool marker = rtpTypeHdr != nullptr && rtpTypeHdr->H264.marker;
  uint8_t dataBuffer[kIpPacketSize];
  if (rtpSender_.BuildRTPheader(dataBuffer, payloadType, marker, captureTimeStamp) !=
      rtpHeaderLength) {
    return -1;
  }
  std::memcpy(dataBuffer + rtpHeaderLength, payloadData, payloadSize);
  // Every fragment of a picture's last unit carries the marker; FEC packets go only after the
  // unit's end fragment, so that the unit's numbers stay consecutive (RFC 6184).
  const bool unfinishedUnit = (payloadData[0] & kNalTypeMask) == kNalFuA && payloadSize >= 2 &&
                              (payloadData[1] & kFuEnd) == 0;
  // The RTP marker and the end of frame told to FEC can differ. A payload starting 0x7C 0x05 has
  // type 28 and no end bit, so even with the marker it does not end the frame; 0x7C 0x45 has the
  // end bit and does.
  return SendVideoPacketWith(settings, dataBuffer, static_cast<uint16_t>(payloadSize),
                             rtpHeaderLength, kStorageResendable, /*protect=*/true,
                             marker && !unfinishedUnit) == -1
             ? -1
             : 0;
}

int32_t RTPSenderVideo::SendVP8(const SendSettings& settings, int8_t payloadType,
                                uint32_t captureTimeStamp, const uint8_t* payloadData,
                                uint32_t payloadSize, const RTPVideoTypeHeader* rtpTypeHdr) {
  assert(rtpTypeHdr != nullptr && "rtpTypeHdr");
  if (rtpTypeHdr == nullptr) return -1;
  const uint16_t rtpHeaderLength = rtpSender_.HeaderLength();
  const int32_t maxPayloadLength = rtpSender_.MaxDataPayloadLength();
  // Both lengths are checked once, at their largest, because the packetizer writes straight into
  // the fixed buffer behind the header space.
  if (rtpHeaderLength + maxPayloadLength > kIpPacketSize) return -1;
  const RTPVideoHeaderVP8& vp8 = rtpTypeHdr->VP8;
  RtpFormatVp8 packetizer(payloadData, payloadSize, vp8, maxPayloadLength);

  // Frames without a temporal index stay resendable. Otherwise the layer decides: with only
  // kResendBaseLayer set, index 0 is stored for resending and index 1 is not.
  StorageType storage = kStorageResendable;
  if (vp8.temporalIdx == 0 && !(settings.retransmissionSettings & kResendBaseLayer)) {
    storage = kStorageNoResend;
  } else if (vp8.temporalIdx != kNoTemporalIdx && vp8.temporalIdx > 0 &&
             !(settings.retransmissionSettings & kResendHigherLayers)) {
    storage = kStorageNoResend;
  }
  // Packets of temporal layers above the base are never protected by FEC.
  const bool protect = vp8.temporalIdx == kNoTemporalIdx || vp8.temporalIdx == 0;

  uint8_t dataBuffer[kIpPacketSize];
  bool last = false;
  bool failed = false;
  while (!last) {
    int payloadBytes = 0;
    // The payload is written before its header because only this call tells whether the packet is
    // the last, which the marker needs. A packetizer error ends the frame at once, since no
    // further payload can be produced.
    if (packetizer.NextPacket(dataBuffer + rtpHeaderLength, &payloadBytes, &last) < 0) return -1;
    rtpSender_.BuildRTPheader(dataBuffer, payloadType, last, captureTimeStamp);
    if (SendVideoPacketWith(settings, dataBuffer, static_cast<uint16_t>(payloadBytes),
                            rtpHeaderLength, storage, protect, last) == -1) {
      Trace::Add(kLevelError, kModuleRtpRtcp, id_,
                 "RTPSenderVideo::SendVP8 failed to send packet number %d",
                 rtpSender_.SequenceNumber());
      failed = true;  // the rest of the frame still goes out
    }
  }
  // A -1 here does not mean that nothing was sent, only that at least one packet failed.
  return failed ? -1 : 0;
}

// ---- Packets ----

int32_t RTPSenderVideo::SendVideoPacket(uint8_t* dataBuffer, uint16_t payloadLength,
                                        uint16_t rtpHeaderLength, StorageType storage,
                                        bool protect) {
  // Takes the settings and then the path lock in the same order as SendVideo, so a single packet
  // cannot slip into the middle of a frame.
  const SendSettings settings = CurrentSettings();
  CriticalSectionScoped path(sendPathCritsect_.get());
  // The packet arrives with its header built, so the end of the frame is read from its marker bit.
  return SendVideoPacketWith(settings, dataBuffer, payloadLength, rtpHeaderLength, storage,
                             protect, (dataBuffer[1] & 0x80) != 0);
}

// FEC packets have their own resend flag, independent of the storage chosen for the media packets
// they protect.
StorageType RTPSenderVideo::FecStorage(const SendSettings& settings) const {
  return (settings.retransmissionSettings & kResendFec) != 0 ? kStorageResendable
                                                             : kStorageNoResend;
}

// The caller must hold sendPathCritsect_, since the FEC producer keeps state from packet to
// packet. The order is fixed: the media packet first, then its entry into the FEC producer, then
// whatever FEC packets have become available.
int32_t RTPSenderVideo::SendVideoPacketWith(const SendSettings& settings, uint8_t* dataBuffer,
                                            uint16_t payloadLength, uint16_t rtpHeaderLength,
                                            StorageType storage, bool protect, bool endOfFrame) {
  if (!settings.fecEnabled) {
    const int32_t result =
        rtpSender_.SendPacketToNetwork(dataBuffer, payloadLength, rtpHeaderLength, storage);
    if (result == 0) {
      // Only packets that were sent count, and the lock is taken after the network call so that it
      // is never held across it.
      CriticalSectionScoped cs(sendVideoCritsect_.get());
      videoBitrate_.Update(payloadLength + rtpHeaderLength);
    }
    return result;
  }

  int32_t result = 0;
  {
    std::unique_ptr<RedPacket> red = ProducerFec::BuildRedPacket(
        dataBuffer, payloadLength, rtpHeaderLength, settings.payloadTypeRED);
    // length() includes the RTP header, while the sender takes the payload length without it. The
    // RED copy is what travels; dataBuffer itself stays as it was for the FEC step below.
    const int32_t sent = rtpSender_.SendPacketToNetwork(
        red->data(), static_cast<uint16_t>(red->length() - rtpHeaderLength), rtpHeaderLength,
        storage);
    if (sent == 0) {
      CriticalSectionScoped cs(sendVideoCritsect_.get());
      videoBitrate_.Update(static_cast<uint32_t>(red->length()));
    }
    // Results are ORed: -1 has every bit set, so one failure keeps the total at -1 whatever
    // follows.
    result |= sent;
  }
  if (protect) {
    // FEC is computed over the plain packet, without the RED header, and the packet is added even
    // if its own send failed. Unprotected packets skip this step altogether.
    const int32_t generated = producerFec_.AddRtpPacketAndGenerateFec(
        dataBuffer, payloadLength, rtpHeaderLength, endOfFrame);
    if (generated != 0) return generated;
  }
  const StorageType fecStorage = FecStorage(settings);
  // One call may have made several FEC packets or none, so the loop drains them. Each takes the
  // next number from the sender's own sequence, which is why they may go out only where a gap
  // between media packets does no harm.
  while (producerFec_.FecAvailable()) {
    std::unique_ptr<RedPacket> fecPacket = producerFec_.GetFecPacket(
        settings.payloadTypeRED, settings.payloadTypeFEC, rtpSender_.TakeSequenceNumber());
    // FEC packets are split at the fixed RTP header size and not at rtpHeaderLength, which belongs
    // to the media packet.
    const uint16_t fecHeaderLength = ForwardErrorCorrection::kRtpHeaderSize;
    const int32_t sent = rtpSender_.SendPacketToNetwork(
        fecPacket->data(), static_cast<uint16_t>(fecPacket->length() - fecHeaderLength),
        fecHeaderLength, fecStorage);
    if (sent == 0) {
      CriticalSectionScoped cs(sendVideoCritsect_.get());
      // Counted apart from the media, so VideoBitrate leaves FEC packets out, although it includes
      // the RED byte on media packets.
      fecOverheadRate_.Update(static_cast<uint32_t>(fecPacket->length()));
    }
    result |= sent;
  }
  return result;
}

// Builds an RTCP packet of two 32-bit words: the common header and this sender's SSRC. RTCP gives
// its length in words minus one, hence the 1.
int32_t RTPSenderVideo::SendIntraRequestPacket() {
  uint8_t data[kIntraRequestLength];
  data[0] = 0x80;
  data[1] = kIntraRequestType;
  data[2] = 0;
  data[3] = 1;  // one word after the header
  ModuleRTPUtility::WriteUInt32BigEndian(data + 4, rtpSender_.SSRC());
  // The whole packet is passed as header with no payload, and it is not kept for resending.
  return rtpSender_.SendPacketToNetwork(data, 0, kIntraRequestLength, kStorageNoResend);
}

// ---- Settings ----

int32_t RTPSenderVideo::SetGenericFECStatus(bool enable, uint8_t payloadTypeRED,
                                            uint8_t payloadTypeFEC) {
  // Every call, even one that only changes a payload type or turns FEC off, resets both parameter
  // sets to their defaults. SetFecParameters must therefore come after this call.
  CriticalSectionScoped cs(sendVideoCritsect_.get());
  fecEnabled_ = enable;
  payloadTypeRED_ = static_cast<int8_t>(payloadTypeRED);
  payloadTypeFEC_ = static_cast<int8_t>(payloadTypeFEC);
  deltaFecParams_ = FecParameters{};
  keyFecParams_ = FecParameters{};
  return 0;
}

int32_t RTPSenderVideo::GenericFECStatus(bool& enable, uint8_t& payloadTypeRED,
                                         uint8_t& payloadTypeFEC) const {
  CriticalSectionScoped cs(sendVideoCritsect_.get());
  enable = fecEnabled_;
  // The cast undoes the one in SetGenericFECStatus, so a value above 127 comes back unchanged: 200
  // is stored as -56 and read as 200.
  payloadTypeRED = static_cast<uint8_t>(payloadTypeRED_);
  payloadTypeFEC = static_cast<uint8_t>(payloadTypeFEC_);
  return 0;
}

int32_t RTPSenderVideo::SetFecParameters(const FecParameters* deltaParams,
                                         const FecParameters* keyParams) {
  assert(deltaParams != nullptr && "delta_params");
  assert(keyParams != nullptr && "key_params");
  // With asserts compiled out, a null pointer ends here and neither set changes.
  if (deltaParams == nullptr || keyParams == nullptr) return -1;
  CriticalSectionScoped cs(sendVideoCritsect_.get());
  deltaFecParams_ = *deltaParams;
  keyFecParams_ = *keyParams;
  return 0;
}

uint16_t RTPSenderVideo::FecPacketOverhead() const {
  CriticalSectionScoped cs(sendVideoCritsect_.get());
  return fecEnabled_ ? kFecOverhead : 0;
}

uint8_t RTPSenderVideo::SelectiveRetransmissions() const {
  CriticalSectionScoped cs(sendVideoCritsect_.get());
  return retransmissionSettings_;
}

// The value is a set of flags, stored unchecked: kResendBaseLayer and kResendHigherLayers are read
// in SendVP8, kResendFec in FecStorage.
int32_t RTPSenderVideo::SetSelectiveRetransmissions(uint8_t settings) {
  CriticalSectionScoped cs(sendVideoCritsect_.get());
  retransmissionSettings_ = settings;
  return 0;
}

uint32_t RTPSenderVideo::VideoBitrate() const {
  CriticalSectionScoped cs(sendVideoCritsect_.get());
  return videoBitrate_.BitrateLast();
}

uint32_t RTPSenderVideo::FecOverheadBitrate() const {
  CriticalSectionScoped cs(sendVideoCritsect_.get());
  return fecOverheadRate_.BitrateLast();
}

// Both counters advance under the lock that the send path takes for its updates, so no packet is
// counted halfway through.
void RTPSenderVideo::ProcessBitrate() {
  CriticalSectionScoped cs(sendVideoCritsect_.get());
  videoBitrate_.ProcessRates();
  fecOverheadRate_.ProcessRates();
}

}  // namespace tessaromedia
