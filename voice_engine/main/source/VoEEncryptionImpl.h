#pragma once

#include "voice_engine/main/source/VoEEncryption.h"

namespace tessaromedia {

namespace voe {
class SharedData;
}  // namespace voe

// The engine object's VoEEncryption part; reaches the engine's state through `_shared`.
class VoEEncryptionImpl : public VoEEncryption {
 protected:
  explicit VoEEncryptionImpl(voe::SharedData* shared);
  ~VoEEncryptionImpl() override;

 private:
  voe::SharedData* _shared;
};

}  // namespace tessaromedia
