/*
 * Shows a capture session by fetching its current frame anew on every draw and leaving the scaling
 * to the image view. Nothing here asks for a redraw.
 */
#include "platform/media/AVCaptureVideoPreviewLayer.h"

#include "platform/media/AVCaptureSession.h"

namespace platform {

std::shared_ptr<AVCaptureVideoPreviewLayer> AVCaptureVideoPreviewLayer::layerWithSession(
    const std::shared_ptr<AVCaptureSession>& session) {
  auto layer = std::make_shared<AVCaptureVideoPreviewLayer>();
  layer->initWithSession(session);
  return layer;
}

void AVCaptureVideoPreviewLayer::initWithSession(std::shared_ptr<AVCaptureSession> session) {
  session_ = std::move(session);
  // Aspect fill scales the picture until it covers the view, so it can reach past the bounds and
  // must be cut.
  setClipsToBounds(true);
  userInteractionEnabled = false;
}

void AVCaptureVideoPreviewLayer::drawRect(CGRect rect) {
  image = session_ ? session_->currentFrame() : nullptr;
  if (videoGravity == AVLayerVideoGravityResizeAspectFill) {
    contentMode = UIViewContentModeScaleAspectFill;
  } else if (videoGravity == AVLayerVideoGravityResize) {
    contentMode = UIViewContentModeScaleToFill;
  } else {
    // Any unrecognised gravity ends up here too, the same as the default.
    contentMode = UIViewContentModeScaleAspectFit;
  }
  UIImageView::drawRect(rect);
}

}  // namespace platform
