#pragma once

#include "video_engine/source/ViEImageProcess.h"
#include "video_engine/source/ViEPartImpl.h"

namespace tessaromedia {

// The ViEImageProcess part of the engine object.
class ViEImageProcessImpl : public ViEPartImpl<ViEImageProcess> {
 public:
  explicit ViEImageProcessImpl(ViESharedData* shared_data)
      : ViEPartImpl(shared_data,
                    {"ViEImageProcess::Release()", "ViEImageProcess release too many times",
                     "ViEImageProcess reference count: %d"},
                    /*release_sets_error=*/true) {}
};

}  // namespace tessaromedia
