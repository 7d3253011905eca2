#pragma once

#include <cstdint>

#include "module/rtp_rtcp/source/RtpRtcpDefines.h"

namespace tessaromedia {

// What the audio and video parts of an RTP sender use of it: header building, the stream's
// identity and sizes, and sending. The parts never call it while holding their own locks.
class RTPSenderAccess {
 public:
  virtual ~RTPSenderAccess() = default;

  virtual uint32_t SSRC() const = 0;
  // The RTP timestamp of the last header built.
  virtual uint32_t Timestamp() const = 0;
  // Writes a header into `dataBuffer` (room for 12 + 60 + extension bytes); its length. The
  // sequence number advances on every header. With `timeStampProvided` the timestamp is the start
  // timestamp plus `captureTimeStamp`, else the last one plus 1.
  virtual int32_t BuildRTPheader(uint8_t* dataBuffer, int8_t payloadType, bool markerBit,
                                 uint32_t captureTimeStamp, bool timeStampProvided = true,
                                 bool incSequenceNumber = true) = 0;
  virtual uint16_t HeaderLength() const = 0;
  virtual uint16_t TakeSequenceNumber() = 0;
  virtual uint16_t SequenceNumber() const = 0;
  // The largest packet, header included, handed to the transport.
  virtual uint16_t MaxPayloadLength() const = 0;
  virtual uint16_t MaxDataPayloadLength() const = 0;
  virtual uint16_t PacketOverhead() const = 0;
  virtual uint16_t SendBitrateKbit() const = 0;
  // Stores the packet in the history and sends it (or queues it when paced); 0 or -1.
  virtual int32_t SendPacketToNetwork(uint8_t* dataBuffer, uint16_t payloadLength,
                                      uint16_t rtpHeaderLength, StorageType storage) = 0;
};

}  // namespace tessaromedia
