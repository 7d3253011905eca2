#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class UIImage;

namespace platform {

class AVCaptureDeviceInput;
class AVCaptureStillImageOutput;
class AVCaptureVideoDataOutput;

inline constexpr const char* AVCaptureSessionPreset1280x720 = "AVCaptureSessionPreset1280x720";
inline constexpr const char* AVCaptureSessionPreset640x480 = "AVCaptureSessionPreset640x480";
inline constexpr const char* AVCaptureSessionPresetMedium = "AVCaptureSessionPresetMedium";
inline constexpr const char* AVCaptureSessionPresetHigh = "AVCaptureSessionPresetHigh";
inline constexpr const char* AVCaptureSessionPresetPhoto = "AVCaptureSessionPresetPhoto";

// A capture session: one camera input at a time feeding its outputs and preview layers while
// it runs. The frame it shows is the current frame of its camera (the camera's image file, else
// its pattern, drawn at the camera's 1280 x 720); a stopped session keeps its last frame. Its
// video data outputs get pictures at the preset's size: 640 x 480 for the 640 x 480 preset,
// 480 x 360 for the medium one, 1280 x 720 for the others. Changes between beginConfiguration
// and commitConfiguration take effect together at the commit (a running camera restarts with
// them); the frame is then that of the camera in the session, or none. Any thread: the state is
// behind the session's lock, which is never held while an output's camera starts or stops.
class AVCaptureSession : public std::enable_shared_from_this<AVCaptureSession> {
 public:
  ~AVCaptureSession();

  bool canSetSessionPreset(const std::string& preset) const;
  std::string sessionPreset() const;
  // Ignored for a preset the session cannot take.
  void setSessionPreset(const std::string& preset);

  // False for a camera the session refuses, or while it holds a camera input already.
  bool canAddInput(const std::shared_ptr<AVCaptureDeviceInput>& input) const;
  void addInput(const std::shared_ptr<AVCaptureDeviceInput>& input);
  void removeInput(const std::shared_ptr<AVCaptureDeviceInput>& input);
  std::vector<std::shared_ptr<AVCaptureDeviceInput>> inputs() const;
  bool canAddOutput(const std::shared_ptr<AVCaptureStillImageOutput>& output) const;
  void addOutput(const std::shared_ptr<AVCaptureStillImageOutput>& output);
  std::vector<std::shared_ptr<AVCaptureStillImageOutput>> outputs() const;
  bool canAddOutput(const std::shared_ptr<AVCaptureVideoDataOutput>& output) const;
  void addOutput(const std::shared_ptr<AVCaptureVideoDataOutput>& output);
  void removeOutput(const std::shared_ptr<AVCaptureVideoDataOutput>& output);
  std::vector<std::shared_ptr<AVCaptureVideoDataOutput>> videoOutputs() const;

  void beginConfiguration();
  void commitConfiguration();
  void startRunning();
  void stopRunning();
  bool isRunning() const;

  // The frame the session delivers now: null before it first ran with a camera, or while it
  // runs without one.
  std::shared_ptr<UIImage> currentFrame();

 private:
  // Starts or stops the video outputs' cameras as the state asks.
  void applyCameras();

  mutable std::mutex lock_;
  std::string sessionPreset_ = AVCaptureSessionPresetHigh;               // Guarded by lock_.
  std::vector<std::shared_ptr<AVCaptureDeviceInput>> inputs_;            // Guarded by lock_.
  std::vector<std::shared_ptr<AVCaptureStillImageOutput>> outputs_;      // Guarded by lock_.
  std::vector<std::shared_ptr<AVCaptureVideoDataOutput>> videoOutputs_;  // Guarded by lock_.
  int configuring_ = 0;                                                  // Guarded by lock_.
  bool running_ = false;                                                 // Guarded by lock_.
  std::shared_ptr<UIImage> lastFrame_;                                   // main thread only
  std::mutex camerasLock_;  // serialises applyCameras; taken before lock_
};

}  // namespace platform
