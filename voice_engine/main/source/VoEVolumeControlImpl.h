#pragma once

#include "voice_engine/main/source/VoEVolumeControl.h"

namespace tessaromedia {

namespace voe {
class SharedData;
}  // namespace voe

// The engine object's VoEVolumeControl part; reaches the engine's state through `_shared`.
class VoEVolumeControlImpl : public VoEVolumeControl {
 protected:
  explicit VoEVolumeControlImpl(voe::SharedData* shared);
  ~VoEVolumeControlImpl() override;

 private:
  voe::SharedData* _shared;
};

}  // namespace tessaromedia
