/*
 * Opens a camera as a session input; a null device or one whose opensInput() is false gives null
 * and, where asked for, a reason.
 */
#include "platform/media/AVCaptureDeviceInput.h"

#include "platform/media/AVCaptureDevice.h"

namespace platform {

std::shared_ptr<AVCaptureDeviceInput> AVCaptureDeviceInput::deviceInputWithDevice(
    const std::shared_ptr<AVCaptureDevice>& device, std::string* error) {
  if (!device || !device->opensInput()) {
    if (error) *error = device ? "cannot open " + device->localizedName() : "no capture device";
    return nullptr;
  }
  return std::make_shared<AVCaptureDeviceInput>(device);
}

}  // namespace platform
