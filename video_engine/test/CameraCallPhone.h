#pragma once

#include <string>

#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDevice.h"

namespace vietest {

// The simulated phone as the camera calls hold it while this lives: active, on system 4 (from
// system 5 on the capture module holds the camera to 12 pictures a second; a phone of system 4
// runs it at the rate asked) and sideways, so that the camera films upright 640x480. The
// phone's system and orientation come back at the end.
class CameraCallPhone {
 public:
  CameraCallPhone() {
    UIApplication::sharedApplication()->becomeActive();
    auto device = UIDevice::currentDevice();
    system_version_ = device->systemVersion;
    device->systemVersion = "4.3";
    device->beginGeneratingDeviceOrientationNotifications();
    device->setOrientation(UIDeviceOrientationLandscapeLeft);
  }
  ~CameraCallPhone() {
    auto device = UIDevice::currentDevice();
    device->systemVersion = system_version_;
    device->setOrientation(UIDeviceOrientationUnknown);
    device->endGeneratingDeviceOrientationNotifications();
  }

  CameraCallPhone(const CameraCallPhone&) = delete;
  CameraCallPhone& operator=(const CameraCallPhone&) = delete;

 private:
  std::string system_version_;
};

}  // namespace vietest
