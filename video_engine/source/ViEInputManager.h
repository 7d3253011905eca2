#pragma once

#include <map>
#include <memory>

#include "video_engine/source/ViEManagerBase.h"

namespace tessaromedia {

class CriticalSectionWrapper;
class ProcessThread;
class ViEFrameCallback;
class ViEFrameProviderBase;

// The frame sources of one engine (capture devices, file players) by id. Capture devices and
// file players are added by the capture and file interfaces; until then the registry is empty.
// Lookups through ViEInputManagerScoped hold the manager shared.
class ViEInputManager : private ViEManagerBase {
 public:
  explicit ViEInputManager(int engine_id);
  ~ViEInputManager() override;

  // Once, by the shared data.
  void SetModuleProcessThread(ProcessThread* module_process_thread);

  ViEInputManager(const ViEInputManager&) = delete;
  ViEInputManager& operator=(const ViEInputManager&) = delete;

 private:
  friend class ViEInputManagerScoped;

  // The provider that has `capture_observer` registered as a consumer, or null.
  ViEFrameProviderBase* ViEFrameProvider(const ViEFrameCallback* capture_observer) const;

  const int engine_id_;
  std::unique_ptr<CriticalSectionWrapper> map_cs_;
  std::map<int, ViEFrameProviderBase*> vie_frame_provider_map_;  // Guarded by map_cs_.
  ProcessThread* module_process_thread_ = nullptr;
};

// A shared hold on the input manager for the scope of a lookup.
class ViEInputManagerScoped : private ViEManagerScopedBase {
 public:
  explicit ViEInputManagerScoped(const ViEInputManager& vie_input_manager);

  ViEFrameProviderBase* FrameProvider(const ViEFrameCallback* capture_observer) const;
};

}  // namespace tessaromedia
