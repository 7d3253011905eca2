#pragma once

#include "voice_engine/main/source/VoEVideoSync.h"

namespace tessaromedia {

namespace voe {
class SharedData;
}  // namespace voe

// The engine object's VoEVideoSync part; reaches the engine's state through `_shared`.
class VoEVideoSyncImpl : public VoEVideoSync {
 protected:
  explicit VoEVideoSyncImpl(voe::SharedData* shared);
  ~VoEVideoSyncImpl() override;

 private:
  voe::SharedData* _shared;
};

}  // namespace tessaromedia
