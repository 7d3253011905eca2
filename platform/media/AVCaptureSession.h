#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

class UIImage;

namespace platform {

class AVCaptureDeviceInput;
class AVCaptureStillImageOutput;

inline constexpr const char* AVCaptureSessionPreset1280x720 = "AVCaptureSessionPreset1280x720";
inline constexpr const char* AVCaptureSessionPreset640x480 = "AVCaptureSessionPreset640x480";
inline constexpr const char* AVCaptureSessionPresetHigh = "AVCaptureSessionPresetHigh";
inline constexpr const char* AVCaptureSessionPresetPhoto = "AVCaptureSessionPresetPhoto";

// A capture session: one camera input at a time feeding its outputs and preview layers while
// it runs. The frame it shows is the current frame of its camera (the camera's image file, else
// its pattern, drawn at the camera's 1280 x 720); a stopped session keeps its last frame.
// Changes between beginConfiguration and commitConfiguration take effect together at the
// commit; the frame is then that of the camera in the session, or none. Main thread only.
class AVCaptureSession : public std::enable_shared_from_this<AVCaptureSession> {
 public:
  bool canSetSessionPreset(const std::string& preset) const;
  const std::string& sessionPreset() const { return sessionPreset_; }
  // Ignored for a preset the session cannot take.
  void setSessionPreset(const std::string& preset);

  // False for a camera the session refuses, or while it holds a camera input already.
  bool canAddInput(const std::shared_ptr<AVCaptureDeviceInput>& input) const;
  void addInput(const std::shared_ptr<AVCaptureDeviceInput>& input);
  void removeInput(const std::shared_ptr<AVCaptureDeviceInput>& input);
  const std::vector<std::shared_ptr<AVCaptureDeviceInput>>& inputs() const { return inputs_; }
  bool canAddOutput(const std::shared_ptr<AVCaptureStillImageOutput>& output) const;
  void addOutput(const std::shared_ptr<AVCaptureStillImageOutput>& output);
  const std::vector<std::shared_ptr<AVCaptureStillImageOutput>>& outputs() const {
    return outputs_;
  }

  void beginConfiguration() { ++configuring_; }
  void commitConfiguration();
  void startRunning();
  void stopRunning() { running_ = false; }
  bool isRunning() const { return running_; }

  // The frame the session delivers now: null before it first ran with a camera, or while it
  // runs without one.
  std::shared_ptr<UIImage> currentFrame();

 private:
  std::string sessionPreset_ = AVCaptureSessionPresetHigh;
  std::vector<std::shared_ptr<AVCaptureDeviceInput>> inputs_;
  std::vector<std::shared_ptr<AVCaptureStillImageOutput>> outputs_;
  int configuring_ = 0;
  bool running_ = false;
  std::shared_ptr<UIImage> lastFrame_;
};

}  // namespace platform
