#pragma once

#include <array>
#include <map>
#include <memory>

#include "module/media_file/source/MediaFileFormat.h"
#include "video_engine/source/ViEManagerBase.h"

namespace tessaromedia {

class CriticalSectionWrapper;
class ProcessThread;
class ViEFilePlayer;
class ViEFrameCallback;
class ViEFrameProviderBase;
class VoiceEngine;

// The frame sources of one engine (capture devices, file players) by id; it owns them. File
// players get the ids 8192 to 8194, lowest free first. Lookups through ViEInputManagerScoped hold
// the manager shared; a source is destroyed under the exclusive hold and deleted after it, outside
// both locks, so that its threads never stop under the registry's locks.
class ViEInputManager : private ViEManagerBase {
 public:
  static constexpr int kViEFileIdBase = 8192;
  static constexpr int kViEMaxFilePlayers = 3;
  // The file ids a lookup accepts.
  static constexpr int kViEFileIdMax = 8207;

  explicit ViEInputManager(int engine_id);
  ~ViEInputManager() override;

  // Once, by the shared data.
  void SetModuleProcessThread(ProcessThread* module_process_thread);

  // A started file player under a new id: 0, 12405 when three play already, 12419 when the file
  // cannot be played.
  int CreateFilePlayer(const char* file_nameUTF8, bool loop, MediaFileFormat file_format,
                       VoiceEngine* voe_ptr, int& file_id);
  // Stops and deletes the player; 0, or -1 when there is none. Waits for every scoped hold.
  int DestroyFilePlayer(int file_id);

  ViEInputManager(const ViEInputManager&) = delete;
  ViEInputManager& operator=(const ViEInputManager&) = delete;

 private:
  friend class ViEInputManagerScoped;

  // The provider that has `capture_observer` registered as a consumer, or null.
  ViEFrameProviderBase* ViEFrameProvider(const ViEFrameCallback* capture_observer) const;
  ViEFrameProviderBase* ViEFrameProvider(int provider_id) const;
  ViEFilePlayer* FilePlayerById(int file_id) const;
  bool GetFreeFileId(int& free_file_id);
  void ReturnFileId(int file_id);

  const int engine_id_;
  std::unique_ptr<CriticalSectionWrapper> map_cs_;
  // Owned sources by id.
  std::map<int, std::unique_ptr<ViEFrameProviderBase>> vie_frame_provider_map_;  // map_cs_.
  std::array<bool, kViEMaxFilePlayers> free_file_id_;  // Guarded by map_cs_.
  ProcessThread* module_process_thread_ = nullptr;
};

// A shared hold on the input manager for the scope of a lookup.
class ViEInputManagerScoped : private ViEManagerScopedBase {
 public:
  explicit ViEInputManagerScoped(const ViEInputManager& vie_input_manager);

  ViEFrameProviderBase* FrameProvider(const ViEFrameCallback* capture_observer) const;
  ViEFrameProviderBase* FrameProvider(int provider_id) const;
  ViEFilePlayer* FilePlayer(int file_id) const;
};

}  // namespace tessaromedia
