#include "module/video_capture/main/source/ios/VideoCaptureiOSInfo.h"

#include <mutex>
#include <string>
#include <utility>

#include "module/video_capture/main/source/ios/ECIOSCaptureVRL.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/uikit/UIView.h"

namespace tessaromedia {

// The view once the main thread made it, and the owner it is to hand its pictures to.
struct VideoCaptureiOSInfo::Camera {
  std::shared_ptr<ECIOSCaptureVRL> made() {
    std::lock_guard<std::mutex> hold(lock);
    return view;
  }

  std::mutex lock;
  std::shared_ptr<ECIOSCaptureVRL> view;  // Guarded by lock.
  VideoCaptureModule* owner = nullptr;    // Guarded by lock.
};

VideoCaptureiOSInfo::VideoCaptureiOSInfo() : camera_(std::make_shared<Camera>()) {
  // Views are made on the main thread. The owner is registered under the lock, so that one
  // registered meanwhile, or taken back, is the view's.
  auto make = [camera = camera_] {
    std::shared_ptr<ECIOSCaptureVRL> view = ECIOSCaptureVRL::init();
    std::lock_guard<std::mutex> hold(camera->lock);
    view->registerOwner(camera->owner);
    camera->view = std::move(view);
  };
  if (platform::DispatchQueue::main().isCurrent()) {
    make();
  } else {
    platform::DispatchQueue::main().async(std::move(make));
  }
}

VideoCaptureiOSInfo::~VideoCaptureiOSInfo() {
  // After the start and stop messages already sent; the camera's deliveries end before the view
  // goes, so that none drops it last.
  platform::DispatchQueue::main().async([camera = camera_] {
    std::shared_ptr<ECIOSCaptureVRL> view;
    {
      std::lock_guard<std::mutex> hold(camera->lock);
      view = std::move(camera->view);
    }
    if (view) view->detachOutput();
  });
}

void VideoCaptureiOSInfo::onMainThread(Step step) {
  if (platform::DispatchQueue::main().isCurrent()) {
    if (std::shared_ptr<ECIOSCaptureVRL> view = camera_->made()) {
      step(*view);
      return;
    }
  }
  onMainThreadLater(std::move(step));
}

void VideoCaptureiOSInfo::onMainThreadLater(Step step) {
  platform::DispatchQueue::main().async([camera = camera_, step = std::move(step)] {
    if (std::shared_ptr<ECIOSCaptureVRL> view = camera->made()) step(*view);
  });
}

std::shared_ptr<ECIOSCaptureVRL> VideoCaptureiOSInfo::cameraViewForTest() const {
  return camera_->made();
}

int VideoCaptureiOSInfo::RegisterOwner(VideoCaptureModule* owner) {
  std::lock_guard<std::mutex> hold(camera_->lock);
  camera_->owner = owner;
  return camera_->view ? camera_->view->registerOwner(owner) : 0;
}

int VideoCaptureiOSInfo::SetCaptureDeviceById(const char* uniqueId) {
  onMainThread([id = std::string(uniqueId != nullptr ? uniqueId : "")](ECIOSCaptureVRL& view) {
    view.setCaptureDeviceById(id.c_str());
  });
  return 0;
}

int VideoCaptureiOSInfo::SetCaptureSize(int height, int width, int frameRate) {
  onMainThread([height, width, frameRate](ECIOSCaptureVRL& view) {
    view.setCaptureHeight(height, width, frameRate);
  });
  return 0;
}

int VideoCaptureiOSInfo::StartCapture() {
  onMainThreadLater([](ECIOSCaptureVRL& view) { view.startCapture(); });
  return 0;
}

int VideoCaptureiOSInfo::StopCapture() {
  onMainThreadLater([](ECIOSCaptureVRL& view) { view.stopCapture(); });
  return 0;
}

int VideoCaptureiOSInfo::SetParentView(void* view) {
  std::shared_ptr<UIView> parent;
  if (view != nullptr) {
    auto* raw = static_cast<UIView*>(view);
    parent = std::static_pointer_cast<UIView>(raw->weak_from_this().lock());
  }
  onMainThreadLater([parent](ECIOSCaptureVRL& camera) { camera.setParentView(parent); });
  return 0;
}

}  // namespace tessaromedia
