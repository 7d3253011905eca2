#include "platform/media/AVCaptureSession.h"

#include <algorithm>
#include <mutex>

#include "platform/media/AVCaptureDevice.h"
#include "platform/media/AVCaptureDeviceInput.h"
#include "platform/media/AVCaptureStillImageOutput.h"
#include "platform/uikit/UIColor.h"
#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"

namespace platform {

namespace {

std::shared_ptr<UIImage> patternFrame(const AVCaptureDevice& device) {
  const CGFloat width = AVCaptureDevice::kFrameWidth;
  const CGFloat height = AVCaptureDevice::kFrameHeight;
  UIGraphicsBeginImageContextWithOptions(CGSizeMake(width, height), /*opaque=*/true,
                                         /*scale=*/1);
  const std::vector<uint32_t> colours = device.patternColours();
  const CGFloat bar = width / static_cast<CGFloat>(colours.size());
  for (size_t i = 0; i < colours.size(); ++i) {
    auto channel = [&](int shift) { return ((colours[i] >> shift) & 0xFF) / 255.0; };
    UIColor(channel(16), channel(8), channel(0), 1).setFill();
    UIRectFill(CGRectMake(bar * static_cast<CGFloat>(i), 0, bar, height));
  }
  auto frame = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return frame;
}

// Frames are made once per camera and source; a camera's frames do not change by themselves.
std::shared_ptr<UIImage> frameOf(const AVCaptureDevice& device) {
  static std::map<std::string, std::shared_ptr<UIImage>> made;
  const std::string file = device.frameFile();
  const std::string key = device.uniqueID() + "|" + file;
  auto found = made.find(key);
  if (found != made.end()) return found->second;
  std::shared_ptr<UIImage> frame = file.empty() ? nullptr : UIImage::imageWithContentsOfFile(file);
  if (!frame) frame = patternFrame(device);
  made[key] = frame;
  return frame;
}

}  // namespace

bool AVCaptureSession::canSetSessionPreset(const std::string& preset) const {
  return preset == AVCaptureSessionPreset1280x720 || preset == AVCaptureSessionPreset640x480 ||
         preset == AVCaptureSessionPresetHigh || preset == AVCaptureSessionPresetPhoto;
}

void AVCaptureSession::setSessionPreset(const std::string& preset) {
  if (canSetSessionPreset(preset)) sessionPreset_ = preset;
}

bool AVCaptureSession::canAddInput(const std::shared_ptr<AVCaptureDeviceInput>& input) const {
  return input && input->device() && input->device()->addableToSession() && inputs_.empty();
}

void AVCaptureSession::addInput(const std::shared_ptr<AVCaptureDeviceInput>& input) {
  if (canAddInput(input)) inputs_.push_back(input);
}

void AVCaptureSession::removeInput(const std::shared_ptr<AVCaptureDeviceInput>& input) {
  inputs_.erase(std::remove(inputs_.begin(), inputs_.end(), input), inputs_.end());
}

bool AVCaptureSession::canAddOutput(
    const std::shared_ptr<AVCaptureStillImageOutput>& output) const {
  return output && !output->session() &&
         std::find(outputs_.begin(), outputs_.end(), output) == outputs_.end();
}

void AVCaptureSession::addOutput(const std::shared_ptr<AVCaptureStillImageOutput>& output) {
  if (!canAddOutput(output)) return;
  outputs_.push_back(output);
  output->attach(weak_from_this());
}

void AVCaptureSession::commitConfiguration() {
  if (configuring_ > 0) --configuring_;
}

void AVCaptureSession::startRunning() { running_ = true; }

std::shared_ptr<UIImage> AVCaptureSession::currentFrame() {
  if (!running_) return lastFrame_;
  // A configuration under way shows the frame from before it.
  if (configuring_ > 0) return lastFrame_;
  lastFrame_ = inputs_.empty() ? nullptr : frameOf(*inputs_.front()->device());
  return lastFrame_;
}

}  // namespace platform
