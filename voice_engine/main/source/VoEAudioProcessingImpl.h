#pragma once

#include "voice_engine/main/source/VoEAudioProcessing.h"

namespace tessaromedia {

namespace voe {
class SharedData;
}  // namespace voe

// The engine object's VoEAudioProcessing part; reaches the engine's state through `_shared`.
class VoEAudioProcessingImpl : public VoEAudioProcessing {
 protected:
  explicit VoEAudioProcessingImpl(voe::SharedData* shared);
  ~VoEAudioProcessingImpl() override;

 private:
  voe::SharedData* _shared;
};

}  // namespace tessaromedia
