#pragma once

#include <cstdint>
#include <memory>

namespace tessaromedia {

// How an encoded frame's payload splits into fragments, handed down with the frame to the RTP
// layer: one entry per fragment in each array. A new header has no fragments and no arrays; the
// header owns its arrays. The audio coding module hands none (it passes null).
struct RTPFragmentationHeader {
  uint16_t fragmentationVectorSize = 0;
  std::unique_ptr<uint32_t[]> fragmentationOffset;  // byte offset in the payload
  std::unique_ptr<uint32_t[]> fragmentationLength;  // bytes
  std::unique_ptr<uint16_t[]> fragmentationTimeDiff;
  std::unique_ptr<uint8_t[]> fragmentationPlType;
};

}  // namespace tessaromedia
