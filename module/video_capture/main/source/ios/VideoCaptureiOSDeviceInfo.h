#pragma once

#include <cstdint>
#include <memory>

#include "module/video_capture/main/source/DeviceInfoImpl.h"

namespace tessaromedia {

class ECVideoCaptureiOSDeviceInfoObjC;

namespace videocapturemodule {

// The phone's camera list. Every camera offers the same three capabilities, 288 x 352,
// 240 x 320 and 480 x 640 at 15 frames a second. One thread at a time.
class VideoCaptureiOSDeviceInfo : public DeviceInfoImpl {
 public:
  explicit VideoCaptureiOSDeviceInfo(int32_t id);
  ~VideoCaptureiOSDeviceInfo() override;

  // VideoCaptureModule::DeviceInfo
  uint32_t NumberOfDevices() override;
  int32_t GetDeviceName(uint32_t deviceNumber, char* deviceNameUTF8, uint32_t deviceNameLength,
                        char* deviceUniqueIdUTF8, uint32_t deviceUniqueIdUTF8Length,
                        char* productUniqueIdUTF8, uint32_t productUniqueIdUTF8Length) override;
  int32_t NumberOfCapabilities(const char* deviceUniqueIdUTF8) override;
  // The three listed; another number writes nothing. Always 0.
  int32_t GetCapability(const char* deviceUniqueIdUTF8, uint32_t deviceCapabilityNumber,
                        VideoCaptureCapability& capability) override;
  int32_t GetBestMatchedCapability(const char* deviceUniqueIdUTF8,
                                   const VideoCaptureCapability& requested,
                                   VideoCaptureCapability& resulting) override;
  int32_t DisplayCaptureSettingsDialogBox(const char* deviceUniqueIdUTF8,
                                          const char* dialogTitleUTF8, void* parentWindow,
                                          uint32_t positionX, uint32_t positionY) override;

  // DeviceInfoImpl
  int32_t Init() override;

 protected:
  int32_t CreateCapabilityMap(const char* deviceUniqueIdUTF8) override;

 private:
  std::unique_ptr<ECVideoCaptureiOSDeviceInfoObjC> captureInfo_;
};

}  // namespace videocapturemodule
}  // namespace tessaromedia
