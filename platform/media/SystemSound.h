#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::media {

struct SoundFile;

// A system sound: a short file the system plays at once, without a player of the program's own
// (the message sounds), and the vibration alert. The file (16-bit PCM, CAF or WAV) sounds once
// on the virtual audio device's playout, and every play and vibration is also written to
// PlayedSounds. A sound whose file is missing or unreadable is invalid and plays nothing.
//
// Sounds are also registered by number (the system-sound service): 0 is no sound, 4095 the
// vibration. Paths under "/System/Library/Audio/UISounds" name the system's own sounds, kept in
// the system-sounds folder: the setting "media.system_sounds", by default the folder "UISounds"
// of the main bundle's resources. Any thread.
class SystemSound {
 public:
  using SystemSoundID = uint32_t;
  static constexpr SystemSoundID kSystemSoundID_Vibrate = 4095;
  static constexpr std::string_view kSystemSoundsPath = "/System/Library/Audio/UISounds";
  static constexpr std::string_view kSystemSoundsSetting = "media.system_sounds";

  // The sound of the main bundle's resource `name`.`type`.
  static std::shared_ptr<SystemSound> createWithResource(std::string_view name,
                                                         std::string_view type);
  // The sound of the file at `path` (a system path is looked up in the system-sounds folder).
  static std::shared_ptr<SystemSound> createWithPath(const std::string& path);
  // The phone's vibration alert.
  static void vibrate();

  // The folder holding the system's own sounds; `path` with the system prefix mapped into it.
  static std::string systemSoundsFolder();
  static std::string resolvePath(const std::string& path);

  // Registers the sound at `path`: its number, or 0 when the file cannot be read.
  static SystemSoundID createSystemSoundID(const std::string& path);
  static void disposeSystemSoundID(SystemSoundID sound);
  // Plays a registered sound, or vibrates for kSystemSoundID_Vibrate; an unknown number does
  // nothing.
  static void playSystemSound(SystemSoundID sound);
  // As playSystemSound: the alert form of the service (for 4095 the vibration).
  static void playAlertSound(SystemSoundID sound);

  SystemSound(std::optional<std::string> path, std::shared_ptr<const SoundFile> sound);

  bool isValid() const { return path_.has_value() && sound_ != nullptr; }
  // Plays the sound once; an invalid sound does nothing.
  void play() const;

 private:
  std::optional<std::string> path_;
  std::shared_ptr<const SoundFile> sound_;
};

}  // namespace platform::media
