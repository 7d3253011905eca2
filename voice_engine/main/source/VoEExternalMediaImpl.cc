#include "voice_engine/main/source/VoEExternalMediaImpl.h"

#include "system_wrappers/interface/Trace.h"
#include "voice_engine/main/source/SharedData.h"
#include "voice_engine/main/source/VoEIds.h"

namespace tessaromedia {

VoEExternalMediaImpl::VoEExternalMediaImpl(voe::SharedData* shared) : _shared(shared) {
  Trace::Add(kLevelMemory, kModuleVoice, VoEId(static_cast<int32_t>(_shared->instance_id()), -1),
             "VoEExternalMediaImpl() - ctor");
}

VoEExternalMediaImpl::~VoEExternalMediaImpl() {
  Trace::Add(kLevelMemory, kModuleVoice, VoEId(static_cast<int32_t>(_shared->instance_id()), -1),
             "~VoEExternalMediaImpl() - dtor");
}

}  // namespace tessaromedia
