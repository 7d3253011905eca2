/*
 * Turns received video packets into a filled header record plus payload bytes for
 * DeliverPayloadData. A plain packet goes from ParseVideoCodecSpecific to
 * ParseVideoCodecSpecificSwitch, which picks the generic, VP8 or H.264 method. A RED packet goes
 * to the receiver FEC first, and the media it yields re-enters through ReceiveRecoveredPacket and
 * reaches the same switch. The H.264 fragment list is the state kept from packet to packet: the
 * H.264 method adds fragments to it, and the FEC path marks numbers in it that hold no fragment.
 */
#include "module/rtp_rtcp/source/RTPReceiverVideo.h"

#include "module/interface/CodecInst.h"
#include "module/interface/ParsedRtpHeader.h"
#include "module/rtp_rtcp/source/ReceiverFEC.h"
#include "module/rtp_rtcp/source/RemoteBitrateEstimator.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {

using ModuleRTPUtility::kIFrame;

constexpr uint8_t kNalTypeMask = 0x1F;
constexpr uint32_t kNalSps = 7;
constexpr uint32_t kNalFuA = 28;
constexpr uint32_t kNalStapA = 24;
constexpr uint8_t kFirstMbZero = 0x80;  // first_mb_in_slice 0: the slice starts its picture
// The parser puts 00 00 00 01 before a unit in its H.264 output, so the NAL header byte is found
// at this offset.
constexpr size_t kStartCodeLength = 4;
constexpr size_t kStapAUnitSizeLength = 2;

RtpVideoCodecTypes CodecCode(RtpVideoCodecKind kind, RtpVideoCodecTypes current) {
  switch (kind) {
    case kRtpGenericVideo:
      return kRTPVideoGeneric;
    case kRtpFecVideo:
      return kRTPVideoFEC;
    case kRtpVp8Video:
      return kRTPVideoVP8;
    case kRtpH264Video:
      return kRTPVideoH264;
  }
  // Reached by a value outside the enumerators, which is possible because ReceiveRecoveredPacket
  // casts a stored number to the enum; the codec already in the header then stays.
  return current;
}

// A NAL unit (header byte, then its body) whose body starts with a set bit: for a slice,
// first_mb_in_slice 0, the slice that begins its picture.
bool SliceStartsPicture(const uint8_t* unit, size_t length) {
  // Exp-Golomb coding writes 0 as a single 1 bit, so the top bit of the body's first byte is
  // enough. Bytes 41 9A give true, 41 1A give false, and a one-byte unit gives false because it
  // has no body to read.
  return length > 1 && (unit[1] & kFirstMbZero) != 0;
}

// An STAP-A payload (already validated) starts a picture when one of its units is a sequence
// parameter set, or, in a delta frame, a slice that begins its picture.
bool StapAStartsPicture(const uint8_t* payload, uint16_t length, bool keyFrame) {
  // Skips the STAP-A header byte. The length must be at least 1, because the subtraction in the
  // loop is unsigned. With 78 00 02 67 42, the size at offset 1 is 2, the unit starts at offset 3,
  // and 67 masked with 1F is 7, a parameter set.
  size_t position = 1;
  while (length - position >= kStapAUnitSizeLength) {
    const size_t unitLength = ModuleRTPUtility::ReadUInt16BigEndian(payload + position);
    position += kStapAUnitSizeLength;
    // Keeps position from passing length, so the loop's subtraction cannot wrap and no unit is
    // read beyond the payload.
    if (unitLength == 0 || unitLength > length - position) return false;
    const uint8_t* unit = payload + position;
    if ((unit[0] & kNalTypeMask) == kNalSps) return true;
    if (!keyFrame && SliceStartsPicture(unit, unitLength)) return true;
    position += unitLength;
  }
  return false;
}

}  // namespace

// The receiver FEC is given this object while it is still being constructed. Calls back into it
// need the derived class's overrides, so they may only begin once construction is complete.
RTPReceiverVideo::RTPReceiverVideo(int32_t id, RemoteBitrateEstimator* remoteBitrate)
    : id_(id),
      remoteBitrate_(remoteBitrate),
      criticalSectionReceiverVideo_(CriticalSectionWrapper::CreateCriticalSection()),
      receiveFEC_(std::make_unique<ReceiverFEC>(id, this)) {}

// Defined here, where ReceiverFEC and CriticalSectionWrapper are complete types; the header only
// declares them, and the unique_ptr members need the full types to delete them.
RTPReceiverVideo::~RTPReceiverVideo() = default;

ModuleRTPUtility::Payload* RTPReceiverVideo::RegisterReceiveVideoPayload(
    const char payloadName[32], int8_t payloadType, uint32_t maxRate) {
  ModuleRTPUtility::Payload* payload =
      ModuleRTPUtility::NewVideoPayload(payloadName, maxRate, /*fecAllowed=*/true);
  if (payload == nullptr || payload->typeSpecific.Video.videoCodecType != kRtpFecVideo) {
    return payload;
  }
  // Registration runs under the receiver's lock, which the receive path takes inside the video
  // lock (a rebuilt packet's payload lookup): the FEC payload type is set without the video lock.
  receiveFEC_->SetPayloadTypeFEC(payloadType);
  return payload;
}

int32_t RTPReceiverVideo::ParseVideoCodecSpecific(ParsedRtpHeader* rtpHeader,
                                                  const uint8_t* payloadData,
                                                  uint16_t payloadDataLength,
                                                  RtpVideoCodecKind videoType, bool isRED,
                                                  const uint8_t* incomingRtpPacket,
                                                  uint16_t incomingRtpPacketSize, int64_t nowMS) {
  (void)incomingRtpPacketSize;
  bool fecPacket = false;
  int32_t result = 0;
  {
    CriticalSectionScoped lock(criticalSectionReceiverVideo_.get());
    // Reported before the RED branch, so a RED packet counts once, as it arrived. Packets rebuilt
    // by FEC enter through ReceiveRecoveredPacket and are not reported, since they never crossed
    // the network.
    if (remoteBitrate_ != nullptr) {
      // Size on the wire: a 2-byte payload with a 12-byte RTP header, no padding and the default
      // overhead of 28 gives 42.
      const uint16_t packetSize =
          static_cast<uint16_t>(payloadDataLength + packetOverHead_.load() +
                                rtpHeader->headerLength + rtpHeader->paddingLength);
      remoteBitrate_->IncomingPacket(rtpHeader->ssrc, packetSize, nowMS, rtpHeader->timestamp);
    }
    if (!isRED) return ParseVideoCodecSpecificSwitch(rtpHeader, payloadData, payloadDataLength,
                                                     videoType);
    // Media packets come back through ReceiveRecoveredPacket inside these calls.
    result = receiveFEC_->AddReceivedFECPacket(rtpHeader, incomingRtpPacket, payloadDataLength,
                                               fecPacket);
    if (result != -1) result = receiveFEC_->ProcessReceivedFEC();
    // An FEC packet uses up a sequence number that may fall between two fragments of one unit.
    // With fragments at 300, 302, 303 and 304 and FEC at 301, the unit can still be joined because
    // 301 is known to hold no fragment.
    if (fecPacket) h264FragmentList_.MarkSkippable(rtpHeader->sequenceNumber);
  }
  // Media carried in RED was already delivered through the callback, so only an FEC packet goes on
  // to the empty delivery below.
  if (result != 0 || !fecPacket) return result;
  // The coding module still learns of the FEC packet's number and time.
  rtpHeader->frameType = kFrameEmpty;
  rtpHeader->type.Video.codec = CodecCode(videoType, rtpHeader->type.Video.codec);
  return DeliverEmpty(rtpHeader);
}

int32_t RTPReceiverVideo::ReceiveRecoveredPacket(ParsedRtpHeader* rtpHeader,
                                                 const uint8_t* payloadData,
                                                 uint16_t payloadDataLength) {
  ModuleRTPUtility::Payload payload{};
  // The type looked up is that of the media packet, not of RED. An unknown type or an audio record
  // is refused before the video part of the record is read.
  if (LookupPayload(static_cast<int8_t>(rtpHeader->payloadType), payload) != 0 || payload.audio) {
    return -1;
  }
  return ParseVideoCodecSpecificSwitch(
      rtpHeader, payloadData, payloadDataLength,
      static_cast<RtpVideoCodecKind>(payload.typeSpecific.Video.videoCodecType));
}

int32_t RTPReceiverVideo::ParseVideoCodecSpecificSwitch(ParsedRtpHeader* rtpHeader,
                                                        const uint8_t* payloadData,
                                                        uint16_t payloadDataLength,
                                                        RtpVideoCodecKind videoType) {
  RTPVideoHeader& video = rtpHeader->type.Video;
  // The header parser filled the audio part that shares these bytes.
  video.width = 0;
  video.height = 0;
  video.simulcastIdx = 0;
  video.codec = CodecCode(videoType, video.codec);
  Trace::Add(kLevelStream, kModuleRtpRtcp, id_, "%s(timestamp:%u)",
             "ParseVideoCodecSpecificSwitch", rtpHeader->timestamp);
  switch (videoType) {
    case kRtpGenericVideo:
      return ReceiveGenericCodec(rtpHeader, payloadData, payloadDataLength);
    case kRtpVp8Video:
      return ReceiveVp8Codec(rtpHeader, payloadData, payloadDataLength);
    case kRtpH264Video:
      return ReceiveH264Codec(rtpHeader, payloadData, payloadDataLength);
    // FEC data is consumed by the receiver FEC, so a packet that reaches this point with the FEC
    // type is refused with -1.
    case kRtpFecVideo:
      break;
  }
  return -1;
}

int32_t RTPReceiverVideo::ReceiveGenericCodec(ParsedRtpHeader* rtpHeader,
                                              const uint8_t* payloadData,
                                              uint16_t payloadDataLength) {
  rtpHeader->frameType = kVideoFrameKey;
  // A frame start needs both an unbroken sequence and a new timestamp. The cast makes 0 follow
  // 65535. After a gap the answer is false even with a new timestamp, as the lost packet may have
  // been the start. The last received values must still be those of the packet before this one.
  rtpHeader->type.Video.isFirstPacket =
      rtpHeader->sequenceNumber == static_cast<uint16_t>(LastReceivedSequenceNumber() + 1) &&
      LastReceivedTimestamp() != rtpHeader->timestamp;
  return DeliverPayloadData(payloadData, payloadDataLength, rtpHeader) != 0 ? -1 : 0;
}

int32_t RTPReceiverVideo::ReceiveVp8Codec(ParsedRtpHeader* rtpHeader, const uint8_t* payloadData,
                                          uint16_t payloadDataLength) {
  // An empty payload is a valid packet and is passed on as an empty frame, while a descriptor with
  // nothing after it fails in the parser and gives -1.
  if (payloadDataLength == 0) {
    rtpHeader->frameType = kFrameEmpty;
    return DeliverEmpty(rtpHeader);
  }
  ParsedRtpPayload parsed;
  bool ok = false;
  {
    CriticalSectionScoped lock(criticalSectionReceiverVideo_.get());
    RtpPayloadParser parser(kRtpVp8Video, payloadData, payloadDataLength, id_);
    ok = parser.Parse(parsed);
  }
  if (!ok) return -1;
  const RTPPayloadVP8& vp8 = parsed.VP8;
  rtpHeader->frameType = parsed.frameType == kIFrame ? kVideoFrameKey : kVideoFrameDelta;
  // Partition 0 can span several packets, so the start flag is needed too: descriptor byte 10
  // gives true, 11 (partition 1) and 00 (a continuation) give false.
  rtpHeader->type.Video.isFirstPacket = vp8.beginningOfPartition && vp8.partitionID == 0;
  RTPVideoHeaderVP8& header = rtpHeader->type.Video.codecHeader.VP8;
  // Must come before the assignments below: the temporal fields are written only when the packet
  // carries a layer id, and otherwise keep these initial values.
  header.InitRTPVideoHeaderVP8();
  header.pictureId = vp8.hasPictureID ? static_cast<int16_t>(vp8.pictureID) : kNoPictureId;
  header.tl0PicIdx = vp8.hasTl0PicIdx ? static_cast<int16_t>(vp8.tl0PicIdx) : kNoTl0PicIdx;
  if (vp8.hasTID) {
    header.temporalIdx = static_cast<uint8_t>(vp8.tID);
    header.layerSync = vp8.layerSync;
  }
  header.keyIdx = vp8.hasKeyIdx ? vp8.keyIdx : kNoKeyIdx;
  header.frameWidth = static_cast<int32_t>(vp8.frameWidth);
  header.frameHeight = static_cast<int32_t>(vp8.frameHeight);
  header.partitionId = vp8.partitionID;
  header.beginningOfPartition = vp8.beginningOfPartition;
  return DeliverPayloadData(vp8.data, vp8.dataLength, rtpHeader) != 0 ? -1 : 0;
}

int32_t RTPReceiverVideo::ReceiveH264Codec(ParsedRtpHeader* rtpHeader, const uint8_t* payloadData,
                                           uint16_t payloadDataLength) {
  Trace::Add(kLevelStream, kModuleRtpRtcp, id_, "%s payloadDataLength=%d", "ReceiveH264Codec",
             payloadDataLength);
  if (payloadDataLength == 0) {
    rtpHeader->frameType = kFrameEmpty;
    return DeliverEmpty(rtpHeader);
  }
  ParsedRtpPayload parsed;
  bool ok = false;
  {
    CriticalSectionScoped lock(criticalSectionReceiverVideo_.get());
    RtpPayloadParser parser(kRtpH264Video, payloadData, payloadDataLength, id_);
    H264PacketPosition position;
    // The list joins fragments by this number, and the marker is kept so that a finished unit can
    // report its end fragment's marker.
    position.sequenceNumber = rtpHeader->sequenceNumber;
    position.marker = rtpHeader->markerBit;
    ok = parser.Parse(parsed, &h264FragmentList_, &position);
  }
  const RTPPayloadH264& h264 = parsed.H264;
  if (!ok) {
    // Parse also returns false for a fragment that was stored without completing its unit; this
    // flag separates that case from a malformed payload.
    if (!h264.fragmentTaken) return -1;
    // A fragment kept for its unit arrived: nothing is whole yet, but its number is not to be
    // asked for again when another fragment of the unit is lost.
    rtpHeader->frameType = kFrameEmpty;
    rtpHeader->isFUA = true;
    rtpHeader->fuaFirstSequenceNumber = rtpHeader->sequenceNumber;
    return DeliverEmpty(rtpHeader);
  }

  const bool keyFrame = parsed.frameType == kIFrame;
  rtpHeader->frameType = keyFrame ? kVideoFrameKey : kVideoFrameDelta;
  bool firstPacket = false;
  if (h264.nalType == kNalStapA) {
    // Walks the raw payload, because the parsed data has start codes in place of the size fields
    // this scan relies on.
    firstPacket = StapAStartsPicture(payloadData, payloadDataLength, keyFrame);
  } else if (h264.nalType == kNalSps) {
    // A parameter set precedes the picture it describes, so it counts as the start. A lone IDR
    // slice does not: key frames are left out of the slice test below.
    firstPacket = true;
  } else if (!keyFrame && h264.dataLength > kStartCodeLength + 1) {
    firstPacket = SliceStartsPicture(h264.data.data() + kStartCodeLength,
                                     h264.dataLength - kStartCodeLength);
  }
  rtpHeader->type.Video.isFirstPacket = firstPacket;
  rtpHeader->isFUA = h264.nalType == kNalFuA;
  if (!rtpHeader->isFUA) {
    return DeliverPayloadData(h264.data.data(), h264.dataLength, rtpHeader) != 0 ? -1 : 0;
  }
  // The unit spans its fragments' numbers; it is handed as its end fragment.
  ParsedRtpHeader unitHeader = *rtpHeader;
  // Written to a copy, since the packet that completes a unit need not be its last. If 100, 101
  // and 103 are followed by 102, the unit goes out as 100 to 103 with the marker of 103, while the
  // caller's header still says 102.
  unitHeader.fuaFirstSequenceNumber = h264.unitFirstSequenceNumber;
  unitHeader.sequenceNumber = h264.unitLastSequenceNumber;
  unitHeader.markerBit = h264.unitMarker;
  return DeliverPayloadData(h264.data.data(), h264.dataLength, &unitHeader) != 0 ? -1 : 0;
}

// Only the header carries information here, so DeliverPayloadData implementations must accept a
// null pointer with size 0. Any nonzero result becomes -1.
int32_t RTPReceiverVideo::DeliverEmpty(ParsedRtpHeader* rtpHeader) {
  return DeliverPayloadData(nullptr, 0, rtpHeader) != 0 ? -1 : 0;
}

}  // namespace tessaromedia
