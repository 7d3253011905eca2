#include "voice_engine/main/source/VoEJitterEqStatsImpl.h"

#include "system_wrappers/interface/Trace.h"
#include "voice_engine/main/source/SharedData.h"
#include "voice_engine/main/source/VoEIds.h"

namespace tessaromedia {

VoEJitterEqStatsImpl::VoEJitterEqStatsImpl(voe::SharedData* shared) : _shared(shared) {
  Trace::Add(kLevelMemory, kModuleVoice, VoEId(static_cast<int32_t>(_shared->instance_id()), -1),
             "VoEJitterEqStatsImpl() - ctor");
}

VoEJitterEqStatsImpl::~VoEJitterEqStatsImpl() {
  Trace::Add(kLevelMemory, kModuleVoice, VoEId(static_cast<int32_t>(_shared->instance_id()), -1),
             "~VoEJitterEqStatsImpl() - dtor");
}

}  // namespace tessaromedia
