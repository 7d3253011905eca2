#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "module/video_capture/main/source/ios/CapturePicture.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/AVCaptureVideoDataOutput.h"
#include "platform/uikit/UIView.h"

namespace platform {
class AVCaptureDeviceInput;
class AVCaptureSession;
class DispatchQueue;
}  // namespace platform

namespace tessaromedia {

class ECAVCaptureVideoPreviewLayerEx;
class VideoCaptureModule;

// The camera view of a capture module: it owns one camera session through its layer (a preview
// of the session, so that the view shows the local picture when put into a parent view), takes
// the camera's '420v' pictures on the serial queue "CaptureQueue", converts each into an I420
// picture of the chosen output size and turn, and hands it to its owner
// (VideoCaptureModule::IncomingFrameI420, capture time 0).
//
// Threads: made, opened, sized, rated, started, stopped and parented on the main thread, where the
// orientation notifications come too; the owner registered from any thread; pictures on
// "CaptureQueue". The view's object lock (recursive) serialises sizing, rating, start, stop and
// the picture handler; the picture mutex guards the picture buffer and the owner during a
// hand-over, so that registerOwner waits for a picture being handed over.
class ECIOSCaptureVRL : public UIView,
                        public platform::AVCaptureVideoDataOutputSampleBufferDelegate {
 public:
  struct VideoSize {
    int width = 0;
    int height = 0;
  };

  // A camera view with its session, output and picture. Main thread.
  static std::shared_ptr<ECIOSCaptureVRL> init();
  ~ECIOSCaptureVRL() override;

  // The module that receives the pictures (null: none); waits for a hand-over under way. 0.
  int registerOwner(VideoCaptureModule* owner);
  // Opens the camera with that unique id (zero-terminated UTF-8). 0.
  int setCaptureDeviceById(const char* uniqueId);
  // Chooses the output size and frame rate as the phone is held now. 0.
  int setCaptureHeight(int height, int width, int frameRate);
  // The output size: 76800 pixels (320 x 240 either way) from a 640 x 480 camera picture halved,
  // 307200 (640 x 480) as it is, anything else 480 x 360 from the medium preset; turned upright
  // when the phone is held upright or upside down.
  void setSize(int width, int height);
  void changeSize();
  const VideoSize* getSize() const { return &mOutputVideoSize; }
  // At most 12 frames a second on systems from 5.0.
  void setFps(float frameRate);
  int startCapture();
  int stopCapture();
  // Stops the output's deliveries to this view and waits for a picture being handed over, so
  // that no delivery holds the view any more: its holder calls it before letting the view go,
  // which then ends where the holder drops it, not on "CaptureQueue". Main thread.
  void detachOutput();
  void setParentView(const std::shared_ptr<UIView>& view);
  std::shared_ptr<UIView> parentView() const;

  // AVCaptureVideoDataOutputSampleBufferDelegate
  void captureOutput(platform::AVCaptureVideoDataOutput& output,
                     const platform::CMSampleBufferRef& sampleBuffer,
                     platform::AVCaptureConnection& connection) override;

  // The camera session of the view's layer.
  std::shared_ptr<platform::AVCaptureSession> session() const;

  // Use init; public for make_shared.
  ECIOSCaptureVRL();

 private:
  void initIOSCapture();
  void openDevice(const char* uniqueId);
  int start();
  int stop();
  void deviceOrientationNotify();
  void observeOrientation();
  // Puts the view into its parent, below the parent's other subviews, filling it.
  void attachToParent();
  // Sizing under the object lock, with `systemVersionMajor` of the phone's system.
  void setFpsLocked(float frameRate, int systemVersionMajor);

  VideoCaptureModule* _owner = nullptr;  // Guarded by mutex.
  int mDeviceOrientation = 0;            // degrees; guarded by objectLock_
  std::mutex mutex;
  std::shared_ptr<platform::AVCaptureVideoDataOutput> output;
  std::shared_ptr<platform::AVCaptureDeviceInput> input;  // Guarded by objectLock_.
  std::string openedUniqueId_;                            // Guarded by objectLock_.
  CapturePicture _pict;                                   // Guarded by mutex.
  VideoSize mOutputVideoSize;                             // Guarded by objectLock_.
  bool mDownScalingRequired = false;                      // Guarded by objectLock_.
  std::shared_ptr<UIView> parentView_;                    // main thread
  std::shared_ptr<ECAVCaptureVideoPreviewLayerEx> layer_;
  std::shared_ptr<platform::DispatchQueue> captureQueue_;  // Guarded by objectLock_.
  platform::ObserverToken orientationObserver_;            // main thread
  mutable std::recursive_mutex objectLock_;
};

}  // namespace tessaromedia
