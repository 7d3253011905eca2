#pragma once

#include "video_engine/source/ViEPartImpl.h"
#include "video_engine/source/ViERTP_RTCP.h"

namespace tessaromedia {

// The ViERTP_RTCP part of the engine object.
class ViERTP_RTCPImpl : public ViEPartImpl<ViERTP_RTCP> {
 public:
  explicit ViERTP_RTCPImpl(ViESharedData* shared_data)
      : ViEPartImpl(shared_data,
                    {"ViERTP_RTCP::Release()", "ViERTP_RTCP release too many times",
                     "ViERTP_RTCP reference count: %d"},
                    /*release_sets_error=*/true) {}
};

}  // namespace tessaromedia
