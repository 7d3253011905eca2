#pragma once

#include "voice_engine/main/source/VoENetwork.h"

namespace tessaromedia {

namespace voe {
class SharedData;
}  // namespace voe

// The engine object's VoENetwork part; reaches the engine's state through `_shared`.
class VoENetworkImpl : public VoENetwork {
 protected:
  explicit VoENetworkImpl(voe::SharedData* shared);
  ~VoENetworkImpl() override;

 private:
  voe::SharedData* _shared;
};

}  // namespace tessaromedia
