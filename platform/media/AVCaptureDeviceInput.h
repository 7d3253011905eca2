#pragma once

#include <memory>
#include <string>

namespace platform {

class AVCaptureDevice;

// The input of one camera into a capture session. Main thread only.
class AVCaptureDeviceInput {
 public:
  // Null, with `error` set when given, when the camera cannot be opened.
  static std::shared_ptr<AVCaptureDeviceInput> deviceInputWithDevice(
      const std::shared_ptr<AVCaptureDevice>& device, std::string* error);

  const std::shared_ptr<AVCaptureDevice>& device() const { return device_; }

  // Use deviceInputWithDevice; public for make_shared.
  explicit AVCaptureDeviceInput(std::shared_ptr<AVCaptureDevice> device)
      : device_(std::move(device)) {}

 private:
  std::shared_ptr<AVCaptureDevice> device_;
};

}  // namespace platform
