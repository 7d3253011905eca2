#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>

#include "module/media_file/source/MediaFileFormat.h"
#include "module/video_capture/main/source/VideoCaptureModule.h"
#include "video_engine/source/ViEManagerBase.h"

namespace tessaromedia {

class CriticalSectionWrapper;
class ProcessThread;
class ViECapturer;
class ViEExternalCapture;
class ViEFilePlayer;
class ViEFrameCallback;
class ViEFrameProviderBase;
class VoiceEngine;
struct CaptureCapability;

// The frame sources of one engine that are not channels, by id: capture devices (ids 4097 to
// 4106, lowest free first) and file players (8192 to 8194, lowest free first), with the camera
// list; it owns them. Lookups through ViEInputManagerScoped hold the manager shared; a source is
// destroyed under the exclusive hold and deleted after it, outside every lock, so that its threads
// never stop under the registry's locks.
class ViEInputManager : private ViEManagerBase {
 public:
  static constexpr int kViECaptureIdBase = 4097;
  static constexpr int kViEMaxCaptureDevices = 10;
  static constexpr int kViECaptureIdMax = 4351;  // the top of what counts as a capture device
  static constexpr int kViEFileIdBase = 8192;
  static constexpr int kViEMaxFilePlayers = 3;
  // The file ids a lookup accepts.
  static constexpr int kViEFileIdMax = 8207;

  explicit ViEInputManager(int engine_id);
  ~ViEInputManager() override;

  // Once, by the shared data.
  void SetModuleProcessThread(ProcessThread* module_process_thread);

  int NumberOfCaptureDevices();
  int GetDeviceName(uint32_t device_number, char* device_nameUTF8, uint32_t device_name_length,
                    char* device_unique_idUTF8, uint32_t device_unique_idUTF8Length);
  int NumberOfCaptureCapabilities(const char* device_unique_idUTF8);
  int GetCaptureCapability(const char* device_unique_idUTF8, uint32_t device_capability_number,
                           CaptureCapability& capability);
  int GetOrientation(const char* device_unique_idUTF8, int& orientation);
  int DisplayCaptureSettingsDialogBox(const char* device_unique_idUTF8,
                                      const char* dialog_titleUTF8, void* parent_window,
                                      uint32_t positionX, uint32_t positionY);

  // 0, or the capture interface's code (12301, 12306, 12307, 12310) or -1.
  int CreateCaptureDevice(const char* device_unique_idUTF8, uint32_t device_unique_idUTF8Length,
                          int& capture_id);
  int CreateCaptureDevice(VideoCaptureModule& capture_module, int& capture_id);
  int CreateExternalCaptureDevice(ViEExternalCapture*& external_capture, int& capture_id);
  int DestroyCaptureDevice(int capture_id);

  static bool IsCaptureId(int id) { return id >= kViECaptureIdBase && id <= kViECaptureIdMax; }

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

  // Each takes the map lock.
  ViEFrameProviderBase* ViEFrameProvider(const ViEFrameCallback* capture_observer) const;
  ViEFrameProviderBase* ViEFrameProvider(int provider_id) const;
  ViECapturer* CapturerById(int capture_id) const;
  // The callers hold the map lock.
  bool GetFreeCaptureIdLocked(int& free_capture_id);
  // GetFreeCaptureIdLocked, tracing the refusal of `function` when all ids are taken.
  bool TakeCaptureIdLocked(const char* function, int& capture_id);
  void ReturnCaptureId(int capture_id);
  // Inserts a made capturer under its id, or gives the id back; 0 or 12310.
  int AddCapturerLocked(std::unique_ptr<ViECapturer> capturer, int capture_id,
                        const char* failure_text, const char* name);
  ViEFilePlayer* FilePlayerById(int file_id) const;
  bool GetFreeFileId(int& free_file_id);
  void ReturnFileId(int file_id);

  const int engine_id_;
  std::unique_ptr<CriticalSectionWrapper> map_cs_;
  // Owned sources by id.
  std::map<int, std::unique_ptr<ViEFrameProviderBase>> vie_frame_provider_map_;  // map_cs_.
  std::unique_ptr<VideoCaptureModule::DeviceInfo> capture_device_info_;
  std::array<bool, kViEMaxCaptureDevices> free_capture_device_id_;  // Guarded by map_cs_.
  std::array<bool, kViEMaxFilePlayers> free_file_id_;  // Guarded by map_cs_.
  ProcessThread* module_process_thread_ = nullptr;
};

// A shared hold on the input manager for as long as the sources it finds are used.
class ViEInputManagerScoped : private ViEManagerScopedBase {
 public:
  explicit ViEInputManagerScoped(const ViEInputManager& vie_input_manager);

  ViECapturer* Capturer(int capture_id) const;
  ViEFrameProviderBase* FrameProvider(const ViEFrameCallback* capture_observer) const;
  ViEFrameProviderBase* FrameProvider(int provider_id) const;
  ViEFilePlayer* FilePlayer(int file_id) const;

 private:
  const ViEInputManager& manager() const {
    return *static_cast<const ViEInputManager*>(vie_manager_);
  }
};

}  // namespace tessaromedia
