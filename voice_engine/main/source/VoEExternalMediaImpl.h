#pragma once

#include "voice_engine/main/source/VoEExternalMedia.h"

namespace tessaromedia {

namespace voe {
class SharedData;
}  // namespace voe

// The engine object's VoEExternalMedia part; reaches the engine's state through `_shared`.
class VoEExternalMediaImpl : public VoEExternalMedia {
 protected:
  explicit VoEExternalMediaImpl(voe::SharedData* shared);
  ~VoEExternalMediaImpl() override;

 private:
  voe::SharedData* _shared;
};

}  // namespace tessaromedia
