#pragma once

#include <cstdint>

namespace tessaromedia {

// The number of processor cores, asked of the system once.
class CpuInfo {
 public:
  // The number of online cores; 1 when the system cannot tell.
  static uint32_t DetectNumberOfCores();
};

}  // namespace tessaromedia
