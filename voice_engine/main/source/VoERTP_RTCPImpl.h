#pragma once

#include "voice_engine/main/source/VoERTP_RTCP.h"

namespace tessaromedia {

namespace voe {
class SharedData;
}  // namespace voe

// The engine object's VoERTP_RTCP part; reaches the engine's state through `_shared`.
class VoERTP_RTCPImpl : public VoERTP_RTCP {
 protected:
  explicit VoERTP_RTCPImpl(voe::SharedData* shared);
  ~VoERTP_RTCPImpl() override;

 private:
  voe::SharedData* _shared;
};

}  // namespace tessaromedia
