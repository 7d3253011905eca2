#include "voice_engine/main/source/VoEAudioProcessingImpl.h"

#include "system_wrappers/interface/Trace.h"
#include "voice_engine/main/source/SharedData.h"
#include "voice_engine/main/source/VoEIds.h"

namespace tessaromedia {

VoEAudioProcessingImpl::VoEAudioProcessingImpl(voe::SharedData* shared) : _shared(shared) {
  Trace::Add(kLevelMemory, kModuleVoice, VoEId(static_cast<int32_t>(_shared->instance_id()), -1),
             "VoEAudioProcessingImpl() - ctor");
}

VoEAudioProcessingImpl::~VoEAudioProcessingImpl() {
  Trace::Add(kLevelMemory, kModuleVoice, VoEId(static_cast<int32_t>(_shared->instance_id()), -1),
             "~VoEAudioProcessingImpl() - dtor");
}

}  // namespace tessaromedia
