#pragma once

#include <cstdint>

#include "module/interface/VideoCodec.h"

namespace tessaromedia {

// One encoded picture as an encoder hands it out: its bytes belong to someone else (the encoder,
// or a JPEG file's reader).
struct EncodedImage {
  EncodedImage() = default;
  EncodedImage(uint8_t* buffer, uint32_t length, uint32_t size)
      : buffer(buffer), length(length), size(size) {}

  uint32_t encodedWidth = 0;
  uint32_t encodedHeight = 0;
  uint32_t timeStamp = 0;  // 90 kHz
  EncodedFrameType frameType = kDeltaFrame;
  uint8_t* buffer = nullptr;
  uint32_t length = 0;  // bytes in use
  uint32_t size = 0;    // bytes the buffer holds
  bool completeFrame = false;
};

}  // namespace tessaromedia
