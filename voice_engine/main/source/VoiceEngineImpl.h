#pragma once

#include <cstdint>

#include "system_wrappers/interface/Atomic32.h"
#include "voice_engine/main/source/SharedData.h"
#include "voice_engine/main/source/TessaroVoEBaseImpl.h"
#include "voice_engine/main/source/VoiceEngine.h"

namespace tessaromedia {

// The engine object: the shared state first, then every sub-interface part, counted by one
// atomic reference count. Releasing any sub-interface releases one reference of the whole
// engine; the last release deletes it.
class VoiceEngineImpl : public voe::SharedData, public TessaroVoEBaseImpl, public VoiceEngine {
 public:
  VoiceEngineImpl();
  ~VoiceEngineImpl() override;

  void AddRef();
  // The new count; at 0 the engine has deleted itself.
  int Release() override;

  VoiceEngineImpl(const VoiceEngineImpl&) = delete;
  VoiceEngineImpl& operator=(const VoiceEngineImpl&) = delete;

 private:
  Atomic32 _ref_count;
};

}  // namespace tessaromedia
