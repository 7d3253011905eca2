#pragma once

#include <memory>
#include <string>

#include "platform/uikit/UIImageView.h"

namespace platform {

class AVCaptureSession;

inline constexpr const char* AVLayerVideoGravityResizeAspectFill =
    "AVLayerVideoGravityResizeAspectFill";
inline constexpr const char* AVLayerVideoGravityResizeAspect = "AVLayerVideoGravityResizeAspect";
inline constexpr const char* AVLayerVideoGravityResize = "AVLayerVideoGravityResize";

// The live picture of a capture session. The toolkit has no separate layer tree, so the preview
// is a view that its owner adds where the platform would add the layer; each time it is drawn it
// shows the session's current frame by its gravity, cut to its bounds. Main thread only.
class AVCaptureVideoPreviewLayer : public UIImageView {
 public:
  static std::shared_ptr<AVCaptureVideoPreviewLayer> layerWithSession(
      const std::shared_ptr<AVCaptureSession>& session);

  std::string videoGravity = AVLayerVideoGravityResizeAspect;
  std::shared_ptr<AVCaptureSession> session() const { return session_; }

  // UIView
  void drawRect(CGRect rect) override;

 protected:
  // For layerWithSession and subclasses that make their own session.
  void initWithSession(std::shared_ptr<AVCaptureSession> session);

 private:
  std::shared_ptr<AVCaptureSession> session_;
};

}  // namespace platform
