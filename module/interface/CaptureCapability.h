#pragma once

#include <cstdint>

#include "module/interface/VideoCodec.h"

namespace tessaromedia {

// A capture format as the capture interface and the call layer's media layer describe it. The
// capture module's own form orders the same values differently; conversions go field by field.
struct CaptureCapability {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t maxFPS = 0;
  int32_t rawType = 0;  // I420
  VideoCodecType codecType = kVideoCodecUnknown;
  uint32_t expectedCaptureDelay = 0;  // ms
  bool interlaced = false;
};

}  // namespace tessaromedia
