#pragma once

#include "video_engine/source/ViEEncryption.h"
#include "video_engine/source/ViEPartImpl.h"

namespace tessaromedia {

// The ViEEncryption part of the engine object.
class ViEEncryptionImpl : public ViEPartImpl<ViEEncryption> {
 public:
  explicit ViEEncryptionImpl(ViESharedData* shared_data)
      : ViEPartImpl(shared_data,
                    {"ViEEncryptionImpl::Release()", "ViEEncryptionImpl release too many times",
                     "ViEEncryptionImpl reference count: %d"},
                    /*release_sets_error=*/true) {}
};

}  // namespace tessaromedia
