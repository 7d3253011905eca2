#pragma once

#include <cstdint>

namespace tessaromedia {

// A raw picture for the encoders and the JPEG helpers: its bytes belong to someone else.
struct RawImage {
  RawImage() = default;
  RawImage(uint8_t* buffer, uint32_t length, uint32_t size)
      : buffer(buffer), length(length), size(size) {}

  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t timeStamp = 0;  // 90 kHz
  uint8_t* buffer = nullptr;
  uint32_t length = 0;  // bytes in use
  uint32_t size = 0;    // bytes the buffer holds
};

}  // namespace tessaromedia
