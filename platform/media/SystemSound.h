#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::media {

// A system sound: a short file the system plays at once, without a player of the program's own
// (the message sounds), and the vibration alert. Made from a resource of the main bundle by name
// and type; a sound whose file is missing is invalid and plays nothing. Plays and vibrations go to
// PlayedSounds. Any thread.
class SystemSound {
 public:
  // The sound of the main bundle's resource `name`.`type`.
  static std::shared_ptr<SystemSound> createWithResource(std::string_view name,
                                                         std::string_view type);
  // The phone's vibration alert.
  static void vibrate();

  explicit SystemSound(std::optional<std::string> path) : path_(std::move(path)) {}

  bool isValid() const { return path_.has_value(); }
  // Plays the sound once; an invalid sound does nothing.
  void play() const;

 private:
  std::optional<std::string> path_;
};

}  // namespace platform::media
