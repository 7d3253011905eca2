#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>

#include "video_engine/source/ViEManagerBase.h"

namespace tessaromedia {

class CriticalSectionWrapper;
class VideoRender;
class ViERenderer;

// The renderers of one engine by render id, and the render modules they use: one module per
// window, made with its first stream and destroyed with its last (unless a module was ever
// registered from outside). Lookups through ViERenderManagerScoped hold the manager shared;
// adding and removing a stream hold it exclusively, so no lookup sees the map change.
class ViERenderManager : private ViEManagerBase {
 public:
  explicit ViERenderManager(int32_t engine_id);
  ~ViERenderManager() override;

  int32_t RegisterVideoRenderModule(VideoRender& render_module);
  int32_t DeRegisterVideoRenderModule(VideoRender& render_module);
  // The new renderer, owned by the manager, or null.
  ViERenderer* AddRenderStream(int32_t render_id, void* window, uint32_t z_order, float left,
                               float top, float right, float bottom);
  // 0, also when no renderer has the id.
  int32_t RemoveRenderStream(int32_t render_id);
  int NumberOfRenderModulesForTest();

  ViERenderManager(const ViERenderManager&) = delete;
  ViERenderManager& operator=(const ViERenderManager&) = delete;

 private:
  friend class ViERenderManagerScoped;

  // Takes no lock: the caller holds the manager shared or exclusively.
  ViERenderer* ViERenderPtr(int32_t render_id) const;
  VideoRender* FindRenderModuleLocked(void* window) const;

  std::unique_ptr<CriticalSectionWrapper> list_cs_;
  const int32_t engine_id_;
  std::map<int32_t, std::unique_ptr<ViERenderer>> stream_to_vie_renderer_;  // list_cs_.
  std::list<VideoRender*> render_list_;  // Guarded by list_cs_.
  std::list<VideoRender*> registered_modules_;  // Guarded by list_cs_; not owned.
  bool use_external_render_module_ = false;
};

// A shared hold on the render manager for as long as the renderer it finds is used.
class ViERenderManagerScoped : private ViEManagerScopedBase {
 public:
  explicit ViERenderManagerScoped(const ViERenderManager& vie_render_manager);

  ViERenderer* Renderer(int32_t render_id) const;
};

}  // namespace tessaromedia
