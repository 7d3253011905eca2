#pragma once

#include <functional>
#include <memory>

namespace tessaromedia {

class ECIOSCaptureVRL;
class VideoCaptureModule;

// Keeps a capture module's camera view and turns each camera operation into one message to it.
// The view lives on the main thread, and no operation waits for it: from another thread (a
// call's), the view is made, its camera chosen and sized, started, stopped and parented on the
// main thread later, in the order asked; on the main thread, making, choosing and sizing happen
// at once. Registering the owner takes effect at once. Any thread.
class VideoCaptureiOSInfo {
 public:
  // Has the camera view made on the main thread.
  VideoCaptureiOSInfo();
  // Lets the view go on the main thread, its camera's deliveries ended first.
  ~VideoCaptureiOSInfo();

  VideoCaptureiOSInfo(const VideoCaptureiOSInfo&) = delete;
  VideoCaptureiOSInfo& operator=(const VideoCaptureiOSInfo&) = delete;

  // The module the view hands its pictures to (null: none), now or as the view is made; waits for
  // a picture being handed over.
  int RegisterOwner(VideoCaptureModule* owner);
  int SetCaptureDeviceById(const char* uniqueId);
  int SetCaptureSize(int height, int width, int frameRate);
  int StartCapture();
  int StopCapture();
  // `view` is a UIView* or null.
  int SetParentView(void* view);

  // Null until the main thread made it.
  std::shared_ptr<ECIOSCaptureVRL> cameraViewForTest() const;

 private:
  struct Camera;
  using Step = std::function<void(ECIOSCaptureVRL&)>;

  // Runs `step` with the view on the main thread: at once when called there once the view is
  // made, otherwise queued behind the steps asked before.
  void onMainThread(Step step);
  // Queues `step` on the main thread.
  void onMainThreadLater(Step step);

  const std::shared_ptr<Camera> camera_;
};

}  // namespace tessaromedia
