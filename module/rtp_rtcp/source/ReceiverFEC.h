#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "module/rtp_rtcp/source/ForwardErrorCorrection.h"

namespace tessaromedia {

class RTPReceiverVideo;
struct ParsedRtpHeader;

// The receive side of RED and ULP FEC for one video receiver: takes the RED encapsulation off,
// feeds media and FEC blocks to the FEC engine and hands every media packet, received or
// rebuilt, back to the receiver as plain RTP through ReceiveRecoveredPacket. No lock of its own:
// the receiver calls it under its lock, on the socket thread. The FEC payload type may be set
// from any thread.
class ReceiverFEC {
 public:
  ReceiverFEC(int32_t id, RTPReceiverVideo* owner);
  virtual ~ReceiverFEC();

  void SetPayloadTypeFEC(int8_t payloadType);
  // Takes one RED packet: `incomingRtpPacket` holds the whole packet, `payloadDataLength` the
  // bytes after its RTP header (padding excluded). `FECpacket` tells whether its block is FEC.
  // 0, or -1 (no FEC payload type, or a malformed RED header: nothing kept).
  int32_t AddReceivedFECPacket(const ParsedRtpHeader* rtpHeader, const uint8_t* incomingRtpPacket,
                               uint16_t payloadDataLength, bool& FECpacket);
  // Delivers what arrived and what could be rebuilt; -1 when a delivery failed (the rest wait).
  int32_t ProcessReceivedFEC();

  ReceiverFEC(const ReceiverFEC&) = delete;
  ReceiverFEC& operator=(const ReceiverFEC&) = delete;

 private:
  int32_t ParseAndReceivePacket(const ForwardErrorCorrection::Packet* packet);

  const int32_t id_;
  RTPReceiverVideo* const owner_;
  std::unique_ptr<ForwardErrorCorrection> fec_;
  ForwardErrorCorrection::ReceivedPacketList _receivedPacketList;
  ForwardErrorCorrection::RecoveredPacketList _recoveredPacketList;
  std::atomic<int8_t> payloadTypeFEC_{-1};
};

}  // namespace tessaromedia
