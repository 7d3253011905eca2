#pragma once

#include <memory>

namespace tessaromedia {

class ECIOSCaptureVRL;
namespace videocapturemodule {
class VideoCaptureImpl;
}

// Keeps a capture module's camera view and turns each camera operation into one message to it:
// registering the owner, choosing the camera and its size at once on the calling thread;
// starting, stopping and parenting on the main thread without waiting. Any thread.
class VideoCaptureiOSInfo {
 public:
  // Makes the camera view (on the main thread, waiting for it).
  VideoCaptureiOSInfo();
  // Lets the view go on the main thread.
  ~VideoCaptureiOSInfo();

  VideoCaptureiOSInfo(const VideoCaptureiOSInfo&) = delete;
  VideoCaptureiOSInfo& operator=(const VideoCaptureiOSInfo&) = delete;

  int RegisterOwner(videocapturemodule::VideoCaptureImpl* owner);
  int SetCaptureDeviceById(const char* uniqueId);
  int SetCaptureSize(int height, int width, int frameRate);
  int StartCapture();
  int StopCapture();
  // `view` is a UIView* or null.
  int SetParentView(void* view);

  const std::shared_ptr<ECIOSCaptureVRL>& cameraViewForTest() const { return view_; }

 private:
  std::shared_ptr<ECIOSCaptureVRL> view_;
};

}  // namespace tessaromedia
