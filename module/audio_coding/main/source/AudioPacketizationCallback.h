#pragma once

#include <cstdint>

namespace tessaromedia {

struct RTPFragmentationHeader;

// Receives every payload the audio coding module encodes (the voice channel sends it over RTP;
// the file coder keeps it). Called on the thread that runs ProcessEncode, after the module has
// released its own lock, so an implementation may call back into the module.
class AudioPacketizationCallback {
 public:
  virtual ~AudioPacketizationCallback() = default;

  // frameType: 0 empty (nothing to send; payloadSize 0 and the payload type last sent),
  // 1 speech, 2 comfort noise. The payload is valid only during the call; `fragmentation` is
  // null from the audio coding module. 0, or -1.
  virtual int32_t SendData(int32_t frameType, uint8_t payloadType, uint32_t timeStamp,
                           const uint8_t* payloadData, uint16_t payloadSize,
                           const RTPFragmentationHeader* fragmentation) = 0;
};

}  // namespace tessaromedia
