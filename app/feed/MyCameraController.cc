/*
 * Lays out the camera screen once and runs a capture session that is thrown away and rebuilt each
 * time the screen is about to appear. viewWillAppear builds the session, viewDidAppear starts it
 * and viewWillDisappear stops it, so the camera runs only while the screen shows. The control
 * handlers share the session, its current input and its still output, and a null member tells them
 * which part could not be set up. A shutter press goes to the capture thread, returns through the
 * main run loop to tookPicture, and ends in leave like the two cancel handlers.
 */
#include "app/feed/MyCameraController.h"

#include <string>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/AVCaptureDeviceInput.h"
#include "platform/media/AVCaptureSession.h"
#include "platform/media/AVCaptureStillImageOutput.h"
#include "platform/media/AVCaptureVideoPreviewLayer.h"
#include "platform/media/UIImageWriteToSavedPhotosAlbum.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UINavigationController.h"

namespace {

using platform::AVCaptureDevice;
using platform::AVCaptureDevicePosition;

constexpr const char* kLogSubject = "MyCameraController";
constexpr double kTopBar = 64;

}  // namespace

void MyCameraController::viewDidLoad() {
  UIViewController::viewDidLoad();
  view()->backgroundColor = UIColor::whiteColor();
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(true);
  creatBlackBackground();
  // Must agree with the "camera_sgd2" image that creatBlackBackground gives the flash button,
  // because flashlightSwitchClick derives both the next image and the next mode from this flag.
  flashlightSwitch = true;
}

void MyCameraController::viewWillAppear(bool animated) {
  UIViewController::viewWillAppear(animated);
  if (auto navigation = navigationController()) navigation->setNavigationBarHidden(true);
  // The new session starts on the back camera again, even if the front one was in use when the
  // screen was last left.
  buildCaptureChain();
}

void MyCameraController::viewDidAppear(bool animated) {
  UIViewController::viewDidAppear(animated);
  if (captureSession) captureSession->startRunning();
}

void MyCameraController::viewWillDisappear(bool animated) {
  UIViewController::viewWillDisappear(animated);
  if (captureSession) captureSession->stopRunning();
}

void MyCameraController::creatBlackBackground() {
  const CGSize screen = view()->bounds().size;
  const double w = screen.width;
  // Controls are laid out for a width of 375 and scaled by s, while the top bar keeps its fixed
  // height. On a 375 by 667 view, s is 1 and the panel is 667 - 375 - 64 = 228 high, which puts
  // the shutter at x 153.5 and y 111 inside it.
  const double s = w / 375;
  auto top = std::make_shared<UIView>(CGRectMake(0, 0, w, kTopBar));
  top->backgroundColor = UIColor::blackColor();
  view()->addSubview(top);
  const double panelHeight = screen.height - w - kTopBar;
  auto panel = std::make_shared<UIView>(CGRectMake(0, w + kTopBar, w, panelHeight));
  panel->backgroundColor = UIColor::blackColor();
  view()->addSubview(panel);

  // The buttons belong to this screen, so a handler holding a shared pointer to it would form a
  // cycle and neither would be freed.
  std::weak_ptr<MyCameraController> weak = sharedAs<MyCameraController>();
  auto button = [&](const char* image, CGRect frame, std::function<void(UIButton&)> action) {
    auto made = UIButton::buttonWithType(UIButtonTypeCustom);
    made->setFrame(frame);
    made->setImage(UIImage::imageNamed(image), UIControlStateNormal);
    made->addTarget(
        [weak, action](UIControl& sender) {
          // This lock lasts only for the test. Each action locks `weak` again to keep the screen
          // alive while its method runs, which matters when that method pops the screen.
          if (weak.lock()) action(static_cast<UIButton&>(sender));
        },
        UIControlEventTouchUpInside);
    panel->addSubview(made);
    return made;
  };
  auto call = [weak](void (MyCameraController::*method)()) {
    return [weak, method](UIButton&) {
      if (auto self = weak.lock()) ((*self).*method)();
    };
  };
  switchButton = button("camera_zh", CGRectMake(30 * s, 21 * s, 31 * s, 25 * s),
                        call(&MyCameraController::cutCameraLensClick));
  flashButton = button("camera_sgd2", CGRectMake(w - 56 * s, 19 * s, 28 * s, 25 * s),
                       [weak](UIButton& sender) {
                         if (auto self = weak.lock()) self->flashlightSwitchClick(sender);
                       });
  cancelButton = button("camera_tc", CGRectMake(30 * s, panelHeight - 105 * s, 44 * s, 44 * s),
                        call(&MyCameraController::cancelClick));
  shutterButton =
      button("camera_pz", CGRectMake((w - 68 * s) / 2, panelHeight - 117 * s, 68 * s, 68 * s),
             call(&MyCameraController::cameraClick));
  shutterButton->setImage(UIImage::imageNamed("camera_pz_pre"), UIControlStateHighlighted);
  albumButton = button("camera_xc", CGRectMake(w - 72 * s, panelHeight - 103 * s, 42 * s, 42 * s),
                       call(&MyCameraController::cancelClick1));
}

void MyCameraController::buildCaptureChain() {
  // Everything from the previous session is dropped before the checks below can return early. The
  // parent view also holds the old square, so resetting the pointer alone would leave it on
  // screen.
  if (showCameraView) showCameraView->removeFromSuperview();
  showCameraView.reset();
  captureVideoPreviewLayer.reset();
  captureDeviceInput.reset();
  captureStillImageOutput.reset();
  captureSession = std::make_shared<platform::AVCaptureSession>();
  if (captureSession->canSetSessionPreset(platform::AVCaptureSessionPreset1280x720)) {
    captureSession->setSessionPreset(platform::AVCaptureSessionPreset1280x720);
  }
  auto back = getCameraDeviceWithPosition(platform::AVCaptureDevicePositionBack);
  // Both early returns leave the still output null, which is what makes cameraClick do nothing.
  if (!back) {
    platform::Log::warning(kLogSubject, "no back camera");
    return;
  }
  std::string error;
  captureDeviceInput = platform::AVCaptureDeviceInput::deviceInputWithDevice(back, &error);
  if (!captureDeviceInput) {
    platform::Log::warning(kLogSubject, "no camera input: " + error);
    return;
  }
  captureStillImageOutput = std::make_shared<platform::AVCaptureStillImageOutput>();
  captureStillImageOutput->outputSettings = {
      {platform::AVVideoCodecKey, platform::AVVideoCodecJPEG}};
  if (captureSession->canAddInput(captureDeviceInput)) captureSession->addInput(captureDeviceInput);
  if (captureSession->canAddOutput(captureStillImageOutput)) {
    captureSession->addOutput(captureStillImageOutput);
  }
  const double w = view()->bounds().size.width;
  // Fills the gap left by creatBlackBackground: at width 375 it covers y 64 to 439, where the
  // panel begins.
  showCameraView = std::make_shared<UIView>(CGRectMake(0, kTopBar, w, w));
  showCameraView->backgroundColor = UIColor::whiteColor();
  showCameraView->setClipsToBounds(true);
  view()->addSubview(showCameraView);
  captureVideoPreviewLayer = platform::AVCaptureVideoPreviewLayer::layerWithSession(captureSession);
  // Filling a square crops the preview: a 1280x720 frame in a 375 square becomes about 667 by 375,
  // and the overflow is clipped. The picture taken is not cropped to match.
  captureVideoPreviewLayer->videoGravity = platform::AVLayerVideoGravityResizeAspectFill;
  captureVideoPreviewLayer->setFrame(showCameraView->bounds());
  showCameraView->addSubview(captureVideoPreviewLayer);
}

std::shared_ptr<AVCaptureDevice> MyCameraController::getCameraDeviceWithPosition(
    AVCaptureDevicePosition position) {
  for (const auto& device : AVCaptureDevice::devices()) {
    if (device->position() == position) return device;
  }
  return nullptr;
}

// `change` runs before this returns, between lock and unlock, so it may use the caller's locals
// but must not keep the device reference for later. Without an input it is not called.
void MyCameraController::changeDeviceProperty(const std::function<void(AVCaptureDevice&)>& change) {
  const std::shared_ptr<AVCaptureDevice> device =
      captureDeviceInput ? captureDeviceInput->device() : nullptr;
  if (!device) return;
  std::string error;
  if (!device->lockForConfiguration(&error)) {
    platform::Log::warning(kLogSubject, "cannot configure the camera: " + error);
    return;
  }
  change(*device);
  device->unlockForConfiguration();
}

void MyCameraController::setFlashMode(platform::AVCaptureFlashMode flashMode) {
  changeDeviceProperty([flashMode](AVCaptureDevice& device) {
    // A mode the camera lacks is skipped silently and the previous mode stays.
    if (device.isFlashModeSupported(flashMode)) device.setFlashMode(flashMode);
  });
}

void MyCameraController::flashlightSwitchClick(UIButton& sender) {
  // Image and mode are both chosen from the old flag, so the flip comes last. From true, a tap
  // shows "camera_sgd", asks for off and leaves false. The image and flag change even when the
  // camera does not take the mode.
  sender.setImage(UIImage::imageNamed(flashlightSwitch ? "camera_sgd" : "camera_sgd2"),
                  UIControlStateNormal);
  setFlashMode(flashlightSwitch ? platform::AVCaptureFlashModeOff : platform::AVCaptureFlashModeOn);
  flashlightSwitch = !flashlightSwitch;
}

void MyCameraController::cutCameraLensClick() {
  if (!captureSession) return;
  const std::shared_ptr<AVCaptureDevice> current =
      captureDeviceInput ? captureDeviceInput->device() : nullptr;
  // Anything but a back camera in use, including no input at all, leads to the back camera.
  const AVCaptureDevicePosition wanted =
      current && current->position() == platform::AVCaptureDevicePositionBack
          ? platform::AVCaptureDevicePositionFront
          : platform::AVCaptureDevicePositionBack;
  std::string error;
  // The new input is opened before the session is touched, so a failure here leaves the current
  // camera running.
  auto input = platform::AVCaptureDeviceInput::deviceInputWithDevice(
      getCameraDeviceWithPosition(wanted), &error);
  if (!input) {
    platform::Log::warning(kLogSubject, "cannot open the other camera: " + error);
    return;
  }
  // The swap is grouped into one configuration change. The old input goes first, so canAddInput
  // judges the new one against a session without it, and captureDeviceInput moves on only once the
  // new input is in.
  captureSession->beginConfiguration();
  if (captureDeviceInput) captureSession->removeInput(captureDeviceInput);
  if (captureSession->canAddInput(input)) {
    captureSession->addInput(input);
    captureDeviceInput = input;
  } else if (captureDeviceInput && captureSession->canAddInput(captureDeviceInput)) {
    // Without this the session would run with no camera until the screen shows again.
    captureSession->addInput(captureDeviceInput);
  }
  captureSession->commitConfiguration();
}

void MyCameraController::cameraClick() {
  if (!captureStillImageOutput || capturing_) return;
  auto connection = captureStillImageOutput->connectionWithMediaType(platform::AVMediaTypeVideo);
  if (!connection) return;
  // Set only after the connection is known to exist, since the flag is cleared in tookPicture and
  // an earlier return would block the shutter for good.
  capturing_ = true;
  std::weak_ptr<MyCameraController> weak = sharedAs<MyCameraController>();
  captureStillImageOutput->captureStillImageAsynchronouslyFromConnection(
      connection, [weak](platform::CMSampleBufferRef buffer, const std::string& error) {
        // The picture is turned into bytes here, so the task posted to the main thread owns its
        // data and does not depend on the sample buffer. Members are not touched on this thread;
        // the screen is locked only inside the posted task.
        std::vector<uint8_t> jpeg =
            platform::AVCaptureStillImageOutput::jpegStillImageNSDataRepresentation(buffer);
        if (!buffer) platform::Log::warning(kLogSubject, "no picture: " + error);
        platform::RunLoop::main().post([weak, jpeg = std::move(jpeg)] {
          if (auto self = weak.lock()) self->tookPicture(jpeg);
        });
      });
}

void MyCameraController::tookPicture(const std::vector<uint8_t>& jpeg) {
  // Cleared before the checks, so after a failed capture the screen stays open and the shutter can
  // be pressed again.
  capturing_ = false;
  auto image = jpeg.empty() ? nullptr : UIImage::imageWithData(jpeg);
  if (!image) return;
  platform::UIImageWriteToSavedPhotosAlbum(image);
  if (imageBlack) imageBlack(image);
  leave();
}

void MyCameraController::cancelClick() { leave(); }

void MyCameraController::cancelClick1() { leave(); }

void MyCameraController::leave() {
  auto navigation = navigationController();
  if (!navigation) return;
  // Undoes the hiding done by viewDidLoad and viewWillAppear, so the opener gets its navigation
  // bar back.
  navigation->setNavigationBarHidden(false);
  navigation->popViewControllerAnimated(true);
}
