#pragma once

#include <cstdint>
#include <memory>

#include "module/video_capture/main/source/VideoCaptureImpl.h"

namespace tessaromedia {

class VideoCaptureiOSInfo;

namespace videocapturemodule {

class VideoCaptureiOSDeviceInfo;

// The capture module of the phone's camera: a camera view (through its holder) delivers the
// pictures, sized and rated by StartCapture. A module made for outside pictures has no holder;
// its camera operations answer 0 and touch no camera. Threads as VideoCaptureImpl.
class VideoCaptureiOS : public VideoCaptureImpl {
 public:
  static constexpr size_t kMaxUniqueIdLength = 1024;

  VideoCaptureiOS(int32_t id, Clock& clock);
  ~VideoCaptureiOS() override;

  // Its last reference is gone: the camera view stops handing it pictures, and a picture being
  // handed over ends first, before the module's destruction begins.
  void BeforeDeletion();

  // Has the camera view made, registers the module with it and chooses the camera with that
  // unique id (an empty one chooses none), without waiting for the main thread. 0 or -1.
  int32_t Init(int32_t id, const char* deviceUniqueIdUTF8);

  // VideoCaptureModule
  int32_t StartCapture(const VideoCaptureCapability& capability) override;
  int32_t StopCapture() override;
  bool CaptureStarted() override;
  int32_t CaptureSettings(VideoCaptureCapability& settings) override;
  int32_t SetLocalVideoWindow(void* window) override;

  VideoCaptureiOSInfo* captureDeviceForTest() const { return captureDevice_.get(); }

 private:
  std::unique_ptr<VideoCaptureiOSInfo> captureDevice_;  // null for a module fed from outside
  std::unique_ptr<VideoCaptureiOSDeviceInfo> captureInfo_;
  bool isCapturing_ = false;       // Guarded by apiCs_.
  int32_t captureWidth_ = 352;     // Guarded by apiCs_.
  int32_t captureHeight_ = 288;    // Guarded by apiCs_.
  int32_t captureFrameRate_ = 30;  // Guarded by apiCs_.
};

}  // namespace videocapturemodule
}  // namespace tessaromedia
