#include "module/video_capture/main/source/ios/VideoCaptureiOSInfo.h"

#include "module/video_capture/main/source/ios/ECIOSCaptureVRL.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/uikit/UIView.h"

namespace tessaromedia {

VideoCaptureiOSInfo::VideoCaptureiOSInfo() {
  // Views are made on the main thread.
  platform::DispatchQueue::main().sync([this] { view_ = ECIOSCaptureVRL::init(); });
}

VideoCaptureiOSInfo::~VideoCaptureiOSInfo() {
  platform::DispatchQueue::main().async([view = std::move(view_)] {});
}

int VideoCaptureiOSInfo::RegisterOwner(videocapturemodule::VideoCaptureImpl* owner) {
  return view_->registerOwner(owner);
}

int VideoCaptureiOSInfo::SetCaptureDeviceById(const char* uniqueId) {
  return view_->setCaptureDeviceById(uniqueId);
}

int VideoCaptureiOSInfo::SetCaptureSize(int height, int width, int frameRate) {
  return view_->setCaptureHeight(height, width, frameRate);
}

int VideoCaptureiOSInfo::StartCapture() {
  platform::DispatchQueue::main().async([view = view_] { view->startCapture(); });
  return 0;
}

int VideoCaptureiOSInfo::StopCapture() {
  platform::DispatchQueue::main().async([view = view_] { view->stopCapture(); });
  return 0;
}

int VideoCaptureiOSInfo::SetParentView(void* view) {
  std::shared_ptr<UIView> parent;
  if (view != nullptr) {
    auto* raw = static_cast<UIView*>(view);
    parent = std::static_pointer_cast<UIView>(raw->weak_from_this().lock());
  }
  platform::DispatchQueue::main().async(
      [camera = view_, parent] { camera->setParentView(parent); });
  return 0;
}

}  // namespace tessaromedia
