#include "platform/media/SystemSound.h"

#include "platform/foundation/Bundle.h"
#include "platform/media/PlayedSounds.h"

namespace platform::media {

std::shared_ptr<SystemSound> SystemSound::createWithResource(std::string_view name,
                                                             std::string_view type) {
  return std::make_shared<SystemSound>(Bundle::mainBundle().pathForResource(name, type));
}

void SystemSound::vibrate() { PlayedSounds::add({PlayedSounds::Kind::kVibration, ""}); }

void SystemSound::play() const {
  if (path_) PlayedSounds::add({PlayedSounds::Kind::kSystemSound, *path_});
}

}  // namespace platform::media
