#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/AudioUnit.h"

namespace platform::media {

// The virtual sound card behind the voice-processing unit: its I/O thread runs one cycle per
// buffer of frames at the pace of platform::Clock (a test installs a ManualClock and advances
// it). Capture comes from a generated sine, a buffer, a raw 16-bit file or the device's own
// output of the cycle before; playout goes to a buffer and, when named, a raw file. The
// configuration is process-wide, like a phone's one audio device. Any thread.
class VirtualAudioDevice {
 public:
  static VirtualAudioDevice& shared();

  // Frames per cycle; 0 (the default) takes the session's preferred I/O buffer duration.
  void setFramesPerCallback(uint32_t frames);
  uint32_t framesPerCallback() const;
  // Capture sources.
  void setSine(double hz, double amplitude);
  void setSourceSamples(std::vector<int16_t> samples);  // then silence
  // False when the file cannot be read.
  bool setSourceFile(const std::string& path);
  void setLoopback();
  // Played samples are appended to the file when one is named. In memory the device keeps the
  // latest kPlayedWindow of them (a looping sound would otherwise grow the record for ever).
  static constexpr size_t kPlayedWindow = 16000 * 30;  // 30 s at the device's 16 kHz
  bool setSinkFile(const std::string& path);
  // The latest samples played, at most kPlayedWindow; from the first when fewer were played.
  std::vector<int16_t> played() const;
  // Every sample played since the last reset, including those the window no longer holds.
  uint64_t playedCount() const;
  // Hardware latencies in seconds as the session and the unit report them.
  void setLatencies(float inputSeconds, float outputSeconds, double unitSeconds);
  double unitLatency() const;
  // Fault: the render callback gets a buffer one frame shorter than its frame count.
  void setRenderBufferShort(bool shortBuffer);
  bool renderBufferShort() const;
  // Cycles run since the last reset, and a wait for a count (false when it is not reached in
  // `limit` of real time).
  uint64_t cycles() const;
  bool waitForCycles(uint64_t count, std::chrono::milliseconds limit) const;
  // The longest a unit's cycle ran behind its due time since the last reset: how far a busy
  // machine kept the audio from its pace.
  std::chrono::microseconds longestLateCycle() const;
  // Frames captured since the last reset (by units and input queues), and a wait for a count
  // (false when it is not reached in `limit` of real time).
  uint64_t capturedFrames() const;
  bool waitForCaptured(uint64_t frames, std::chrono::milliseconds limit) const;
  // The configuration as at process start.
  void resetForTest();

  // Sounds of the players (mono 16-bit samples at `sampleRate`, played `loops` + 1 times or, for
  // -1, until removed), mixed at `volume` into the playout: into the running unit's cycles, or
  // when no unit runs into cycles of the device's own drive of kSoundRate at the clock's pace. A
  // sound leaves when its plays are done or when removed. The drive keeps to the clock it started
  // on: when that is replaced, the sounds wait for the next sound or unit stop to start it again.
  static constexpr double kSoundRate = 16000;
  uint64_t addSound(std::vector<int16_t> samples, uint32_t sampleRate, int loops, float volume);
  // A stream: a sound that stays until removed, sounding the samples appended to it as they
  // come and silence while it has none (an output queue's playout).
  uint64_t addStream(uint32_t sampleRate, float volume);
  void appendToSound(uint64_t sound, const int16_t* samples, size_t count);
  void setSoundVolume(uint64_t sound, float volume);
  void removeSound(uint64_t sound);
  // Waits until `count` samples in all were played (false when not reached in `limit`).
  bool waitForPlayed(size_t count, std::chrono::milliseconds limit) const;

  // A backend for one unit.
  std::unique_ptr<AudioUnitBackend> CreateBackend();

  // The capture samples of one cycle and the record of its playout; called by the backend.
  void Capture(int16_t* samples, uint32_t frames, double sampleRate);
  void Played(const int16_t* samples, uint32_t frames);
  // A unit's cycle ran `late` behind its due time; called by the backend.
  void CycleRanLate(std::chrono::microseconds late);
  // One cycle of the sound drive; false when it has nothing to play or a unit runs.
  bool PlaySounds(uint32_t frames);
  void UnitStarted();
  void UnitStopped();

 private:
  struct Sound {
    uint64_t id;
    std::vector<int16_t> samples;
    double step;  // source samples per played sample
    int loops;
    float volume;
    double position = 0;
    bool open = false;  // a stream
  };
  // Mixes the sounds into `samples` and records them; lock_ held.
  void MixAndRecord(int16_t* samples, uint32_t frames);
  void StartDriveIfIdle();
  enum class Source { Sine, Samples, Loopback };

  mutable std::mutex lock_;
  mutable std::condition_variable cycled_;
  uint32_t framesPerCallback_ = 0;      // Guarded by lock_.
  Source source_ = Source::Sine;        // Guarded by lock_.
  double sineHz_ = 440.0;               // Guarded by lock_.
  double sineAmplitude_ = 8000.0;       // Guarded by lock_.
  uint64_t sourcePosition_ = 0;         // Guarded by lock_.
  std::vector<int16_t> sourceSamples_;  // Guarded by lock_.
  std::vector<int16_t> lastPlayed_;     // Guarded by lock_.
  std::vector<int16_t> played_;         // up to twice the window; guarded by lock_
  uint64_t playedCount_ = 0;            // Guarded by lock_.
  std::string sinkPath_;                // Guarded by lock_.
  double unitLatency_ = 0.0;            // Guarded by lock_.
  bool renderBufferShort_ = false;      // Guarded by lock_.
  uint64_t cycles_ = 0;                 // Guarded by lock_.
  std::chrono::microseconds longestLateCycle_{0};  // Guarded by lock_.
  uint64_t capturedFrames_ = 0;         // Guarded by lock_.
  std::vector<Sound> sounds_;           // Guarded by lock_.
  uint64_t nextSound_ = 1;              // Guarded by lock_.
  int units_ = 0;                       // Guarded by lock_.
  bool driving_ = false;                // the drive's thread runs; guarded by lock_
  uint64_t driveInstalls_ = 0;          // clockInstalls() at the drive's start; lock_
  std::mutex driveLock_;                // Taken before lock_, never while a cycle runs.
  std::unique_ptr<AudioUnitBackend> drive_;  // Guarded by driveLock_.
};

}  // namespace platform::media
