#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

class AVAudioPlayer;
class Timer;

// Hears the end of a player's plays (not of a stop). Main thread.
class AVAudioPlayerDelegate {
 public:
  virtual ~AVAudioPlayerDelegate() = default;
  virtual void audioPlayerDidFinishPlaying(AVAudioPlayer& /*player*/, bool /*successfully*/) {}
};

// A player of one sound file (16-bit PCM in a RIFF WAVE or CAF file, SoundFile). Plays
// `numberOfLoops` + 1 times, or until stopped for -1; the end of the last play is told to the
// delegate on the main run loop, after the file's duration times the plays on platform::Clock. The
// samples sound on the virtual audio device's playout (mono, at `volume`) from play to the last
// play's end or stop; what a player does is also written to a process-wide journal in order ("open
// <file>", "loops <n>", "play <file>", "stop <file>", "finish <file>"; the file's name without its
// folder), which tests and the demo read. Main thread.
class AVAudioPlayer : public std::enable_shared_from_this<AVAudioPlayer> {
 public:
  // A player for `path`; null when no file is there or it is no sound file of 16-bit PCM.
  static std::shared_ptr<AVAudioPlayer> playerWithContentsOfFile(const std::string& path);

  ~AVAudioPlayer();
  AVAudioPlayer(const AVAudioPlayer&) = delete;
  AVAudioPlayer& operator=(const AVAudioPlayer&) = delete;

  std::weak_ptr<AVAudioPlayerDelegate> delegate;
  int numberOfLoops = 0;  // -1: until stopped; n: n + 1 plays

  bool prepareToPlay() { return true; }
  bool play();
  void stop();
  bool isPlaying() const { return playing_; }
  // 0 to 1; applies at once to a playing sound.
  void setVolume(float volume);
  float volume() const { return volume_; }
  std::chrono::milliseconds duration() const { return duration_; }
  const std::string& path() const { return path_; }

  static std::vector<std::string> journal();
  static void clearJournal();

 private:
  AVAudioPlayer(std::string path, std::chrono::milliseconds duration, uint32_t sampleRate,
                std::vector<int16_t> samples);
  void finish();

  std::string path_;
  std::string name_;
  std::chrono::milliseconds duration_;
  uint32_t sampleRate_;
  std::vector<int16_t> samples_;
  float volume_ = 1.0F;
  bool playing_ = false;
  uint64_t sound_ = 0;  // on the device while playing; 0: none
  std::shared_ptr<Timer> end_;
};

}  // namespace platform
