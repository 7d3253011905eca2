#include "video_engine/source/ViEInputManager.h"

#include <cassert>

#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"
#include "video_engine/source/ViEDefines.h"
#include "video_engine/source/ViEFrameProviderBase.h"

namespace tessaromedia {

ViEInputManager::ViEInputManager(int engine_id)
    : engine_id_(engine_id), map_cs_(CriticalSectionWrapper::CreateCriticalSection()) {
  Trace::Add(kLevelMemory, kModuleVideo, ViEId(engine_id_), "%s", "ViEInputManager");
}

ViEInputManager::~ViEInputManager() {
  Trace::Add(kLevelMemory, kModuleVideo, ViEId(engine_id_), "%s", "~ViEInputManager");
}

void ViEInputManager::SetModuleProcessThread(ProcessThread* module_process_thread) {
  assert(module_process_thread_ == nullptr);
  module_process_thread_ = module_process_thread;
}

ViEFrameProviderBase* ViEInputManager::ViEFrameProvider(
    const ViEFrameCallback* capture_observer) const {
  CriticalSectionScoped lock(map_cs_.get());
  for (const auto& [id, provider] : vie_frame_provider_map_) {
    if (provider->IsFrameCallbackRegistered(capture_observer)) return provider;
  }
  return nullptr;
}

ViEInputManagerScoped::ViEInputManagerScoped(const ViEInputManager& vie_input_manager)
    : ViEManagerScopedBase(vie_input_manager) {}

ViEFrameProviderBase* ViEInputManagerScoped::FrameProvider(
    const ViEFrameCallback* capture_observer) const {
  return static_cast<const ViEInputManager*>(vie_manager_)->ViEFrameProvider(capture_observer);
}

}  // namespace tessaromedia
