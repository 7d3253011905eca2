#pragma once

#include <cstdint>

namespace tessaromedia {

// Told the encoding type (EncodingType, 0..5) of every frame the audio coding module hands to
// its packetization callback, right after that callback and on the same thread. The result is
// ignored.
class ACMVADCallback {
 public:
  virtual ~ACMVADCallback() = default;

  virtual int32_t InFrameType(int16_t frameType) = 0;
};

}  // namespace tessaromedia
