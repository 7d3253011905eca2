/*
 * Owns the frame providers of one engine, capturers and file players, in a single map keyed by id,
 * and hands out their ids from two tables of free slots. Creating one reserves a slot, builds the
 * object and stores it, giving the slot back if the build fails; destroying one unlinks it under
 * the locks and deletes it after they are released. map_cs_ guards the map and the slots, while
 * the manager's own lock keeps objects alive for users who reach them through
 * ViEInputManagerScoped. SetModuleProcessThread has to be called before a capture device is
 * created.
 */
#include "video_engine/source/ViEInputManager.h"

#include <cassert>
#include <cstring>

#include "module/interface/CaptureCapability.h"
#include "module/interface/VideoCaptureCapability.h"
#include "module/video_capture/main/source/VideoCaptureFactory.h"
#include "system_wrappers/interface/CriticalSectionScoped.h"
#include "system_wrappers/interface/CriticalSectionWrapper.h"
#include "system_wrappers/interface/Trace.h"
#include "video_engine/source/ViECapturer.h"
#include "video_engine/source/ViEDefines.h"
#include "video_engine/source/ViEErrors.h"
#include "video_engine/source/ViEFilePlayer.h"
#include "video_engine/source/ViEFrameProviderBase.h"

namespace tessaromedia {

namespace {
// Size of the buffer a device's unique id is read into, and also the largest id length
// CreateCaptureDevice accepts: with a device present, 1024 passes and 1025 returns -1.
constexpr uint32_t kMaxUniqueIdLength = 1024;
constexpr uint32_t kDeviceNameLength = 256;
}  // namespace

// In both slot tables true means free, so a new manager starts with no id in use.
ViEInputManager::ViEInputManager(int engine_id)
    : engine_id_(engine_id),
      map_cs_(CriticalSectionWrapper::CreateCriticalSection()),
      capture_device_info_(VideoCaptureFactory::CreateDeviceInfo(ViEModuleId(engine_id, -1))) {
  Trace::Add(kLevelMemory, kModuleVideo, ViEId(engine_id_), "%s", "ViEInputManager");
  free_capture_device_id_.fill(true);
  free_file_id_.fill(true);
}

// Runs without a lock, so nobody else may still be using the manager.
ViEInputManager::~ViEInputManager() {
  Trace::Add(kLevelMemory, kModuleVideo, ViEId(engine_id_), "%s", "~ViEInputManager");
  while (!vie_frame_provider_map_.empty()) {
    // The provider is taken out of the map before it is destroyed, so its teardown never runs
    // while the map still holds an entry for it.
    std::unique_ptr<ViEFrameProviderBase> provider =
        std::move(vie_frame_provider_map_.begin()->second);
    vie_frame_provider_map_.erase(vie_frame_provider_map_.begin());
    provider.reset();
  }
}

// May be called once only; a second call trips the assert in builds that have asserts on. The
// create methods for capture devices dereference this pointer without a check.
void ViEInputManager::SetModuleProcessThread(ProcessThread* module_process_thread) {
  assert(module_process_thread_ == nullptr);
  module_process_thread_ = module_process_thread;
}

// This and the following device queries go straight to capture_device_info_ and leave map_cs_
// alone, as they touch neither the provider map nor the slots.
int ViEInputManager::NumberOfCaptureDevices() {
  Trace::Add(kLevelDebug, kModuleVideo, ViEId(engine_id_), "%s", "NumberOfCaptureDevices");
  return static_cast<int>(capture_device_info_->NumberOfDevices());
}

int ViEInputManager::GetDeviceName(uint32_t device_number, char* device_nameUTF8,
                                   uint32_t device_name_length, char* device_unique_idUTF8,
                                   uint32_t device_unique_idUTF8Length) {
  Trace::Add(kLevelInfo, kModuleVideo, ViEId(engine_id_), "%s(device_number: %d)",
             "GetDeviceName", device_number);
  return capture_device_info_->GetDeviceName(device_number, device_nameUTF8, device_name_length,
                                             device_unique_idUTF8, device_unique_idUTF8Length,
                                             nullptr, 0);
}

int ViEInputManager::NumberOfCaptureCapabilities(const char* device_unique_idUTF8) {
  Trace::Add(kLevelInfo, kModuleVideo, ViEId(engine_id_), "%s", "NumberOfCaptureCapabilities");
  return capture_device_info_->NumberOfCapabilities(device_unique_idUTF8);
}

// Translates the capture module's capability into the engine's own type, field by field. On
// failure the module's code is passed on and `capability` keeps its old contents.
int ViEInputManager::GetCaptureCapability(const char* device_unique_idUTF8,
                                          uint32_t device_capability_number,
                                          CaptureCapability& capability) {
  Trace::Add(kLevelInfo, kModuleVideo, ViEId(engine_id_),
             "%s(device_unique_idUTF8: %s, device_capability_number: %d)", "GetCaptureCapability",
             device_unique_idUTF8 ? device_unique_idUTF8 : "", device_capability_number);
  VideoCaptureCapability module_capability;
  const int result = capture_device_info_->GetCapability(
      device_unique_idUTF8, device_capability_number, module_capability);
  if (result != 0) return result;
  capability.width = static_cast<uint32_t>(module_capability.width);
  capability.height = static_cast<uint32_t>(module_capability.height);
  capability.maxFPS = static_cast<uint32_t>(module_capability.maxFPS);
  capability.rawType = module_capability.rawType;
  capability.codecType = module_capability.codecType;
  capability.expectedCaptureDelay = static_cast<uint32_t>(module_capability.expectedCaptureDelay);
  capability.interlaced = module_capability.interlaced;
  return 0;
}

// Turns the rotation enum into degrees. `orientation` is written even when the query fails: if the
// module left `rotation` alone, it becomes 0, so callers must look at the result first.
int ViEInputManager::GetOrientation(const char* device_unique_idUTF8, int& orientation) {
  Trace::Add(kLevelInfo, kModuleVideo, ViEId(engine_id_), "%s(device_unique_idUTF8: %s,)",
             "GetOrientation", device_unique_idUTF8 ? device_unique_idUTF8 : "");
  VideoCaptureRotation rotation = kCameraRotate0;
  const int result = capture_device_info_->GetOrientation(device_unique_idUTF8, rotation);
  switch (rotation) {
    case kCameraRotate0:
      orientation = 0;
      break;
    case kCameraRotate90:
      orientation = 90;
      break;
    case kCameraRotate180:
      orientation = 180;
      break;
    case kCameraRotate270:
      orientation = 270;
      break;
  }
  return result;
}

int ViEInputManager::DisplayCaptureSettingsDialogBox(const char* device_unique_idUTF8,
                                                     const char* dialog_titleUTF8,
                                                     void* parent_window, uint32_t positionX,
                                                     uint32_t positionY) {
  return capture_device_info_->DisplayCaptureSettingsDialogBox(
      device_unique_idUTF8, dialog_titleUTF8, parent_window, positionX, positionY);
}

// The caller must hold map_cs_, otherwise two threads could pick the same slot. The lowest free
// slot wins: with slots 0 and 1 taken, the id is kViECaptureIdBase + 2. The slot counts as taken
// from here on, before a capturer exists, so a create that fails later has to give it back. When
// nothing is free, `free_capture_id` is left unchanged.
bool ViEInputManager::GetFreeCaptureIdLocked(int& free_capture_id) {
  Trace::Add(kLevelInfo, kModuleVideo, ViEId(engine_id_), "%s", "GetFreeCaptureId");
  for (int slot = 0; slot < kViEMaxCaptureDevices; ++slot) {
    if (free_capture_device_id_[slot]) {
      free_capture_device_id_[slot] = false;
      free_capture_id = kViECaptureIdBase + slot;
      Trace::Add(kLevelInfo, kModuleVideo, ViEId(engine_id_), "%s: new id: %d",
                 "GetFreeCaptureId", free_capture_id);
      return true;
    }
  }
  return false;
}

// Adds the error trace to GetFreeCaptureIdLocked, with `function` naming the create method that
// ran out of slots. Needs map_cs_ held as well.
bool ViEInputManager::TakeCaptureIdLocked(const char* function, int& capture_id) {
  if (GetFreeCaptureIdLocked(capture_id)) return true;
  Trace::Add(kLevelError, kModuleVideo, ViEId(engine_id_),
             "%s: Maximum supported number of capture devices already in use", function);
  return false;
}

// Enters map_cs_ itself, although AddCapturerLocked and DestroyCaptureDevice call it with the lock
// already held. The critical section therefore has to let the same thread in again; a plain mutex
// would deadlock here.
void ViEInputManager::ReturnCaptureId(int capture_id) {
  Trace::Add(kLevelInfo, kModuleVideo, ViEId(engine_id_), "%s(%d)", "ReturnCaptureId",
             capture_id);
  CriticalSectionScoped lock(map_cs_.get());
  // Ids outside the table are ignored, which also keeps the index below within 0 to
  // kViEMaxCaptureDevices - 1.
  if (capture_id >= kViECaptureIdBase && capture_id < kViECaptureIdBase + kViEMaxCaptureDevices) {
    free_capture_device_id_[capture_id - kViECaptureIdBase] = true;
  }
}

// Shared last step of the three create methods, called with map_cs_ held and `capture_id` already
// reserved. It takes over the capturer; a null one means the build failed, and the id is then
// freed for the next caller. `failure_text` is a printf format that must contain exactly two %s,
// for the method name and `name`; callers without a device name pass "" for the second.
int ViEInputManager::AddCapturerLocked(std::unique_ptr<ViECapturer> capturer, int capture_id,
                                       const char* failure_text, const char* name) {
  if (capturer == nullptr) {
    ReturnCaptureId(capture_id);
    Trace::Add(kLevelError, kModuleVideo, ViEId(engine_id_), failure_text,
               "CreateCaptureDevice", name);
    return kViECaptureDeviceUnknownError;
  }
  vie_frame_provider_map_[capture_id] = std::move(capturer);
  return 0;
}

// Opens a device of the system by its unique id in three stages: refuse one that is already open,
// make sure the device is present, then reserve an id and build the capturer. map_cs_ is held
// throughout, so two threads cannot both find the same device unused and open it. `capture_id` is
// written only on success.
int ViEInputManager::CreateCaptureDevice(const char* device_unique_idUTF8,
                                         uint32_t device_unique_idUTF8Length, int& capture_id) {
  const int32_t id = ViEId(engine_id_);
  Trace::Add(kLevelInfo, kModuleVideo, id, "%s(device_unique_id: %s)", "CreateCaptureDevice",
             device_unique_idUTF8);
  CriticalSectionScoped lock(map_cs_.get());
  for (const auto& [provider_id, provider] : vie_frame_provider_map_) {
    // File players live in the same map, so the id has to be tested before the cast to
    // ViECapturer.
    if (!IsCaptureId(provider_id)) continue;
    const char* device_name = static_cast<ViECapturer*>(provider.get())->CurrentDeviceName();
    // A capturer that reports no device name cannot be the requested device and is skipped.
    if (device_name == nullptr) continue;
    if (strncmp(device_name, device_unique_idUTF8, strlen(device_name)) == 0) {
      return kViECaptureDeviceAlreadyAllocated;
    }
  }
  bool found = false;
  const uint32_t devices = capture_device_info_->NumberOfDevices();
  for (uint32_t index = 0; index < devices; ++index) {
    if (device_unique_idUTF8Length > kMaxUniqueIdLength) return -1;
    // Both buffers are cleared on each pass because the result of GetDeviceName is not checked: if
    // it writes nothing, the id is an empty string and not the one left over from the previous
    // device.
    char found_name[kDeviceNameLength] = {};
    char found_unique_id[kMaxUniqueIdLength] = {};
    capture_device_info_->GetDeviceName(index, found_name, kDeviceNameLength, found_unique_id,
                                        kMaxUniqueIdLength, nullptr, 0);
    if (strncmp(device_unique_idUTF8, found_unique_id, strlen(device_unique_idUTF8)) == 0) {
      Trace::Add(kLevelDebug, kModuleVideo, id,
                 "%s:%d Capture device was found by unique ID: %s. Returning",
                 "CreateCaptureDevice", __LINE__, device_unique_idUTF8);
      found = true;
      break;
    }
  }
  if (!found) {
    Trace::Add(kLevelDebug, kModuleVideo, id,
               "%s:%d Capture device NOT found by unique ID: %s. Returning",
               "CreateCaptureDevice", __LINE__, device_unique_idUTF8);
    return kViECaptureDeviceDoesNotExist;
  }
  // A local id keeps the caller's `capture_id` untouched until the capturer is in the map.
  int new_capture_id = 0;
  if (!TakeCaptureIdLocked("CreateCaptureDevice", new_capture_id)) {
    return kViECaptureDeviceMaxNoDevicesAllocated;
  }
  const int result = AddCapturerLocked(
      ViECapturer::Create(new_capture_id, engine_id_, device_unique_idUTF8,
                          device_unique_idUTF8Length, *module_process_thread_),
      new_capture_id, "%s: Could not create capture module for %s", device_unique_idUTF8);
  if (result != 0) return result;
  capture_id = new_capture_id;
  Trace::Add(kLevelInfo, kModuleVideo, id, "%s(device_unique_id: %s, capture_id: %d)",
             "CreateCaptureDevice", device_unique_idUTF8, capture_id);
  return 0;
}

// Wraps a capture module the caller already has, so there is no search for a device and no test
// for one already in use. Reserving, storing and undoing work as in the overload above.
int ViEInputManager::CreateCaptureDevice(VideoCaptureModule& capture_module, int& capture_id) {
  const int32_t id = ViEId(engine_id_);
  Trace::Add(kLevelInfo, kModuleVideo, id, "%s", "CreateCaptureDevice");
  CriticalSectionScoped lock(map_cs_.get());
  int new_capture_id = 0;
  if (!TakeCaptureIdLocked("CreateCaptureDevice", new_capture_id)) {
    return kViECaptureDeviceMaxNoDevicesAllocated;
  }
  const int result = AddCapturerLocked(
      ViECapturer::Create(new_capture_id, engine_id_, capture_module, *module_process_thread_),
      new_capture_id, "%s: Could attach capture module.%s", "");
  if (result != 0) return result;
  capture_id = new_capture_id;
  Trace::Add(kLevelInfo, kModuleVideo, id, "%s, capture_id: %d", "CreateCaptureDevice",
             capture_id);
  return 0;
}

// Creates a capturer that the application feeds itself: it is built with a null device id of
// length 0, and the object is handed back through its ViEExternalCapture interface. The map stays
// the owner, so the pointer in `external_capture` is valid only until the device is destroyed, and
// the caller must not delete it.
int ViEInputManager::CreateExternalCaptureDevice(ViEExternalCapture*& external_capture,
                                                 int& capture_id) {
  const int32_t id = ViEId(engine_id_);
  Trace::Add(kLevelInfo, kModuleVideo, id, "%s", "CreateExternalCaptureDevice");
  CriticalSectionScoped lock(map_cs_.get());
  int new_capture_id = 0;
  if (!TakeCaptureIdLocked("CreateExternalCaptureDevice", new_capture_id)) {
    return kViECaptureDeviceMaxNoDevicesAllocated;
  }
  std::unique_ptr<ViECapturer> capturer =
      ViECapturer::Create(new_capture_id, engine_id_, nullptr, 0, *module_process_thread_);
  // Keeps the raw address, since `capturer` is empty after the move. If the build failed this is
  // null, but then AddCapturerLocked returns an error and the pointer is never handed out.
  ViECapturer* made = capturer.get();
  const int result = AddCapturerLocked(std::move(capturer), new_capture_id,
                                       "%s: Could not create capture module for external "
                                       "capture.%s",
                                       "");
  if (result != 0) return result;
  capture_id = new_capture_id;
  external_capture = made;
  Trace::Add(kLevelInfo, kModuleVideo, id, "%s, capture_id: %d)", "CreateExternalCaptureDevice",
             capture_id);
  return 0;
}

// Works in two phases: unlink the capturer and free its id under both locks, then delete it with
// neither held. An unknown id returns -1 and changes nothing.
int ViEInputManager::DestroyCaptureDevice(int capture_id) {
  const int32_t id = ViEId(engine_id_);
  Trace::Add(kLevelInfo, kModuleVideo, id, "%s(capture_id: %d)", "DestroyCaptureDevice",
             capture_id);
  // Declared outside the block so that the object outlives both locks.
  std::unique_ptr<ViEFrameProviderBase> capturer;
  {
    // The manager's lock comes first and map_cs_ second. A user of ViEInputManagerScoped follows
    // the same order, holding the manager and then entering map_cs_ for the lookup; swapping the
    // two here could deadlock against it.
    ViEManagerWriteScoped write_lock(*this);
    CriticalSectionScoped lock(map_cs_.get());
    if (CapturerById(capture_id) == nullptr) {
      Trace::Add(kLevelError, kModuleVideo, id, "%s(capture_id: %d) - No such capture device id",
                 "DestroyCaptureDevice", capture_id);
      return -1;
    }
    auto it = vie_frame_provider_map_.find(capture_id);
    const int consumers = it->second->NumberOfRegisteredFrameCallbacks();
    // Consumers still attached do not stop the destruction, they only cause a warning.
    if (consumers > 0) {
      Trace::Add(kLevelWarning, kModuleVideo, id,
                 "%s(capture_id: %d) - %u registered callbacks when destroying capture device",
                 "DestroyCaptureDevice", capture_id, consumers);
    }
    capturer = std::move(it->second);
    vie_frame_provider_map_.erase(it);
    // Freed in the same locked step as the map entry, so a create cannot be given an id whose
    // entry is still in the map.
    ReturnCaptureId(capture_id);
  }
  // Outside both locks: the capturer's thread may be delivering to a consumer that takes them.
  capturer.reset();
  return 0;
}

// Finds the provider that feeds a given observer by asking each one in turn; the first match is
// returned, or null if there is none. map_cs_ is released on return and does not protect the
// result: the caller has to hold the manager for as long as it uses the pointer.
ViEFrameProviderBase* ViEInputManager::ViEFrameProvider(
    const ViEFrameCallback* capture_observer) const {
  CriticalSectionScoped lock(map_cs_.get());
  for (const auto& [id, provider] : vie_frame_provider_map_) {
    if (provider->IsFrameCallbackRegistered(capture_observer)) return provider.get();
  }
  return nullptr;
}

// Common lookup for both kinds of provider, also used by CapturerById and FilePlayerById. An id
// that is not in the map gives null and does not create an entry.
ViEFrameProviderBase* ViEInputManager::ViEFrameProvider(int provider_id) const {
  CriticalSectionScoped lock(map_cs_.get());
  auto it = vie_frame_provider_map_.find(provider_id);
  return it == vie_frame_provider_map_.end() ? nullptr : it->second.get();
}

// The static_cast makes no check at run time and the map mixes two types, so the type is decided
// by the id alone. Capturers must therefore be stored only under capture ids.
ViECapturer* ViEInputManager::CapturerById(int capture_id) const {
  if (capture_id < kViECaptureIdBase || capture_id > kViECaptureIdBase + kViEMaxCaptureDevices) {
    return nullptr;
  }
  return static_cast<ViECapturer*>(ViEFrameProvider(capture_id));
}

// Counterpart of CapturerById for file ids, with the same dependence on the id for the cast.
ViEFilePlayer* ViEInputManager::FilePlayerById(int file_id) const {
  if (file_id < kViEFileIdBase || file_id > kViEFileIdMax) return nullptr;
  return static_cast<ViEFilePlayer*>(ViEFrameProvider(file_id));
}

// Same scheme as for capture ids, lowest free slot first, but it takes map_cs_ itself.
// CreateFilePlayer already holds the lock when it calls this, so here too the critical section is
// entered twice by one thread.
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

// An id outside kViEFileIdBase to kViEFileIdBase + kViEMaxFilePlayers - 1 is ignored, so the table
// is never indexed out of bounds.
void ViEInputManager::ReturnFileId(int file_id) {
  CriticalSectionScoped lock(map_cs_.get());
  if (file_id < kViEFileIdBase || file_id >= kViEFileIdBase + kViEMaxFilePlayers) return;
  free_file_id_[static_cast<size_t>(file_id - kViEFileIdBase)] = true;
}

// Reserves an id, opens the file and stores the player, all under map_cs_, so lookups by other
// threads wait while the file is being opened. `file_id` is written only on success.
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
    // The slot was reserved before the file was opened, so without this every file that fails to
    // open would use up one id for good.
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

// Follows DestroyCaptureDevice: the manager's lock, then map_cs_, unlink, and delete only after
// both are released. Callbacks that are still registered are only warned about.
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
    // operator[] would insert an empty entry for an unknown id; the check above rules that out.
    // After the move the entry holds null until the erase below, which no lookup can see because
    // map_cs_ stays held.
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

// Holds the manager for the life of this object. Pointers obtained through its methods should not
// be used after it goes out of scope, because a destroy call may then remove the object.
ViEInputManagerScoped::ViEInputManagerScoped(const ViEInputManager& vie_input_manager)
    : ViEManagerScopedBase(vie_input_manager) {}

ViECapturer* ViEInputManagerScoped::Capturer(int capture_id) const {
  return manager().CapturerById(capture_id);
}

// The result may be a capturer or a file player; callers that need the concrete type use Capturer
// or FilePlayer with an id.
ViEFrameProviderBase* ViEInputManagerScoped::FrameProvider(
    const ViEFrameCallback* capture_observer) const {
  return manager().ViEFrameProvider(capture_observer);
}

ViEFrameProviderBase* ViEInputManagerScoped::FrameProvider(int provider_id) const {
  return manager().ViEFrameProvider(provider_id);
}

ViEFilePlayer* ViEInputManagerScoped::FilePlayer(int file_id) const {
  return manager().FilePlayerById(file_id);
}

}  // namespace tessaromedia
