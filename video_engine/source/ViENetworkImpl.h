#pragma once

#include "video_engine/source/ViENetwork.h"
#include "video_engine/source/ViEPartImpl.h"

namespace tessaromedia {

// The ViENetwork part of the engine object.
class ViENetworkImpl : public ViEPartImpl<ViENetwork> {
 public:
  explicit ViENetworkImpl(ViESharedData* shared_data)
      : ViEPartImpl(shared_data,
                    {"ViENetwork::Release()", "ViENetwork release too many times",
                     "ViENetwork reference count: %d"},
                    /*release_sets_error=*/true) {}
};

}  // namespace tessaromedia
