#pragma once

#include <cstdint>

#include "module/interface/FrameStats.h"

namespace tessaromedia {

// Watches consecutive frames of one source for a picture too dark or too bright to be useful,
// from their luma statistics; warns once three frames in a row were so. Used under the
// processing module's lock.
class VPMBrightnessDetection {
 public:
  explicit VPMBrightnessDetection(int32_t id = 0) : id_(id) {}

  int32_t ChangeUniqueId(int32_t id);
  void Reset();
  // A VideoProcessingModule::BrightnessWarning, or kVpmParameterError.
  int32_t ProcessFrame(const uint8_t* frame, uint32_t width, uint32_t height,
                       const FrameStats& stats);

 private:
  int32_t id_;
  uint32_t frameCntBright_ = 0;
  uint32_t frameCntDark_ = 0;
};

}  // namespace tessaromedia
