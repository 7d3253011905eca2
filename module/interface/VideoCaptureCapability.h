#pragma once

#include <cstdint>

#include "module/interface/RawVideoType.h"
#include "module/interface/VideoCodec.h"

namespace tessaromedia {

// A capture format as the capture module describes it. A codec type of kVideoCodecUnknown marks
// raw frames in the format `rawType`; any other codec type, encoded data. The capture interface's
// CaptureCapability holds the same values in another order; conversions go field by field.
struct VideoCaptureCapability {
  int32_t width = 0;
  int32_t height = 0;
  int32_t maxFPS = 0;
  int32_t expectedCaptureDelay = 0;  // ms
  RawVideoType rawType = kVideoUnknown;
  VideoCodecType codecType = kVideoCodecUnknown;
  bool interlaced = false;
};

}  // namespace tessaromedia
