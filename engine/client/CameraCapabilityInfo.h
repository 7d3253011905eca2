#pragma once

#include <cstdint>

// One capture format of a camera. A plain value.
class CameraCapabilityInfo {
 public:
  int64_t width = 0;
  int64_t height = 0;
  int64_t maxfps = 0;
};
