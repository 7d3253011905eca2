#pragma once

#include "video_engine/source/ViECapture.h"
#include "video_engine/source/ViEPartImpl.h"

namespace tessaromedia {

// The ViECapture part of the engine object.
class ViECaptureImpl : public ViEPartImpl<ViECapture> {
 public:
  explicit ViECaptureImpl(ViESharedData* shared_data)
      : ViEPartImpl(shared_data,
                    {"ViECapture::Release()", "ViECapture release too many times",
                     "ViECapture reference count: %d"},
                    /*release_sets_error=*/true) {}
};

}  // namespace tessaromedia
