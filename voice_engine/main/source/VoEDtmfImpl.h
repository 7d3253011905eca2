#pragma once

#include "voice_engine/main/source/VoEDtmf.h"

namespace tessaromedia {

namespace voe {
class SharedData;
}  // namespace voe

// The engine object's VoEDtmf part; reaches the engine's state through `_shared`.
class VoEDtmfImpl : public VoEDtmf {
 protected:
  explicit VoEDtmfImpl(voe::SharedData* shared);
  ~VoEDtmfImpl() override;

 private:
  voe::SharedData* _shared;
};

}  // namespace tessaromedia
