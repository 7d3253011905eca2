#include "video_engine/source/ViERenderManager.h"

#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"
#include "video_engine/source/ViEDefines.h"

namespace tessaromedia {

ViERenderManager::ViERenderManager(int engine_id)
    : engine_id_(engine_id), list_cs_(CriticalSectionWrapper::CreateCriticalSection()) {
  Trace::Add(kLevelMemory, kModuleVideo, ViEId(engine_id_), "ViERenderManager::ViERenderManager");
}

ViERenderManager::~ViERenderManager() {
  Trace::Add(kLevelMemory, kModuleVideo, ViEId(engine_id_),
             "ViERenderManager Destructor, engine_id: %d", engine_id_);
}

}  // namespace tessaromedia
