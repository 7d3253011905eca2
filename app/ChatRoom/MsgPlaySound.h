#pragma once

#include <cstdint>
#include <string>

// The player of a new chat message's alert: one system sound (a file of the system's sound
// folder, or the vibration) played on request, with a vibration besides when the user's
// notification settings ask for sound and vibration both ("voice" and "shake" 1). Main thread.
class MsgPlaySound {
 public:
  // initSystemShake: the vibration.
  static MsgPlaySound initSystemShake();
  // initSystemSoundWithName:SoundType: the system sound file "<name>.<type>".
  static MsgPlaySound initSystemSoundWithName(const std::string& name, const std::string& type);

  MsgPlaySound(const MsgPlaySound&) = delete;
  MsgPlaySound& operator=(const MsgPlaySound&) = delete;
  MsgPlaySound(MsgPlaySound&& other) noexcept;
  MsgPlaySound& operator=(MsgPlaySound&&) = delete;
  ~MsgPlaySound();

  void play() const;

  // The system-sound number; 0 when the file could not be registered.
  uint32_t sound = 0;

 private:
  MsgPlaySound(uint32_t sound, bool owned) : sound(sound), owned_(owned) {}
  bool owned_ = false;  // registered here, disposed with the player
};
