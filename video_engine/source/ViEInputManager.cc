#include "video_engine/source/ViEInputManager.h"

#include <cassert>

#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"
#include "video_engine/source/ViEDefines.h"
#include "video_engine/source/ViEErrors.h"
#include "video_engine/source/ViEFilePlayer.h"
#include "video_engine/source/ViEFrameProviderBase.h"

namespace tessaromedia {

ViEInputManager::ViEInputManager(int engine_id)
    : engine_id_(engine_id), map_cs_(CriticalSectionWrapper::CreateCriticalSection()) {
  Trace::Add(kLevelMemory, kModuleVideo, ViEId(engine_id_), "%s", "ViEInputManager");
  free_file_id_.fill(true);
}

ViEInputManager::~ViEInputManager() {
  Trace::Add(kLevelMemory, kModuleVideo, ViEId(engine_id_), "%s", "~ViEInputManager");
  while (!vie_frame_provider_map_.empty()) {
    std::unique_ptr<ViEFrameProviderBase> provider =
        std::move(vie_frame_provider_map_.begin()->second);
    vie_frame_provider_map_.erase(vie_frame_provider_map_.begin());
    provider.reset();
  }
}

void ViEInputManager::SetModuleProcessThread(ProcessThread* module_process_thread) {
  assert(module_process_thread_ == nullptr);
  module_process_thread_ = module_process_thread;
}

ViEFrameProviderBase* ViEInputManager::ViEFrameProvider(
    const ViEFrameCallback* capture_observer) const {
  CriticalSectionScoped lock(map_cs_.get());
  for (const auto& [id, provider] : vie_frame_provider_map_) {
    if (provider->IsFrameCallbackRegistered(capture_observer)) return provider.get();
  }
  return nullptr;
}

ViEFrameProviderBase* ViEInputManager::ViEFrameProvider(int provider_id) const {
  CriticalSectionScoped lock(map_cs_.get());
  auto it = vie_frame_provider_map_.find(provider_id);
  return it == vie_frame_provider_map_.end() ? nullptr : it->second.get();
}

ViEFilePlayer* ViEInputManager::FilePlayerById(int file_id) const {
  if (file_id < kViEFileIdBase || file_id > kViEFileIdMax) return nullptr;
  return static_cast<ViEFilePlayer*>(ViEFrameProvider(file_id));
}

bool ViEInputManager::GetFreeFileId(int& free_file_id) {
  CriticalSectionScoped lock(map_cs_.get());
  for (size_t slot = 0; slot < free_file_id_.size(); ++slot) {
    if (!free_file_id_[slot]) continue;
    free_file_id_[slot] = false;
    free_file_id = kViEFileIdBase + static_cast<int>(slot);
    return true;
  }
  return false;
}

void ViEInputManager::ReturnFileId(int file_id) {
  CriticalSectionScoped lock(map_cs_.get());
  if (file_id < kViEFileIdBase || file_id >= kViEFileIdBase + kViEMaxFilePlayers) return;
  free_file_id_[static_cast<size_t>(file_id - kViEFileIdBase)] = true;
}

int ViEInputManager::CreateFilePlayer(const char* file_nameUTF8, bool loop,
                                      MediaFileFormat file_format, VoiceEngine* voe_ptr,
                                      int& file_id) {
  Trace::Add(kLevelInfo, kModuleVideo, ViEId(engine_id_), "%s(device_unique_id: %s)",
             "CreateFilePlayer", file_nameUTF8 != nullptr ? file_nameUTF8 : "");
  CriticalSectionScoped lock(map_cs_.get());
  int new_file_id = 0;
  if (!GetFreeFileId(new_file_id)) {
    Trace::Add(kLevelError, kModuleVideo, ViEId(engine_id_),
               "%s: Maximum supported number of file players already in use", "CreateFilePlayer");
    return kViEFileMaxNoOfFilesOpened;
  }
  std::unique_ptr<ViEFilePlayer> player =
      ViEFilePlayer::Create(new_file_id, engine_id_, file_nameUTF8, loop, file_format, voe_ptr);
  if (player == nullptr) {
    ReturnFileId(new_file_id);
    Trace::Add(kLevelError, kModuleVideo, ViEId(engine_id_),
               "%s: Could not open file %s for playback", "CreateFilePlayer",
               file_nameUTF8 != nullptr ? file_nameUTF8 : "");
    return kViEFileUnknownError;
  }
  vie_frame_provider_map_[new_file_id] = std::move(player);
  file_id = new_file_id;
  Trace::Add(kLevelInfo, kModuleVideo, ViEId(engine_id_), "%s(filename: %s, file_id: %d)",
             "CreateFilePlayer", file_nameUTF8, new_file_id);
  return 0;
}

int ViEInputManager::DestroyFilePlayer(int file_id) {
  Trace::Add(kLevelInfo, kModuleVideo, ViEId(engine_id_), "%s(file_id: %d)", "DestroyFilePlayer",
             file_id);
  std::unique_ptr<ViEFrameProviderBase> player;
  {
    ViEManagerWriteScoped write_lock(*this);
    CriticalSectionScoped lock(map_cs_.get());
    if (FilePlayerById(file_id) == nullptr) {
      Trace::Add(kLevelError, kModuleVideo, ViEId(engine_id_),
                 "%s(file_id: %d) - No such file player", "DestroyFilePlayer", file_id);
      return -1;
    }
    player = std::move(vie_frame_provider_map_[file_id]);
    const int callbacks = player->NumberOfRegisteredFrameCallbacks();
    if (callbacks > 0) {
      Trace::Add(kLevelWarning, kModuleVideo, ViEId(engine_id_),
                 "%s(file_id: %d) - %u registered callbacks when destroying file player",
                 "DestroyFilePlayer", file_id, static_cast<unsigned>(callbacks));
    }
    vie_frame_provider_map_.erase(file_id);
    ReturnFileId(file_id);
  }
  // Stopped outside the locks: its thread may be delivering into a consumer that looks it up.
  player.reset();
  return 0;
}

ViEInputManagerScoped::ViEInputManagerScoped(const ViEInputManager& vie_input_manager)
    : ViEManagerScopedBase(vie_input_manager) {}

ViEFrameProviderBase* ViEInputManagerScoped::FrameProvider(
    const ViEFrameCallback* capture_observer) const {
  return static_cast<const ViEInputManager*>(vie_manager_)->ViEFrameProvider(capture_observer);
}

ViEFrameProviderBase* ViEInputManagerScoped::FrameProvider(int provider_id) const {
  return static_cast<const ViEInputManager*>(vie_manager_)->ViEFrameProvider(provider_id);
}

ViEFilePlayer* ViEInputManagerScoped::FilePlayer(int file_id) const {
  return static_cast<const ViEInputManager*>(vie_manager_)->FilePlayerById(file_id);
}

}  // namespace tessaromedia
