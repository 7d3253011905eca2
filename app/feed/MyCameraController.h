#pragma once

#include <functional>
#include <memory>

#include "platform/media/AVCaptureDevice.h"
#include "platform/uikit/UIViewController.h"

class UIButton;
class UIImage;
class UIView;

namespace platform {
class AVCaptureDeviceInput;
class AVCaptureSession;
class AVCaptureStillImageOutput;
class AVCaptureVideoPreviewLayer;
}  // namespace platform

// The full-screen camera of the post's photo picking: a square live preview of the back camera
// between a black top bar and a black control panel (switch lens, flash, cancel, shutter,
// album). The shutter takes one picture, saves it to the photo album, hands it to `imageBlack`
// and returns to the opener; cancel and album return without a picture. Without a usable back
// camera the square stays white and the shutter does nothing. Main thread only (a capture
// completes on the capture thread and comes back here); create with std::make_shared, set
// `imageBlack`, push.
class MyCameraController : public UIViewController {
 public:
  // UIViewController
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  // The first camera at `position`, or null.
  std::shared_ptr<platform::AVCaptureDevice> getCameraDeviceWithPosition(
      platform::AVCaptureDevicePosition position);
  // Runs `change` on the camera in use while it is locked for configuration; nothing when the
  // lock is refused.
  void changeDeviceProperty(const std::function<void(platform::AVCaptureDevice&)>& change);
  void setFlashMode(platform::AVCaptureFlashMode flashMode);
  void flashlightSwitchClick(UIButton& sender);
  // Back to front and front to back. When the other camera cannot be opened or added, the
  // camera in use stays.
  void cutCameraLensClick();
  void cameraClick();
  void cancelClick();
  void cancelClick1();

  std::function<void(const std::shared_ptr<UIImage>& image)> imageBlack;
  std::shared_ptr<platform::AVCaptureSession> captureSession;
  std::shared_ptr<platform::AVCaptureDeviceInput> captureDeviceInput;
  std::shared_ptr<platform::AVCaptureStillImageOutput> captureStillImageOutput;
  std::shared_ptr<platform::AVCaptureVideoPreviewLayer> captureVideoPreviewLayer;
  std::shared_ptr<UIView> showCameraView;
  bool flashlightSwitch = false;

  // The controls, for tests.
  std::shared_ptr<UIButton> switchButton;
  std::shared_ptr<UIButton> flashButton;
  std::shared_ptr<UIButton> cancelButton;
  std::shared_ptr<UIButton> shutterButton;
  std::shared_ptr<UIButton> albumButton;

 private:
  void creatBlackBackground();
  void buildCaptureChain();
  void tookPicture(const std::vector<uint8_t>& jpeg);
  void leave();

  bool capturing_ = false;  // a shutter press waits for its picture
};
