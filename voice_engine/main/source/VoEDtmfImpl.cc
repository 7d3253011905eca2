#include "voice_engine/main/source/VoEDtmfImpl.h"

#include "system_wrappers/interface/Trace.h"
#include "voice_engine/main/source/SharedData.h"
#include "voice_engine/main/source/VoEIds.h"

namespace tessaromedia {

VoEDtmfImpl::VoEDtmfImpl(voe::SharedData* shared) : _shared(shared) {
  Trace::Add(kLevelMemory, kModuleVoice, VoEId(static_cast<int32_t>(_shared->instance_id()), -1),
             "VoEDtmfImpl() - ctor");
}

VoEDtmfImpl::~VoEDtmfImpl() {
  Trace::Add(kLevelMemory, kModuleVoice, VoEId(static_cast<int32_t>(_shared->instance_id()), -1),
             "~VoEDtmfImpl() - dtor");
}

}  // namespace tessaromedia
