#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {
class AVCaptureDevice;
}

namespace tessaromedia {

// Lists the phone's video cameras with their names and unique ids. Answers are the integer
// values the platform's messages return. One thread at a time.
class ECVideoCaptureiOSDeviceInfoObjC {
 public:
  // checkOSSupported, then initializeVariables.
  ECVideoCaptureiOSDeviceInfoObjC();

  int checkOSSupported();
  int initializeVariables();
  // Reloads the list; its count (0 when not supported).
  int getCaptureDevices();
  int getCaptureDeviceCount();
  // Zeroes the name and unique-id buffers over their lengths and copies the camera's name and
  // unique id (zero-terminated UTF-8); -1 for an index not below the count, a missing camera or
  // a text that does not fit (its buffer zeroed again). The product-id buffer is not written.
  int getDeviceNamesFromIndex(uint32_t index, char* deviceName, uint32_t deviceNameLength,
                              char* deviceUniqueId, uint32_t deviceUniqueIdLength,
                              char* productUniqueId, uint32_t productUniqueIdLength);
  // Shows "Device <device> is capturing" under `title` with one button, "Alright", on the main
  // thread. 0.
  int displayCaptureSettingsDialogBoxWithDevice(const char* deviceUniqueIdUTF8, const char* title,
                                                void* parentWindow, uint32_t positionX,
                                                uint32_t positionY);

  std::vector<std::shared_ptr<platform::AVCaptureDevice>> captureDevicesInfo;

 private:
  bool _OSSupportedInfo = false;
  int _captureDeviceCountInfo = 0;
};

}  // namespace tessaromedia
