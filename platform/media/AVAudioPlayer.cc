#include "platform/media/AVAudioPlayer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/media/VirtualAudioDevice.h"

namespace platform {

namespace {

constexpr uint16_t kPcm = 1;
constexpr uint16_t kBitsPerSample = 16;

std::mutex g_journalLock;
std::vector<std::string> g_journal;  // Guarded by g_journalLock.

void write(std::string line) {
  std::lock_guard<std::mutex> hold(g_journalLock);
  g_journal.push_back(std::move(line));
}

uint32_t le32(const char* bytes) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}
uint16_t le16(const char* bytes) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}

struct Wave {
  std::chrono::milliseconds duration;
  uint32_t sampleRate;
  std::vector<int16_t> samples;  // mono: the channels' mean
};

// The sound of a WAVE file of 16-bit PCM; none for anything else.
std::optional<Wave> readWave(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  char header[12];
  if (!file.read(header, sizeof(header)) || std::memcmp(header, "RIFF", 4) != 0 ||
      std::memcmp(header + 8, "WAVE", 4) != 0) {
    return std::nullopt;
  }
  uint32_t byteRate = 0;
  uint32_t sampleRate = 0;
  uint16_t channels = 0;
  bool pcm = false;
  char chunk[8];
  while (file.read(chunk, sizeof(chunk))) {
    const uint32_t size = le32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
      char format[16];
      if (!file.read(format, sizeof(format))) return std::nullopt;
      pcm = le16(format) == kPcm && le16(format + 14) == kBitsPerSample;
      channels = le16(format + 2);
      sampleRate = le32(format + 4);
      byteRate = le32(format + 8);
      file.seekg(size - 16 + (size & 1), std::ios::cur);
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!pcm || byteRate == 0 || channels == 0) return std::nullopt;
      Wave wave{std::chrono::milliseconds(uint64_t{size} * 1000 / byteRate), sampleRate, {}};
      std::string bytes(size, '\0');
      file.read(bytes.data(), size);
      const size_t frames = static_cast<size_t>(file.gcount()) / (2u * channels);
      wave.samples.resize(frames);
      for (size_t i = 0; i < frames; ++i) {
        int32_t sum = 0;
        for (uint16_t c = 0; c < channels; ++c) {
          sum += static_cast<int16_t>(le16(bytes.data() + 2 * (i * channels + c)));
        }
        wave.samples[i] = static_cast<int16_t>(sum / channels);
      }
      return wave;
    } else {
      file.seekg(size + (size & 1), std::ios::cur);
    }
  }
  return std::nullopt;
}

std::string baseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::shared_ptr<AVAudioPlayer> AVAudioPlayer::playerWithContentsOfFile(const std::string& path) {
  std::optional<Wave> wave = readWave(path);
  if (!wave) return nullptr;
  return std::shared_ptr<AVAudioPlayer>(
      new AVAudioPlayer(path, wave->duration, wave->sampleRate, std::move(wave->samples)));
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
  if (numberOfLoops < 0) return true;
  std::weak_ptr<AVAudioPlayer> weak = weak_from_this();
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
