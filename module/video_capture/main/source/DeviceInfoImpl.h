#pragma once

#include <cstdint>

#include "module/video_capture/main/source/VideoCaptureModule.h"

namespace tessaromedia::videocapturemodule {

// What every platform's camera list shares; the platform class answers the rest.
class DeviceInfoImpl : public VideoCaptureModule::DeviceInfo {
 public:
  explicit DeviceInfoImpl(int32_t id) : id_(id) {}

  // No camera here reports how it is mounted: 0 degrees and -1.
  int32_t GetOrientation(const char* deviceUniqueIdUTF8,
                         VideoCaptureRotation& orientation) override;

 protected:
  virtual int32_t Init() = 0;
  virtual int32_t CreateCapabilityMap(const char* deviceUniqueIdUTF8) = 0;

  int32_t id_;
};

}  // namespace tessaromedia::videocapturemodule
