/*
 * A RED packet takes two calls: AddReceivedFECPacket checks the RED header and queues one or two
 * records, then ProcessReceivedFEC delivers and decodes. Both delivery routes, straight from the
 * queue and out of the recovered list, end in ParseAndReceivePacket, which parses the stored RTP
 * header afresh and calls the owner. Only the front of the queue is handed on directly, so
 * ProcessReceivedFEC should follow each added packet.
 */
#include "module/rtp_rtcp/source/ReceiverFEC.h"

#include <cstring>

#include "module/interface/ParsedRtpHeader.h"
#include "module/rtp_rtcp/source/RTPReceiverVideo.h"
#include "module/rtp_rtcp/source/RtpHeaderParser.h"
#include "module/rtp_rtcp/source/RtpUtility.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

namespace {

using Packet = ForwardErrorCorrection::Packet;
using ReceivedPacket = ForwardErrorCorrection::ReceivedPacket;

constexpr uint8_t kFollowBit = 0x80;  // F: another block header follows
constexpr uint16_t kPrimaryRedHeaderLength = 1;
constexpr uint16_t kSecondaryRedHeaderLength = 4;
// Two blocks: the secondary block's 4-byte header and the final block's 1-byte header.
constexpr uint16_t kTwoBlockRedHeaderLength = 5;
constexpr uint16_t kSsrcOffset = 8;

std::unique_ptr<ReceivedPacket> NewRecord(uint16_t seqNum, bool isFec) {
  auto record = std::make_unique<ReceivedPacket>();
  record->seqNum = seqNum;
  record->isFec = isFec;
  record->pkt = std::make_shared<Packet>();
  return record;
}

// A media block as plain RTP: the RED packet's header with the block's payload type (marker
// kept), then the block. False when it would not fit a packet buffer.
bool FillMediaRecord(ReceivedPacket& record, const uint8_t* packet, uint16_t headerLength,
                     uint8_t payloadType, const uint8_t* block, size_t blockLength) {
  const size_t length = headerLength + blockLength;
  if (length > kIpPacketSize) return false;
  uint8_t* data = record.pkt->data;
  std::memcpy(data, packet, headerLength);
  // This byte holds marker and payload type: for RED type 116 with the marker set, 0xF4 becomes
  // 0xF8 when the block's type is 120.
  data[1] = static_cast<uint8_t>((data[1] & 0x80) + payloadType);
  std::memcpy(data + headerLength, block, blockLength);
  record.pkt->length = static_cast<uint16_t>(length);
  return true;
}

// An FEC block: the FEC packet itself, with the SSRC that rebuilt packets take.
bool FillFecRecord(ReceivedPacket& record, const uint8_t* packet, const uint8_t* block,
                   size_t blockLength) {
  if (blockLength > kIpPacketSize) return false;
  // Taken from the RED packet's RTP header, because the stored data starts behind that header and
  // no longer contains it.
  record.ssrc = ModuleRTPUtility::ReadUInt32BigEndian(packet + kSsrcOffset);
  std::memcpy(record.pkt->data, block, blockLength);
  record.pkt->length = static_cast<uint16_t>(blockLength);
  return true;
}

}  // namespace

ReceiverFEC::ReceiverFEC(int32_t id, RTPReceiverVideo* owner)
    : id_(id), owner_(owner), fec_(std::make_unique<ForwardErrorCorrection>(id)) {}

ReceiverFEC::~ReceiverFEC() {
  _receivedPacketList.clear();
  fec_->ResetState(&_recoveredPacketList);
}

void ReceiverFEC::SetPayloadTypeFEC(int8_t payloadType) { payloadTypeFEC_.store(payloadType); }

int32_t ReceiverFEC::AddReceivedFECPacket(const ParsedRtpHeader* rtpHeader,
                                          const uint8_t* incomingRtpPacket,
                                          uint16_t payloadDataLength, bool& FECpacket) {
  // Read once, so a change from another thread cannot fall between the -1 test and the comparison
  // below.
  const int8_t payloadTypeFEC = payloadTypeFEC_.load();
  if (payloadTypeFEC == -1) return -1;
  const uint16_t h = rtpHeader->headerLength;
  const uint8_t* p = incomingRtpPacket;
  const int n = payloadDataLength;
  if (n < kPrimaryRedHeaderLength) return -1;

  const uint8_t payloadType = p[h] & 0x7F;
  const bool isFec = payloadType == static_cast<uint8_t>(payloadTypeFEC);
  FECpacket = isFec;
  std::unique_ptr<ReceivedPacket> first = NewRecord(rtpHeader->sequenceNumber, isFec);
  std::unique_ptr<ReceivedPacket> second;

  int r = kPrimaryRedHeaderLength;
  int blockLength = 0;
  if ((p[h] & kFollowBit) != 0) {
    // The long header packs follow bit, type, a 14-bit timestamp offset and a 10-bit block length
    // into four bytes, all of which must be present before they are read.
    if (n < kSecondaryRedHeaderLength) return -1;
    r = kSecondaryRedHeaderLength;
    const uint16_t timestampOffset = static_cast<uint16_t>(((p[h + 1] << 8) + p[h + 2]) >> 2);
    // A media record copies the RED packet's timestamp unchanged, which fits the block only when
    // its offset is 0.
    if (timestampOffset != 0) {
      Trace::Add(kLevelWarning, kModuleRtpRtcp, id_, "Corrupt payload found in %s",
                 "AddReceivedFECPacket");
      return -1;
    }
    // The low two bits of the third byte are the top of the length: 0x01, 0x2C gives 256 + 44 =
    // 300.
    blockLength = ((p[h + 2] & 0x03) << 8) + p[h + 3];
    const bool moreBlocks = n > kSecondaryRedHeaderLength && (p[h + 4] & kFollowBit) != 0;
    // This bound allows for the 4-byte header alone; a nonzero block is measured again below with
    // the final header's byte added.
    if (moreBlocks || blockLength > n - kSecondaryRedHeaderLength) return -1;
  }

  if (blockLength > 0) {
    // A primary block of `blockLength` bytes, then the final block after its 1-byte header.
    if (blockLength > n - kTwoBlockRedHeaderLength) return -1;
    // With n = 38 and blockLength = 30, the media starts 5 bytes into the payload and the FEC
    // block is the last 38 - 5 - 30 = 3 bytes.
    r = kTwoBlockRedHeaderLength;
    if (!FillMediaRecord(*first, p, h, payloadType, p + h + r, static_cast<size_t>(blockLength))) {
      return -1;
    }
    second = NewRecord(rtpHeader->sequenceNumber, /*isFec=*/true);
    if (!FillFecRecord(*second, p, p + h + r + blockLength,
                       static_cast<size_t>(n - r - blockLength))) {
      return -1;
    }
  } else if (isFec) {
    if (!FillFecRecord(*first, p, p + h + r, static_cast<size_t>(n - r))) return -1;
  } else if (!FillMediaRecord(*first, p, h, payloadType, p + h + r, static_cast<size_t>(n - r))) {
    return -1;
  }

  // Only an FEC block can be empty here, since a media record holds at least its RTP header. It is
  // dropped without an error.
  if (first->pkt->length == 0) return 0;
  // Queued only after the checks have passed, so a refused packet leaves the queue as it was. The
  // first block goes ahead of the FEC block, because ProcessReceivedFEC looks for media at the
  // front.
  _receivedPacketList.push_back(std::move(first));
  if (second != nullptr) _receivedPacketList.push_back(std::move(second));
  return 0;
}

int32_t ReceiverFEC::ProcessReceivedFEC() {
  int32_t result = 0;
  if (!_receivedPacketList.empty()) {
    // A media packet goes on at once; the window still takes it (marked as handed on), so a
    // packet the receiver refuses cannot hold back the ones behind it.
    const ReceivedPacket& front = *_receivedPacketList.front();
    // Must come before DecodeFEC, which receives the list to modify and may release the record
    // that `front` refers to.
    if (!front.isFec && ParseAndReceivePacket(front.pkt.get()) != 0) result = -1;
    fec_->DecodeFEC(&_receivedPacketList, &_recoveredPacketList);
  }
  for (const auto& recovered : _recoveredPacketList) {
    if (recovered->returned) continue;
    // Set before the delivery, so a refused packet is not offered again on the next call; the loop
    // still goes on to the packets behind it.
    recovered->returned = true;
    if (ParseAndReceivePacket(recovered->pkt.get()) != 0) result = -1;
  }
  return result;
}

int32_t ReceiverFEC::ParseAndReceivePacket(const Packet* packet) {
  ParsedRtpHeader header;
  RtpHeaderParser parser(packet->data, packet->length);
  // The length test keeps the subtraction below from wrapping to a huge payload length.
  if (!parser.Parse(header, nullptr) || header.headerLength > packet->length) return -1;
  const uint16_t payloadLength = static_cast<uint16_t>(packet->length - header.headerLength);
  return owner_->ReceiveRecoveredPacket(&header, packet->data + header.headerLength,
                                        payloadLength) != 0
             ? -1
             : 0;
}

}  // namespace tessaromedia
