/*
 * Owns the renderers by render id and lists the render modules they draw through, one for each
 * window. Adding a stream finds the window's module or makes it; removing one deletes the renderer
 * and may take the module along. Two guards work together: the manager's own read/write hold
 * protects the map against lookups through ViERenderManagerScoped, and list_cs_ protects the lists
 * among the methods here. Where both are taken, the write hold comes first.
 */
#include "video_engine/source/ViERenderManager.h"

#include <algorithm>

#include "module/video_render/main/source/VideoRender.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"
#include "video_engine/source/ViEDefines.h"
#include "video_engine/source/ViERenderer.h"

namespace tessaromedia {

ViERenderManager::ViERenderManager(int32_t engine_id)
    : list_cs_(CriticalSectionWrapper::CreateCriticalSection()), engine_id_(engine_id) {
  Trace::Add(kLevelMemory, kModuleVideo, ViEId(engine_id_),
             "ViERenderManager::ViERenderManager(engine_id: %d) - Constructor", engine_id_);
}

ViERenderManager::~ViERenderManager() {
  Trace::Add(kLevelMemory, kModuleVideo, ViEId(engine_id_),
             "ViERenderManager Destructor, engine_id: %d", engine_id_);
  while (true) {
    int32_t render_id = 0;
    {
      // Covers only the reading of the next id. RemoveRenderStream takes the write hold before
      // list_cs_, so calling it with this lock held would turn the order round.
      CriticalSectionScoped lock(list_cs_.get());
      if (stream_to_vie_renderer_.empty()) break;
      render_id = stream_to_vie_renderer_.begin()->first;
    }
    RemoveRenderStream(render_id);
  }
  // Modules registered from outside belong to their registrants; those made here go now.
  for (VideoRender* module : render_list_) {
    // Modules made here can still be listed at this point, since RemoveRenderStream stops
    // destroying them once a module has been registered from outside.
    if (std::find(registered_modules_.begin(), registered_modules_.end(), module) ==
        registered_modules_.end()) {
      VideoRender::DestroyVideoRender(module);
    }
  }
}

int32_t ViERenderManager::RegisterVideoRenderModule(VideoRender& render_module) {
  CriticalSectionScoped lock(list_cs_.get());
  VideoRender* current = FindRenderModuleLocked(render_module.Window());
  if (current != nullptr) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(engine_id_),
               "A module is already registered for this window (window=%p, current module=%p, "
               "registrant module=%p.",
               render_module.Window(), static_cast<void*>(current),
               static_cast<void*>(&render_module));
    return -1;
  }
  // The first list is the one searched by window; the second remembers which modules the
  // destructor must leave alone.
  render_list_.push_back(&render_module);
  registered_modules_.push_back(&render_module);
  use_external_render_module_ = true;
  return 0;
}

// Only takes the module off the lists and never destroys it. Streams are counted before the lists
// are searched, so a module with streams is refused whether or not it is registered.
int32_t ViERenderManager::DeRegisterVideoRenderModule(VideoRender& render_module) {
  CriticalSectionScoped lock(list_cs_.get());
  const uint32_t streams = render_module.GetNumIncomingRenderStreams();
  if (streams != 0) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(engine_id_),
               "There are still %d streams in this module, cannot de-register", streams);
    return -1;
  }
  for (auto it = render_list_.begin(); it != render_list_.end(); ++it) {
    if (*it == &render_module) {
      render_list_.erase(it);
      registered_modules_.remove(&render_module);
      return 0;
    }
  }
  Trace::Add(kLevelError, kModuleVideo, ViEId(engine_id_), "Module not registered");
  return -1;
}

// The caller holds list_cs_. A null window is compared like any other value, which lets streams
// without a window share a module.
VideoRender* ViERenderManager::FindRenderModuleLocked(void* window) const {
  for (VideoRender* module : render_list_) {
    if (module == nullptr) break;
    if (module->Window() == window) return module;
  }
  return nullptr;
}

// The map keeps ownership of the returned renderer, so the pointer is good only until the stream
// is removed. Null means the id is taken or something could not be made.
ViERenderer* ViERenderManager::AddRenderStream(int32_t render_id, void* window, uint32_t z_order,
                                               float left, float top, float right,
                                               float bottom) {
  // Exclusively held, so that no lookup reads the map while it changes.
  ViEManagerWriteScoped write_lock(*this);
  CriticalSectionScoped lock(list_cs_.get());
  // Checked under the same hold that covers the insertion, so of two threads adding one id only
  // one succeeds.
  if (stream_to_vie_renderer_.count(render_id) != 0) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(engine_id_), "Render stream already exists");
    return nullptr;
  }
  VideoRender* render_module = FindRenderModuleLocked(window);
  if (render_module == nullptr) {
    render_module =
        VideoRender::CreateVideoRender(ViEModuleId(engine_id_, -1), window, false, kRenderDefault);
    if (render_module == nullptr) {
      Trace::Add(kLevelError, kModuleVideo, ViEId(engine_id_),
                 "Could not create new render module");
      return nullptr;
    }
    // Listed at once, so that the next stream for this window finds it instead of making another.
    render_list_.push_back(render_module);
  }
  std::unique_ptr<ViERenderer> renderer = ViERenderer::CreateViERenderer(
      render_id, engine_id_, *render_module, *this, z_order, left, top, right, bottom);
  if (renderer == nullptr) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(engine_id_, render_id),
               "Could not create new render stream");
    return nullptr;
  }
  ViERenderer* added = renderer.get();
  stream_to_vie_renderer_[render_id] = std::move(renderer);
  return added;
}

int32_t ViERenderManager::RemoveRenderStream(int32_t render_id) {
  ViEManagerWriteScoped write_lock(*this);
  CriticalSectionScoped lock(list_cs_.get());
  auto it = stream_to_vie_renderer_.find(render_id);
  if (it == stream_to_vie_renderer_.end()) {
    Trace::Add(kLevelWarning, kModuleVideo, ViEId(engine_id_),
               "No renderer for this stream found, channel_id");
    // Not an error, so a removal may be repeated or race with another one.
    return 0;
  }
  // Fetched before the erase, which deletes the renderer and makes the iterator invalid.
  VideoRender& render_module = it->second->RenderModule();
  stream_to_vie_renderer_.erase(it);  // deletes the renderer and its stream
  // The count is read after the erase, when the deleted renderer's stream is gone. With two
  // streams in a window the first removal finds 1 and keeps the module; the second finds 0 and
  // destroys it.
  if (!use_external_render_module_ && render_module.GetNumIncomingRenderStreams() == 0) {
    render_list_.remove(&render_module);
    VideoRender::DestroyVideoRender(&render_module);
  }
  return 0;
}

int ViERenderManager::NumberOfRenderModulesForTest() {
  CriticalSectionScoped lock(list_cs_.get());
  return static_cast<int>(render_list_.size());
}

// Takes no lock itself: the caller must hold the manager, as ViERenderManagerScoped does.
ViERenderer* ViERenderManager::ViERenderPtr(int32_t render_id) const {
  auto it = stream_to_vie_renderer_.find(render_id);
  return it == stream_to_vie_renderer_.end() ? nullptr : it->second.get();
}

ViERenderManagerScoped::ViERenderManagerScoped(const ViERenderManager& vie_render_manager)
    : ViEManagerScopedBase(vie_render_manager) {}

// The pointer may be used only while this scoped object lives; after that a removal can delete the
// renderer.
ViERenderer* ViERenderManagerScoped::Renderer(int32_t render_id) const {
  return static_cast<const ViERenderManager*>(vie_manager_)->ViERenderPtr(render_id);
}

}  // namespace tessaromedia
