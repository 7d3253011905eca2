#pragma once

#include "video_engine/source/ViEPartImpl.h"
#include "video_engine/source/ViERender.h"

namespace tessaromedia {

// The ViERender part of the engine object.
class ViERenderImpl : public ViEPartImpl<ViERender> {
 public:
  explicit ViERenderImpl(ViESharedData* shared_data)
      : ViEPartImpl(shared_data,
                    {"ViERender::Release()", "ViERender release too many times",
                     "ViERender reference count: %d"},
                    /*release_sets_error=*/false) {}
};

}  // namespace tessaromedia
