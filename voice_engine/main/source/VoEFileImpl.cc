#include "voice_engine/main/source/VoEFileImpl.h"

#include "system_wrappers/interface/Trace.h"
#include "voice_engine/main/source/SharedData.h"
#include "voice_engine/main/source/VoEIds.h"

namespace tessaromedia {

VoEFileImpl::VoEFileImpl(voe::SharedData* shared) : _shared(shared) {
  Trace::Add(kLevelMemory, kModuleVoice, VoEId(static_cast<int32_t>(_shared->instance_id()), -1),
             "VoEFileImpl() - ctor");
}

VoEFileImpl::~VoEFileImpl() {
  Trace::Add(kLevelMemory, kModuleVoice, VoEId(static_cast<int32_t>(_shared->instance_id()), -1),
             "~VoEFileImpl() - dtor");
}

}  // namespace tessaromedia
