#pragma once

#include "voice_engine/main/source/VoEJitterEqStats.h"

namespace tessaromedia {

namespace voe {
class SharedData;
}  // namespace voe

// The engine object's VoEJitterEqStats part; reaches the engine's state through `_shared`.
class VoEJitterEqStatsImpl : public VoEJitterEqStats {
 protected:
  explicit VoEJitterEqStatsImpl(voe::SharedData* shared);
  ~VoEJitterEqStatsImpl() override;

 private:
  voe::SharedData* _shared;
};

}  // namespace tessaromedia
