#pragma once

#include "video_engine/source/ViECodec.h"
#include "video_engine/source/ViEPartImpl.h"

namespace tessaromedia {

// The ViECodec part of the engine object.
class ViECodecImpl : public ViEPartImpl<ViECodec> {
 public:
  explicit ViECodecImpl(ViESharedData* shared_data)
      : ViEPartImpl(shared_data,
                    {"ViECodecImpl::Release()", "ViECodec released too many times",
                     "ViECodec reference count: %d"},
                    /*release_sets_error=*/true) {}
};

}  // namespace tessaromedia
