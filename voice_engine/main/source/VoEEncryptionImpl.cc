#include "voice_engine/main/source/VoEEncryptionImpl.h"

#include "system_wrappers/interface/Trace.h"
#include "voice_engine/main/source/SharedData.h"
#include "voice_engine/main/source/VoEIds.h"

namespace tessaromedia {

VoEEncryptionImpl::VoEEncryptionImpl(voe::SharedData* shared) : _shared(shared) {
  Trace::Add(kLevelMemory, kModuleVoice, VoEId(static_cast<int32_t>(_shared->instance_id()), -1),
             "VoEEncryptionImpl() - ctor");
}

VoEEncryptionImpl::~VoEEncryptionImpl() {
  Trace::Add(kLevelMemory, kModuleVoice, VoEId(static_cast<int32_t>(_shared->instance_id()), -1),
             "~VoEEncryptionImpl() - dtor");
}

}  // namespace tessaromedia
