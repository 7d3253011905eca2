/*
 * Keeps a snapshot of the platform's video cameras and answers count, name and id queries from it.
 * The constructor takes the first snapshot and getCaptureDeviceCount takes a fresh one, while
 * getDeviceNamesFromIndex reads the stored one, so an index has meaning only against the latest
 * count. The alert does not use the list.
 */
#include "module/video_capture/main/source/ios/ECVideoCaptureiOSDeviceInfoObjC.h"

#include <cstring>
#include <string>

#include "platform/foundation/DispatchQueue.h"
#include "platform/media/AVCaptureConnection.h"
#include "platform/media/AVCaptureDevice.h"
#include "platform/uikit/UIAlertView.h"

namespace tessaromedia {

namespace {

// Copies `text` with its terminating zero into `buffer` of `length` bytes; false (the buffer
// zeroed) when it does not fit.
bool CopyText(const std::string& text, char* buffer, uint32_t length) {
  if (buffer == nullptr) return false;
  // The terminator needs a byte too: a text of 3 bytes fits a buffer of 4, one of 4 bytes does
  // not.
  if (text.size() + 1 > length) {
    std::memset(buffer, 0, length);
    return false;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace

ECVideoCaptureiOSDeviceInfoObjC::ECVideoCaptureiOSDeviceInfoObjC() {
  // The flag starts false and the listing returns early on it, so it has to be set first.
  checkOSSupported();
  initializeVariables();
}

int ECVideoCaptureiOSDeviceInfoObjC::checkOSSupported() {
  _OSSupportedInfo = true;
  return 0;
}

int ECVideoCaptureiOSDeviceInfoObjC::initializeVariables() {
  if (!_OSSupportedInfo) return 0;
  _captureDeviceCountInfo = 0;
  getCaptureDevices();
  return 0;
}

int ECVideoCaptureiOSDeviceInfoObjC::getCaptureDevices() {
  if (!_OSSupportedInfo) return 0;
  captureDevicesInfo = platform::AVCaptureDevice::devicesWithMediaType(platform::AVMediaTypeVideo);
  _captureDeviceCountInfo = static_cast<int>(captureDevicesInfo.size());
  return _captureDeviceCountInfo;
}

int ECVideoCaptureiOSDeviceInfoObjC::getCaptureDeviceCount() {
  getCaptureDevices();
  return _captureDeviceCountInfo;
}

int ECVideoCaptureiOSDeviceInfoObjC::getDeviceNamesFromIndex(
    uint32_t index, char* deviceName, uint32_t deviceNameLength, char* deviceUniqueId,
    uint32_t deviceUniqueIdLength, char* /*productUniqueId*/, uint32_t /*productUniqueIdLength*/) {
  // The list is a public member and can change without the count, so the index is held against
  // both before the element is read.
  if (index >= static_cast<uint32_t>(_captureDeviceCountInfo) ||
      index >= captureDevicesInfo.size() || !captureDevicesInfo[index]) {
    return -1;
  }
  // Both are cleared before either copy, so a name that does not fit leaves zeros in the id
  // buffer, not an earlier camera's id.
  if (deviceName != nullptr) std::memset(deviceName, 0, deviceNameLength);
  if (deviceUniqueId != nullptr) std::memset(deviceUniqueId, 0, deviceUniqueIdLength);
  const platform::AVCaptureDevice& device = *captureDevicesInfo[index];
  // A null buffer is skipped by the clearing but fails the copy, so a caller has to ask for both
  // texts.
  if (!CopyText(device.localizedName(), deviceName, deviceNameLength)) return -1;
  if (!CopyText(device.uniqueID(), deviceUniqueId, deviceUniqueIdLength)) return -1;
  return 0;
}

int ECVideoCaptureiOSDeviceInfoObjC::displayCaptureSettingsDialogBoxWithDevice(
    const char* deviceUniqueIdUTF8, const char* title, void* /*parentWindow*/,
    uint32_t /*positionX*/, uint32_t /*positionY*/) {
  // Copied into strings because the block may run after this call returned, when the caller's
  // pointers may be gone.
  std::string titleText = title != nullptr ? title : "";
  std::string message = std::string("Device ") +
                        (deviceUniqueIdUTF8 != nullptr ? deviceUniqueIdUTF8 : "") + " is capturing";
  platform::DispatchQueue::main().async([titleText, message] {
    auto alert = std::make_shared<UIAlertView>(titleText, message,
                                               std::weak_ptr<UIAlertViewDelegate>(), "Alright");
    alert->show();
  });
  return 0;
}

}  // namespace tessaromedia
