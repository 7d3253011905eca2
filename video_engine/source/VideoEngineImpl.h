#pragma once

#include "video_engine/source/ViEBaseImpl.h"
#include "video_engine/source/ViECaptureImpl.h"
#include "video_engine/source/ViECodecImpl.h"
#include "video_engine/source/ViEEncryptionImpl.h"
#include "video_engine/source/ViEFileImpl.h"
#include "video_engine/source/ViEImageProcessImpl.h"
#include "video_engine/source/ViENetworkImpl.h"
#include "video_engine/source/ViERTP_RTCPImpl.h"
#include "video_engine/source/ViERenderImpl.h"
#include "video_engine/source/VideoEngine.h"

namespace tessaromedia {

// The engine object: its nine parts, built in this order and destroyed in the reverse one, so
// the base part with the shared data goes last.
class VideoEngineImpl : public ViEBaseImpl,
                        public ViECodecImpl,
                        public ViECaptureImpl,
                        public ViEEncryptionImpl,
                        public ViEFileImpl,
                        public ViEImageProcessImpl,
                        public ViENetworkImpl,
                        public ViERenderImpl,
                        public ViERTP_RTCPImpl,
                        public VideoEngine {
 public:
  VideoEngineImpl()
      : ViECodecImpl(shared_data()),
        ViECaptureImpl(shared_data()),
        ViEEncryptionImpl(shared_data()),
        ViEFileImpl(shared_data()),
        ViEImageProcessImpl(shared_data()),
        ViENetworkImpl(shared_data()),
        ViERenderImpl(shared_data()),
        ViERTP_RTCPImpl(shared_data()) {}
  ~VideoEngineImpl() override = default;
};

}  // namespace tessaromedia
