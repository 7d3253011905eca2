#pragma once

#include "voice_engine/main/source/VoEHardware.h"

namespace tessaromedia {

namespace voe {
class SharedData;
}  // namespace voe

// The engine object's VoEHardware part; reaches the engine's state through `_shared`.
class VoEHardwareImpl : public VoEHardware {
 protected:
  explicit VoEHardwareImpl(voe::SharedData* shared);
  ~VoEHardwareImpl() override;

 private:
  voe::SharedData* _shared;
};

}  // namespace tessaromedia
