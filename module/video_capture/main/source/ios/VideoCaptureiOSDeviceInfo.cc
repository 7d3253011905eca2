/*
 * Adapts the phone's camera list to the module's device-info interface: counting, naming and the
 * dialog are passed on to one owned list object, while capabilities come from a fixed table
 * whatever the device id. NumberOfDevices reloads the list and GetDeviceName reads the loaded one,
 * so a caller counts first and then walks the indices. Best-match and map requests are answered
 * with a trace and -1.
 */
#include "module/video_capture/main/source/ios/VideoCaptureiOSDeviceInfo.h"

#include "module/video_capture/main/source/ios/ECVideoCaptureiOSDeviceInfoObjC.h"
#include "system_wrappers/interface/Trace.h"

namespace tessaromedia::videocapturemodule {

namespace {

struct ListedCapability {
  int32_t width;
  int32_t height;
};
// A row's position is the capability number callers pass, so reordering rows changes what a number
// means. NumberOfCapabilities is taken from the table's size and follows an added row by itself.
constexpr ListedCapability kCapabilities[] = {{288, 352}, {240, 320}, {480, 640}};
constexpr int32_t kCapabilityFrameRate = 15;
constexpr const char* kNotSupported = "NumberOfCapabilities is not supported on the Mac platform.";

}  // namespace

// The list object loads the cameras in its own constructor, so names can be read even before the
// first count.
VideoCaptureiOSDeviceInfo::VideoCaptureiOSDeviceInfo(int32_t id)
    : DeviceInfoImpl(id), captureInfo_(std::make_unique<ECVideoCaptureiOSDeviceInfoObjC>()) {}

// Defined here because the header only forward-declares the list class, and unique_ptr needs the
// complete type to delete it.
VideoCaptureiOSDeviceInfo::~VideoCaptureiOSDeviceInfo() = default;

int32_t VideoCaptureiOSDeviceInfo::Init() { return 0; }

uint32_t VideoCaptureiOSDeviceInfo::NumberOfDevices() {
  // Asks the platform anew, so the number may differ between calls and an index kept from an
  // earlier one may then name another camera.
  return static_cast<uint32_t>(captureInfo_->getCaptureDeviceCount());
}

int32_t VideoCaptureiOSDeviceInfo::GetDeviceName(uint32_t deviceNumber, char* deviceNameUTF8,
                                                 uint32_t deviceNameLength,
                                                 char* deviceUniqueIdUTF8,
                                                 uint32_t deviceUniqueIdUTF8Length,
                                                 char* productUniqueIdUTF8,
                                                 uint32_t productUniqueIdUTF8Length) {
  return captureInfo_->getDeviceNamesFromIndex(deviceNumber, deviceNameUTF8, deviceNameLength,
                                               deviceUniqueIdUTF8, deviceUniqueIdUTF8Length,
                                               productUniqueIdUTF8, productUniqueIdUTF8Length);
}

int32_t VideoCaptureiOSDeviceInfo::NumberOfCapabilities(const char* /*deviceUniqueIdUTF8*/) {
  return static_cast<int32_t>(std::size(kCapabilities));
}

int32_t VideoCaptureiOSDeviceInfo::GetCapability(const char* /*deviceUniqueIdUTF8*/,
                                                 uint32_t deviceCapabilityNumber,
                                                 VideoCaptureCapability& capability) {
  // Number 2 gives 480 x 640, while 3 leaves the caller's values in place and still returns 0, so
  // the result does not tell whether anything was written.
  if (deviceCapabilityNumber < std::size(kCapabilities)) {
    capability.width = kCapabilities[deviceCapabilityNumber].width;
    capability.height = kCapabilities[deviceCapabilityNumber].height;
    capability.maxFPS = kCapabilityFrameRate;
  }
  return 0;
}

int32_t VideoCaptureiOSDeviceInfo::GetBestMatchedCapability(
    const char* /*deviceUniqueIdUTF8*/, const VideoCaptureCapability& /*requested*/,
    VideoCaptureCapability& /*resulting*/) {
  // The resulting capability stays untouched, so a caller has to check for -1 before using it.
  Trace::Add(kLevelInfo, kModuleVideoCapture, id_, "%s", kNotSupported);
  return -1;
}

int32_t VideoCaptureiOSDeviceInfo::DisplayCaptureSettingsDialogBox(const char* deviceUniqueIdUTF8,
                                                                   const char* dialogTitleUTF8,
                                                                   void* parentWindow,
                                                                   uint32_t positionX,
                                                                   uint32_t positionY) {
  // The 0 comes back without waiting for the alert, and the parent window and position have no
  // effect on it.
  return captureInfo_->displayCaptureSettingsDialogBoxWithDevice(
      deviceUniqueIdUTF8, dialogTitleUTF8, parentWindow, positionX, positionY);
}

int32_t VideoCaptureiOSDeviceInfo::CreateCapabilityMap(const char* /*deviceUniqueIdUTF8*/) {
  // No map is built; the capability answers above read the table directly.
  Trace::Add(kLevelInfo, kModuleVideoCapture, id_, "%s", kNotSupported);
  return -1;
}

}  // namespace tessaromedia::videocapturemodule
