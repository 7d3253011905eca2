/*
 * Wraps one system sound number with a flag that says who frees it: only a number registered from
 * a file is disposed, and a move hands that duty on. Playing reads the user's settings at each
 * call.
 */
#include "app/ChatRoom/MsgPlaySound.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/media/SystemSound.h"

namespace {

using platform::media::SystemSound;

constexpr const char* kVoiceKey = "voice";
constexpr const char* kShakeKey = "shake";

}  // namespace

MsgPlaySound MsgPlaySound::initSystemShake() {
  return MsgPlaySound(SystemSound::kSystemSoundID_Vibrate, /*owned=*/false);
}

MsgPlaySound MsgPlaySound::initSystemSoundWithName(const std::string& name,
                                                   const std::string& type) {
  const std::string path = std::string(SystemSound::kSystemSoundsPath) + "/" + name + "." + type;
  const uint32_t sound = SystemSound::createSystemSoundID(path);
  // A failed registration gives 0, which is not owned, so the destructor disposes nothing.
  return MsgPlaySound(sound, /*owned=*/sound != 0);
}

MsgPlaySound::MsgPlaySound(MsgPlaySound&& other) noexcept
    : sound(other.sound), owned_(other.owned_) {
  // Without this both objects would dispose the same number.
  other.owned_ = false;
}

MsgPlaySound::~MsgPlaySound() {
  if (owned_) SystemSound::disposeSystemSoundID(sound);
}

void MsgPlaySound::play() const {
  SystemSound::playSystemSound(sound);
  const auto& defaults = platform::UserDefaults::standardUserDefaults();
  if (defaults.integerForKey(kVoiceKey) == 1 && defaults.integerForKey(kShakeKey) == 1) {
    SystemSound::playAlertSound(SystemSound::kSystemSoundID_Vibrate);
  }
}
