/*
 * Plays a sound file's samples on the shared virtual audio device and keeps its own timer for the
 * end. A play adds a sound to the device and, unless it loops endlessly, schedules finish() on the
 * main run loop; stopping or destroying the player cancels that timer and removes the sound. The
 * playing flag, timer and sound id therefore change together. Each step is also logged in a
 * journal shared by all players.
 */
#include "platform/media/AVAudioPlayer.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/media/SoundFile.h"
#include "platform/media/VirtualAudioDevice.h"

namespace platform {

namespace {

std::mutex g_journalLock;
std::vector<std::string> g_journal;  // Guarded by g_journalLock.

void write(std::string line) {
  std::lock_guard<std::mutex> hold(g_journalLock);
  g_journal.push_back(std::move(line));
}

std::string baseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::shared_ptr<AVAudioPlayer> AVAudioPlayer::playerWithContentsOfFile(const std::string& path) {
  std::optional<media::SoundFile> sound = media::SoundFile::read(path);
  if (!sound) return nullptr;
  // Read before the samples are moved out of `sound`, since the order in which arguments are
  // evaluated is not fixed.
  const std::chrono::milliseconds duration = sound->duration();
  // The constructor is private, so std::make_shared cannot be used.
  return std::shared_ptr<AVAudioPlayer>(
      new AVAudioPlayer(path, duration, sound->sampleRate, std::move(sound->samples)));
}

AVAudioPlayer::AVAudioPlayer(std::string path, std::chrono::milliseconds duration,
                             uint32_t sampleRate, std::vector<int16_t> samples)
    : path_(std::move(path)),
      name_(baseName(path_)),
      duration_(duration),
      sampleRate_(sampleRate),
      samples_(std::move(samples)) {
  write("open " + name_);
}

AVAudioPlayer::~AVAudioPlayer() {
  if (end_) end_->invalidate();
  if (sound_) media::VirtualAudioDevice::shared().removeSound(sound_);
}

void AVAudioPlayer::setVolume(float volume) {
  volume_ = std::clamp(volume, 0.0F, 1.0F);
  if (sound_) media::VirtualAudioDevice::shared().setSoundVolume(sound_, volume_);
}

bool AVAudioPlayer::play() {
  if (playing_) return true;
  playing_ = true;
  write("loops " + std::to_string(numberOfLoops));
  write("play " + name_);
  if (sound_) media::VirtualAudioDevice::shared().removeSound(sound_);
  sound_ =
      media::VirtualAudioDevice::shared().addSound(samples_, sampleRate_, numberOfLoops, volume_);
  // An endless sound gets no timer; it lasts until stop() or the destructor.
  if (numberOfLoops < 0) return true;
  std::weak_ptr<AVAudioPlayer> weak = weak_from_this();
  // A 1 s file with numberOfLoops 1 ends after 2 s. The weak pointer keeps the timer from
  // prolonging the player's life.
  end_ = RunLoop::main().performAfter(duration_ * (numberOfLoops + 1), [weak] {
    if (std::shared_ptr<AVAudioPlayer> alive = weak.lock()) alive->finish();
  });
  return true;
}

void AVAudioPlayer::stop() {
  if (!playing_) return;
  playing_ = false;
  if (end_) end_->invalidate();
  end_.reset();
  media::VirtualAudioDevice::shared().removeSound(sound_);
  sound_ = 0;
  write("stop " + name_);
}

void AVAudioPlayer::finish() {
  if (!playing_) return;
  playing_ = false;
  end_.reset();
  sound_ = 0;  // the device drops it after its last sample
  write("finish " + name_);
  // The player is already reset here, so the listener may call play() again from within the
  // callback.
  if (std::shared_ptr<AVAudioPlayerDelegate> listener = delegate.lock()) {
    listener->audioPlayerDidFinishPlaying(*this, true);
  }
}

std::vector<std::string> AVAudioPlayer::journal() {
  std::lock_guard<std::mutex> hold(g_journalLock);
  return g_journal;
}

void AVAudioPlayer::clearJournal() {
  std::lock_guard<std::mutex> hold(g_journalLock);
  g_journal.clear();
}

}  // namespace platform
