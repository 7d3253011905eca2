#pragma once

#include "voice_engine/main/source/VoECodec.h"

namespace tessaromedia {

namespace voe {
class SharedData;
}  // namespace voe

// The engine object's VoECodec part; reaches the engine's state through `_shared`.
class VoECodecImpl : public VoECodec {
 protected:
  explicit VoECodecImpl(voe::SharedData* shared);
  ~VoECodecImpl() override;

 private:
  voe::SharedData* _shared;
};

}  // namespace tessaromedia
