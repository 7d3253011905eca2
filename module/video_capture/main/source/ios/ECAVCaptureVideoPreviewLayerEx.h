#pragma once

#include <memory>

#include "platform/media/AVCaptureVideoPreviewLayer.h"

namespace tessaromedia {

// The layer of a camera view: a capture preview with a session of its own, so that every camera
// view owns one session. (The toolkit has no layer tree: the preview is a view that fills the
// camera view.) Main thread only.
class ECAVCaptureVideoPreviewLayerEx : public platform::AVCaptureVideoPreviewLayer {
 public:
  // A preview layer with a new session.
  static std::shared_ptr<ECAVCaptureVideoPreviewLayerEx> init();
};

}  // namespace tessaromedia
