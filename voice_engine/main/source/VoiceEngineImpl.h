#pragma once

#include <cstdint>

#include "system_wrappers/interface/Atomic32.h"
#include "voice_engine/main/source/SharedData.h"
#include "voice_engine/main/source/VoEAudioProcessingImpl.h"
#include "voice_engine/main/source/VoECallReportImpl.h"
#include "voice_engine/main/source/VoECodecImpl.h"
#include "voice_engine/main/source/VoEDtmfImpl.h"
#include "voice_engine/main/source/VoEEncryptionImpl.h"
#include "voice_engine/main/source/VoEExternalMediaImpl.h"
#include "voice_engine/main/source/VoEFileImpl.h"
#include "voice_engine/main/source/VoEHardwareImpl.h"
#include "voice_engine/main/source/VoEJitterEqStatsImpl.h"
#include "voice_engine/main/source/VoENetworkImpl.h"
#include "voice_engine/main/source/VoERTP_RTCPImpl.h"
#include "voice_engine/main/source/VoEVideoSyncImpl.h"
#include "voice_engine/main/source/VoEVolumeControlImpl.h"
#include "voice_engine/main/source/TessaroVoEBaseImpl.h"
#include "voice_engine/main/source/VoiceEngine.h"

namespace tessaromedia {

// The engine object: the shared state first, then every sub-interface part, counted by one
// atomic reference count. The call report, encryption, external media and jitter-buffer
// statistics parts have no getter: only code that holds the engine object reaches them.
// Releasing any sub-interface releases one reference of the whole engine; the last release
// deletes it.
class VoiceEngineImpl : public voe::SharedData,
                        public VoEAudioProcessingImpl,
                        public VoECallReportImpl,
                        public VoECodecImpl,
                        public VoEDtmfImpl,
                        public VoEEncryptionImpl,
                        public VoEExternalMediaImpl,
                        public VoEFileImpl,
                        public VoEHardwareImpl,
                        public VoEJitterEqStatsImpl,
                        public VoENetworkImpl,
                        public VoERTP_RTCPImpl,
                        public VoEVideoSyncImpl,
                        public VoEVolumeControlImpl,
                        public TessaroVoEBaseImpl,
                        public VoiceEngine {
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
