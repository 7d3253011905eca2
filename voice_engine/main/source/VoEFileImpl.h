#pragma once

#include "voice_engine/main/source/VoEFile.h"

namespace tessaromedia {

namespace voe {
class SharedData;
}  // namespace voe

// The engine object's VoEFile part; reaches the engine's state through `_shared`.
class VoEFileImpl : public VoEFile {
 protected:
  explicit VoEFileImpl(voe::SharedData* shared);
  ~VoEFileImpl() override;

 private:
  voe::SharedData* _shared;
};

}  // namespace tessaromedia
