#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/media/CMTime.h"
#include "platform/media/CVPixelBuffer.h"

namespace platform {

// What a capture output hands on: a still's JPEG bytes, or a video frame's picture with its
// presentation time.
struct CMSampleBuffer {
  std::vector<uint8_t> jpeg;
  int64_t width = 0;
  int64_t height = 0;
  CVImageBufferRef imageBuffer;
  CMTime presentationTimeStamp;
};
using CMSampleBufferRef = std::shared_ptr<const CMSampleBuffer>;

inline CVImageBufferRef CMSampleBufferGetImageBuffer(const CMSampleBufferRef& sampleBuffer) {
  return sampleBuffer ? sampleBuffer->imageBuffer : nullptr;
}

}  // namespace platform
