#pragma once

#include <cstdint>

namespace tessaromedia {

// Asked by the audio coding module's retransmission store to have the sender send packets again
// (the voice channel answers with an RTCP NACK). Called on the module's process thread, after the
// module has released its own lock; the list is valid only during the call and the result is
// ignored.
class ACMPacketRequestCallback {
 public:
  virtual int32_t ResendPackets(const uint16_t* sequenceNumbers, uint16_t length) = 0;

  virtual ~ACMPacketRequestCallback() = default;
};

}  // namespace tessaromedia
