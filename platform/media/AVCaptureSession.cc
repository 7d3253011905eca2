/*
 * Keeps the state of a capture session and makes the cameras of its video outputs follow it. A
 * change of preset, input or running state is made under lock_, which is then released before
 * applyCameras() copies the state and starts or stops each video output. Frames for display are
 * pulled instead: currentFrame() takes the camera of the first input and gets a cached picture,
 * loaded from its file or drawn from its colours. While a configuration is open both paths hold
 * back, and the commit that brings the count to zero lets them go on.
 */
#include "platform/media/AVCaptureSession.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "platform/media/AVCaptureDevice.h"
#include "platform/media/AVCaptureDeviceInput.h"
#include "platform/media/AVCaptureStillImageOutput.h"
#include "platform/media/AVCaptureVideoDataOutput.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"

namespace platform {

namespace {

// The bars share the width evenly: four colours give 1280 / 4 = 320 pixels each, so bar 2 starts
// at x = 640.
std::shared_ptr<UIImage> patternFrame(const AVCaptureDevice& device) {
  const CGFloat width = AVCaptureDevice::kFrameWidth;
  const CGFloat height = AVCaptureDevice::kFrameHeight;
  // Scale 1 makes one point one pixel, so the image is exactly 1280 x 720 whatever the screen's
  // scale.
  UIGraphicsBeginImageContextWithOptions(CGSizeMake(width, height), /*opaque=*/true,
                                         /*scale=*/1);
  const std::vector<uint32_t> colours = device.patternColours();
  const CGFloat bar = width / static_cast<CGFloat>(colours.size());
  for (size_t i = 0; i < colours.size(); ++i) {
    // Picks one byte of 0xAARRGGBB as a fraction: 0xFF336699 gives 0.2, 0.4 and 0.6. The alpha
    // byte is not read; the fill is opaque.
    auto channel = [&](int shift) { return ((colours[i] >> shift) & 0xFF) / 255.0; };
    UIColor(channel(16), channel(8), channel(0), 1).setFill();
    UIRectFill(CGRectMake(bar * static_cast<CGFloat>(i), 0, bar, height));
  }
  // The image has to be taken while the context is still current, so before the end call.
  auto frame = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return frame;
}

// Frames are made once per camera and source (its file, else its pattern's colours); a camera's
// frames do not change by themselves.
std::shared_ptr<UIImage> frameOf(const AVCaptureDevice& device) {
  static std::map<std::string, std::shared_ptr<UIImage>> made;
  const std::string file = device.frameFile();
  // The key holds the camera, file and colours, so changing either source makes a new frame, and
  // going back to an earlier one finds the frame already made.
  std::string key = device.uniqueID() + "|" + file;
  for (const uint32_t colour : device.patternColours()) key += "|" + std::to_string(colour);
  auto found = made.find(key);
  if (found != made.end()) return found->second;
  std::shared_ptr<UIImage> frame = file.empty() ? nullptr : UIImage::imageWithContentsOfFile(file);
  // Reached without a file and also when the file does not load; the pattern is then cached under
  // that file's key.
  if (!frame) frame = patternFrame(device);
  made[key] = frame;
  return frame;
}

// The size of the pictures a video output gets under `preset`.
std::pair<int, int> VideoSizeOf(const std::string& preset) {
  if (preset == AVCaptureSessionPreset640x480) return {640, 480};
  if (preset == AVCaptureSessionPresetMedium) return {480, 360};
  // The 1280x720, High and Photo presets all end here; setSessionPreset lets no unknown name
  // through.
  return {static_cast<int>(AVCaptureDevice::kFrameWidth),
          static_cast<int>(AVCaptureDevice::kFrameHeight)};
}

}  // namespace

// Outputs are shared and can outlive the session, so their cameras are stopped here.
AVCaptureSession::~AVCaptureSession() {
  for (const auto& output : videoOutputs_) output->stopCamera();
}

bool AVCaptureSession::canSetSessionPreset(const std::string& preset) const {
  return preset == AVCaptureSessionPreset1280x720 || preset == AVCaptureSessionPreset640x480 ||
         preset == AVCaptureSessionPresetMedium || preset == AVCaptureSessionPresetHigh ||
         preset == AVCaptureSessionPresetPhoto;
}

std::string AVCaptureSession::sessionPreset() const {
  std::lock_guard<std::mutex> hold(lock_);
  return sessionPreset_;
}

void AVCaptureSession::setSessionPreset(const std::string& preset) {
  if (!canSetSessionPreset(preset)) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    sessionPreset_ = preset;
  }
  applyCameras();
}

bool AVCaptureSession::canAddInput(const std::shared_ptr<AVCaptureDeviceInput>& input) const {
  std::lock_guard<std::mutex> hold(lock_);
  return input && input->device() && input->device()->addableToSession() && inputs_.empty();
}

void AVCaptureSession::addInput(const std::shared_ptr<AVCaptureDeviceInput>& input) {
  // canAddInput takes lock_ itself and std::mutex is not recursive, so the check must come before
  // this method locks.
  if (!canAddInput(input)) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    inputs_.push_back(input);
  }
  applyCameras();
}

void AVCaptureSession::removeInput(const std::shared_ptr<AVCaptureDeviceInput>& input) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Compares pointers; an input the session does not hold leaves the list as it was.
    inputs_.erase(std::remove(inputs_.begin(), inputs_.end(), input), inputs_.end());
  }
  applyCameras();
}

std::vector<std::shared_ptr<AVCaptureDeviceInput>> AVCaptureSession::inputs() const {
  std::lock_guard<std::mutex> hold(lock_);
  return inputs_;
}

bool AVCaptureSession::canAddOutput(
    const std::shared_ptr<AVCaptureStillImageOutput>& output) const {
  std::lock_guard<std::mutex> hold(lock_);
  return output && !output->session() &&
         std::find(outputs_.begin(), outputs_.end(), output) == outputs_.end();
}

void AVCaptureSession::addOutput(const std::shared_ptr<AVCaptureStillImageOutput>& output) {
  if (!canAddOutput(output)) return;
  std::lock_guard<std::mutex> hold(lock_);
  outputs_.push_back(output);
  // The output gets a weak pointer because the session already owns the output; a strong one back
  // would keep both alive for good. A still output has no camera to start, so applyCameras() is
  // not needed.
  output->attach(weak_from_this());
}

std::vector<std::shared_ptr<AVCaptureStillImageOutput>> AVCaptureSession::outputs() const {
  std::lock_guard<std::mutex> hold(lock_);
  return outputs_;
}

bool AVCaptureSession::canAddOutput(const std::shared_ptr<AVCaptureVideoDataOutput>& output) const {
  if (!output || output->session()) return false;
  std::lock_guard<std::mutex> hold(lock_);
  return std::find(videoOutputs_.begin(), videoOutputs_.end(), output) == videoOutputs_.end();
}

void AVCaptureSession::addOutput(const std::shared_ptr<AVCaptureVideoDataOutput>& output) {
  if (!canAddOutput(output)) return;
  // Attached before it is listed, so the applyCameras() that first sees it finds it already tied
  // to this session.
  output->attach(weak_from_this());
  {
    std::lock_guard<std::mutex> hold(lock_);
    videoOutputs_.push_back(output);
  }
  applyCameras();
}

void AVCaptureSession::removeOutput(const std::shared_ptr<AVCaptureVideoDataOutput>& output) {
  bool found = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = std::find(videoOutputs_.begin(), videoOutputs_.end(), output);
    if (it != videoOutputs_.end()) {
      videoOutputs_.erase(it);
      found = true;
    }
  }
  // Only an output found in this session is detached, so one that belongs to another session keeps
  // its tie.
  if (found) output->detach();
}

std::vector<std::shared_ptr<AVCaptureVideoDataOutput>> AVCaptureSession::videoOutputs() const {
  std::lock_guard<std::mutex> hold(lock_);
  return videoOutputs_;
}

void AVCaptureSession::beginConfiguration() {
  std::lock_guard<std::mutex> hold(lock_);
  ++configuring_;
}

void AVCaptureSession::commitConfiguration() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Pairs may nest: after two begins the first commit leaves 1 and applyCameras() returns early.
    // A commit without a begin leaves the count at 0.
    if (configuring_ > 0) --configuring_;
  }
  applyCameras();
}

void AVCaptureSession::startRunning() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    running_ = true;
  }
  applyCameras();
}

void AVCaptureSession::stopRunning() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    running_ = false;
  }
  applyCameras();
}

bool AVCaptureSession::isRunning() const {
  std::lock_guard<std::mutex> hold(lock_);
  return running_;
}

void AVCaptureSession::applyCameras() {
  // Held through the whole pass, so a second caller reads the state only after the first has
  // finished, and the last pass works from the newest state.
  std::lock_guard<std::mutex> serialise(camerasLock_);
  std::vector<std::shared_ptr<AVCaptureVideoDataOutput>> outputs;
  std::shared_ptr<AVCaptureDevice> camera;
  std::pair<int, int> size;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (configuring_ > 0) return;
    outputs = videoOutputs_;
    if (running_ && !inputs_.empty()) camera = inputs_.front()->device();
    size = VideoSizeOf(sessionPreset_);
  }
  // Works on copies with lock_ released, so an output may call back into the session's getters
  // while its camera starts or stops. Each change runs this for every video output, including
  // those already started.
  for (const auto& output : outputs) {
    if (camera) {
      output->startCamera(camera, size.first, size.second);
    } else {
      output->stopCamera();
    }
  }
}

// lastFrame_ is refreshed only by this call, so a stopped session shows the frame of the last call
// made while it ran, not the one at the moment of stopping.
std::shared_ptr<UIImage> AVCaptureSession::currentFrame() {
  std::shared_ptr<AVCaptureDevice> camera;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // A configuration under way shows the frame from before it.
    if (!running_ || configuring_ > 0) return lastFrame_;
    if (!inputs_.empty()) camera = inputs_.front()->device();
  }
  // Running without an input clears the kept frame, so a later stop shows none either.
  lastFrame_ = camera ? frameOf(*camera) : nullptr;
  return lastFrame_;
}

}  // namespace platform
