#pragma once

#include <cstdint>

#include "module/interface/RawVideoType.h"

namespace tessaromedia {

struct VideoFrameI420;

// Pictures pushed into the video engine from outside the camera; the capture interface hands out
// the capturer behind it. Results are 0 or -1. Any thread.
class ViEExternalCapture {
 public:
  virtual ~ViEExternalCapture() = default;

  // A raw picture of `videoFrameLength` bytes in `videoType`; `captureTime` in ms, 0 for now.
  virtual int32_t IncomingFrame(uint8_t* videoFrame, int32_t videoFrameLength, uint16_t width,
                                uint16_t height, RawVideoType videoType,
                                uint64_t captureTime = 0) = 0;
  virtual int32_t IncomingFrameI420(const VideoFrameI420& videoFrame, uint64_t captureTime = 0) = 0;
};

}  // namespace tessaromedia
