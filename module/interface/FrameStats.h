#pragma once

#include <cstdint>

namespace tessaromedia {

// Luma statistics of one frame, sampled every 2^subSamplWidth-th column of every
// 2^subSamplHeight-th row; the video processing module fills it (VideoProcessingModule::
// FrameStats). A numPixels of 0 means no statistics.
struct FrameStats {
  uint32_t hist[256] = {};  // sampled pixels per luma value
  uint32_t mean = 0;
  uint32_t sum = 0;
  uint32_t numPixels = 0;  // pixels sampled
  uint8_t subSamplWidth = 0;
  uint8_t subSamplHeight = 0;
};

}  // namespace tessaromedia
