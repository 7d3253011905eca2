#pragma once

#include "video_engine/source/ViEFile.h"
#include "video_engine/source/ViEPartImpl.h"

namespace tessaromedia {

// The ViEFile part of the engine object.
class ViEFileImpl : public ViEPartImpl<ViEFile> {
 public:
  explicit ViEFileImpl(ViESharedData* shared_data)
      : ViEPartImpl(
            shared_data,
            {"ViEFile::Release()", "ViEFile release too many times", "ViEFile reference count: %d"},
            /*release_sets_error=*/true) {}
};

}  // namespace tessaromedia
