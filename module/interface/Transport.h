#pragma once

#include <cstdint>

namespace tessaromedia {

// Where an RTP/RTCP module hands its outgoing packets. The module calls these with its own
// transport lock held, on the thread that produced the packet, so an implementation must not call
// back into the module's sender.
class Transport {
 public:
  // One RTP packet; answers the bytes sent, or 0 or -1 on failure. `channel` is the caller's id.
  virtual int32_t SendPacket(int32_t channel, const void* data, int32_t length) = 0;
  // One RTCP compound packet; answers as SendPacket.
  virtual int32_t SendRTCPPacket(int32_t channel, const void* data, int32_t length) = 0;

  virtual ~Transport() = default;
};

}  // namespace tessaromedia
