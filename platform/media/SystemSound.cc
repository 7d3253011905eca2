/*
 * Reads sound files into objects that can be played, and keeps a process-wide table that gives
 * such objects numbers. A path goes through resolvePath and SoundFile::read; play() then records
 * the kept path and passes the samples to the virtual audio device. The numbered calls share the
 * table and its counter under registryLock, and playback starts after that lock is released.
 */
#include "platform/media/SystemSound.h"

#include <map>
#include <mutex>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Settings.h"
#include "platform/media/PlayedSounds.h"
#include "platform/media/SoundFile.h"
#include "platform/media/VirtualAudioDevice.h"

namespace platform::media {

namespace {

constexpr float kFullVolume = 1.0F;

std::mutex registryLock;
std::map<SystemSound::SystemSoundID, std::shared_ptr<SystemSound>> registry;  // registryLock
SystemSound::SystemSoundID nextSoundID = 1;                                   // registryLock

// Hands out a share of the sound, so one disposed on another thread during play() lives until that
// call ends.
std::shared_ptr<SystemSound> registered(SystemSound::SystemSoundID id) {
  std::lock_guard<std::mutex> hold(registryLock);
  auto found = registry.find(id);
  return found == registry.end() ? nullptr : found->second;
}

}  // namespace

SystemSound::SystemSound(std::optional<std::string> path, std::shared_ptr<const SoundFile> sound)
    : path_(std::move(path)), sound_(std::move(sound)) {}

std::shared_ptr<SystemSound> SystemSound::createWithResource(std::string_view name,
                                                             std::string_view type) {
  std::optional<std::string> path = Bundle::mainBundle().pathForResource(name, type);
  // A failed lookup gives an invalid object rather than null, so callers can use isValid() and
  // play() without a null check.
  if (!path) return std::make_shared<SystemSound>(std::nullopt, nullptr);
  return createWithPath(*path);
}

std::shared_ptr<SystemSound> SystemSound::createWithPath(const std::string& path) {
  const std::string resolved = resolvePath(path);
  std::optional<SoundFile> sound = SoundFile::read(resolved);
  if (!sound) return std::make_shared<SystemSound>(std::nullopt, nullptr);
  // Keeps the resolved path, so PlayedSounds shows the file really read, not the system path asked
  // for.
  return std::make_shared<SystemSound>(resolved,
                                       std::make_shared<const SoundFile>(std::move(*sound)));
}

void SystemSound::vibrate() { PlayedSounds::add({PlayedSounds::Kind::kVibration, ""}); }

std::string SystemSound::systemSoundsFolder() {
  return Settings::text(kSystemSoundsSetting, Bundle::mainResourcePath() + "/UISounds");
}

std::string SystemSound::resolvePath(const std::string& path) {
  // The trailing slash keeps a sibling such as "/System/Library/Audio/UISounds2/a.caf" from
  // matching.
  const std::string prefix = std::string(kSystemSoundsPath) + "/";
  if (!path.starts_with(prefix)) return path;
  return systemSoundsFolder() + "/" + path.substr(prefix.size());
}

SystemSound::SystemSoundID SystemSound::createSystemSoundID(const std::string& path) {
  // The file is read before the lock is taken, so a slow read does not hold up other threads'
  // sounds.
  std::shared_ptr<SystemSound> sound = createWithPath(path);
  if (!sound->isValid()) return 0;
  std::lock_guard<std::mutex> hold(registryLock);
  // Skips the vibration's number: after 4094 comes 4096. A sound registered as 4095 could not be
  // heard, since playSystemSound tests for that number first.
  if (nextSoundID == kSystemSoundID_Vibrate) ++nextSoundID;
  const SystemSoundID id = nextSoundID++;
  registry.emplace(id, std::move(sound));
  return id;
}

void SystemSound::disposeSystemSoundID(SystemSoundID sound) {
  std::lock_guard<std::mutex> hold(registryLock);
  registry.erase(sound);
}

void SystemSound::playSystemSound(SystemSoundID sound) {
  if (sound == kSystemSoundID_Vibrate) {
    vibrate();
    return;
  }
  if (std::shared_ptr<SystemSound> found = registered(sound)) found->play();
}

void SystemSound::playAlertSound(SystemSoundID sound) { playSystemSound(sound); }

void SystemSound::play() const {
  if (!isValid()) return;
  PlayedSounds::add({PlayedSounds::Kind::kSystemSound, *path_});
  VirtualAudioDevice::shared().addSound(sound_->samples, sound_->sampleRate, /*loops=*/0,
                                        kFullVolume);
}

}  // namespace platform::media
