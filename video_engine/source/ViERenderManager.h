#pragma once

#include <map>
#include <memory>

#include "video_engine/source/ViEManagerBase.h"

namespace tessaromedia {

class CriticalSectionWrapper;
class ViERenderer;

// The render streams of one engine by render id. Streams are added by the render interface;
// until then the registry is empty. Lookups hold the manager shared.
class ViERenderManager : private ViEManagerBase {
 public:
  explicit ViERenderManager(int engine_id);
  ~ViERenderManager() override;

  ViERenderManager(const ViERenderManager&) = delete;
  ViERenderManager& operator=(const ViERenderManager&) = delete;

 private:
  const int engine_id_;
  std::unique_ptr<CriticalSectionWrapper> list_cs_;
  std::map<int, ViERenderer*> stream_to_vie_renderer_;  // Guarded by list_cs_.
};

}  // namespace tessaromedia
