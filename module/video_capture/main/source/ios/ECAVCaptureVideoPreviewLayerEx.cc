/*
 * Builds a preview layer already joined to a fresh capture session, which ECIOSCaptureVRL then
 * reaches through the layer.
 */
#include "module/video_capture/main/source/ios/ECAVCaptureVideoPreviewLayerEx.h"

#include "platform/media/AVCaptureSession.h"

namespace tessaromedia {

std::shared_ptr<ECAVCaptureVideoPreviewLayerEx> ECAVCaptureVideoPreviewLayerEx::init() {
  auto layer = std::make_shared<ECAVCaptureVideoPreviewLayerEx>();
  layer->initWithSession(std::make_shared<platform::AVCaptureSession>());
  return layer;
}

}  // namespace tessaromedia
