/*
 * Keeps one process-wide record of audio session settings behind a single mutex and answers the
 * C-style session calls from it, without touching any hardware. The activation and property calls
 * take the lock, ask the fault table whether a failure was injected, check that the session is
 * initialised, and only then read or write a field. The helpers in platform::media work on the
 * same record, so a rate stored as a property is the rate the audio unit code later runs at.
 * Nothing here calls out to other modules while the lock is held, so a caller may hold a lock of
 * its own.
 */
#include "platform/media/AudioSession.h"

#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace platform::media {
namespace {

// The initialisers are the state at process start. resetAudioForTest returns to them by assigning
// a fresh object, so a new field needs its starting value here.
struct SessionState {
  bool initialized = false;
  bool active = false;
  uint32_t category = kAudioSessionCategory_PlayAndRecord;
  uint32_t mode = 0;
  double preferredRate = 0.0;
  float preferredIoBuffer = 0.0f;
  uint32_t mixWithOthers = 0;
  uint32_t defaultToSpeaker = 0;
  SessionHardware hardware;
  std::map<std::pair<std::string, uint32_t>, OSStatus> faults;
  std::string lastError;
};

// The mutex stays outside SessionState because a reset assigns over the whole struct, and a
// std::mutex cannot be assigned. It is not recursive: code holding it must not call a function
// that locks it again.
std::mutex& sessionLock() {
  static std::mutex lock;
  return lock;
}

// Hands out a bare reference without locking, so callers hold sessionLock() for as long as they
// use it.
SessionState& state() {
  static SessionState session;
  return session;
}

// Needs the lock held. An entry for the exact property wins over the entry under 0, which covers
// the whole call. With {call, 0} failing and {call, 'mode'} set to 0, every property fails except
// 'mode'.
OSStatus FaultLocked(std::string_view call, uint32_t property) {
  auto& faults = state().faults;
  auto it = faults.find({std::string(call), property});
  if (it == faults.end()) it = faults.find({std::string(call), 0});
  return it == faults.end() ? 0 : it->second;
}

template <class T>
OSStatus Store(T& field, uint32_t size, const void* data) {
  // The size must match exactly. A float property such as 'iobd' takes 4 bytes; a double's 8 are
  // refused and the field keeps its old value.
  if (size != sizeof(T) || data == nullptr) return kAudioSessionBadPropertySizeError;
  std::memcpy(&field, data, sizeof(T));
  return kAudioSessionNoError;
}

template <class T>
OSStatus Load(const T& value, uint32_t* size, void* data) {
  // Unlike Store, extra room is accepted: reading a float into 8 bytes writes 4 and sets `*size`
  // to 4.
  if (size == nullptr || data == nullptr || *size < sizeof(T)) {
    return kAudioSessionBadPropertySizeError;
  }
  std::memcpy(data, &value, sizeof(T));
  *size = sizeof(T);
  return kAudioSessionNoError;
}

}  // namespace

double sessionHardwareRate() {
  std::lock_guard<std::mutex> hold(sessionLock());
  // A stored preference of zero or below counts as none, since Store does not check values.
  return state().preferredRate > 0 ? state().preferredRate : 16000.0;
}

float sessionPreferredIoBufferDuration() {
  std::lock_guard<std::mutex> hold(sessionLock());
  return state().preferredIoBuffer;
}

bool sessionActive() {
  std::lock_guard<std::mutex> hold(sessionLock());
  return state().active;
}

void setSessionHardwareLatencies(float inputSeconds, float outputSeconds) {
  std::lock_guard<std::mutex> hold(sessionLock());
  state().hardware.inputLatency = inputSeconds;
  state().hardware.outputLatency = outputSeconds;
}

void setSessionIoBufferDuration(float seconds) {
  std::lock_guard<std::mutex> hold(sessionLock());
  state().hardware.ioBufferDuration = seconds;
}

void setSessionInputAvailable(bool available) {
  std::lock_guard<std::mutex> hold(sessionLock());
  state().hardware.inputAvailable = available;
}

void failAudioCall(std::string_view call, uint32_t property, OSStatus result) {
  std::lock_guard<std::mutex> hold(sessionLock());
  // A second injection for the same call and property replaces the first.
  state().faults[{std::string(call), property}] = result;
}

void clearAudioFaults() {
  std::lock_guard<std::mutex> hold(sessionLock());
  state().faults.clear();
}

OSStatus injectedAudioFault(std::string_view call, uint32_t property) {
  // The unit services come through here because, unlike the session calls, they do not already
  // hold the session lock.
  std::lock_guard<std::mutex> hold(sessionLock());
  return FaultLocked(call, property);
}

void resetAudioForTest() {
  std::lock_guard<std::mutex> hold(sessionLock());
  // Also drops the hardware figures and the last error text, not just the settings.
  state() = SessionState();
}

std::string lastAudioError() {
  std::lock_guard<std::mutex> hold(sessionLock());
  return state().lastError;
}

void setLastAudioError(std::string text) {
  std::lock_guard<std::mutex> hold(sessionLock());
  state().lastError = std::move(text);
}

}  // namespace platform::media

using platform::media::FaultLocked;
using platform::media::sessionLock;
using platform::media::state;

OSStatus AudioSessionInitialize(void*, const void*, AudioSessionInterruptionListener, void*) {
  std::lock_guard<std::mutex> hold(sessionLock());
  // Tested before the flag changes, so an injected failure leaves the session uninitialised and a
  // later call can still succeed.
  if (OSStatus fault = FaultLocked("AudioSessionInitialize", 0)) return fault;
  if (state().initialized) return kAudioSessionAlreadyInitialized;
  state().initialized = true;
  return kAudioSessionNoError;
}

OSStatus AudioSessionSetActive(bool active) {
  std::lock_guard<std::mutex> hold(sessionLock());
  if (OSStatus fault = FaultLocked("AudioSessionSetActive", 0)) return fault;
  if (!state().initialized) return kAudioSessionNotInitialized;
  state().active = active;
  return kAudioSessionNoError;
}

OSStatus AudioSessionSetProperty(AudioSessionPropertyID id, uint32_t size, const void* data) {
  std::lock_guard<std::mutex> hold(sessionLock());
  // An injected fault takes precedence even over the not-initialised result.
  if (OSStatus fault = FaultLocked("AudioSessionSetProperty", id)) return fault;
  if (!state().initialized) return kAudioSessionNotInitialized;
  auto& s = state();
  switch (id) {
    case kAudioSessionProperty_PreferredHardwareSampleRate:
      return platform::media::Store(s.preferredRate, size, data);
    case kAudioSessionProperty_Mode:
      return platform::media::Store(s.mode, size, data);
    case kAudioSessionProperty_PreferredHardwareIOBufferDuration:
      return platform::media::Store(s.preferredIoBuffer, size, data);
    case kAudioSessionProperty_OverrideCategoryMixWithOthers:
      return platform::media::Store(s.mixWithOthers, size, data);
    case kAudioSessionProperty_AudioCategory:
      return platform::media::Store(s.category, size, data);
    case kAudioSessionProperty_OverrideCategoryDefaultToSpeaker:
      // Judged by the category stored at this moment, so play-and-record has to be in force before
      // the speaker override is set.
      if (s.category != kAudioSessionCategory_PlayAndRecord) {
        return kAudioSessionIncompatibleCategory;
      }
      return platform::media::Store(s.defaultToSpeaker, size, data);
    // The read-only properties end here too: 'chsr' can be read but not set.
    default:
      return kAudioSessionUnsupportedPropertyError;
  }
}

OSStatus AudioSessionGetProperty(AudioSessionPropertyID id, uint32_t* size, void* data) {
  std::lock_guard<std::mutex> hold(sessionLock());
  if (OSStatus fault = FaultLocked("AudioSessionGetProperty", id)) return fault;
  if (!state().initialized) return kAudioSessionNotInitialized;
  const auto& s = state();
  using platform::media::Load;
  switch (id) {
    case kAudioSessionProperty_PreferredHardwareSampleRate:
      return Load(s.preferredRate, size, data);
    case kAudioSessionProperty_Mode:
      return Load(s.mode, size, data);
    case kAudioSessionProperty_PreferredHardwareIOBufferDuration:
      return Load(s.preferredIoBuffer, size, data);
    case kAudioSessionProperty_OverrideCategoryMixWithOthers:
      return Load(s.mixWithOthers, size, data);
    case kAudioSessionProperty_AudioCategory:
      return Load(s.category, size, data);
    case kAudioSessionProperty_OverrideCategoryDefaultToSpeaker:
      return Load(s.defaultToSpeaker, size, data);
    case kAudioSessionProperty_CurrentHardwareOutputLatency:
      return Load(s.hardware.outputLatency, size, data);
    case kAudioSessionProperty_CurrentHardwareInputLatency:
      return Load(s.hardware.inputLatency, size, data);
    case kAudioSessionProperty_CurrentHardwareIOBufferDuration:
      return Load(s.hardware.ioBufferDuration, size, data);
    case kAudioSessionProperty_CurrentHardwareSampleRate: {
      // Worked out in place because sessionHardwareRate() would lock the mutex this function
      // already holds and deadlock.
      const double rate = s.preferredRate > 0 ? s.preferredRate : 16000.0;
      return Load(rate, size, data);
    }
    case kAudioSessionProperty_AudioInputAvailable: {
      // Widened to 32 bits because Load copies sizeof(T), and a bool would not fill the uint32 the
      // caller expects.
      const uint32_t available = s.hardware.inputAvailable ? 1 : 0;
      return Load(available, size, data);
    }
    default:
      return kAudioSessionUnsupportedPropertyError;
  }
}
