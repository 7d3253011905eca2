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
  // Played samples are kept in memory (always) and appended to the file when one is named.
  bool setSinkFile(const std::string& path);
  std::vector<int16_t> played() const;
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
  // The configuration as at process start.
  void resetForTest();

  // A backend for one unit.
  std::unique_ptr<AudioUnitBackend> CreateBackend();

  // The capture samples of one cycle and the record of its playout; called by the backend.
  void Capture(int16_t* samples, uint32_t frames, double sampleRate);
  void Played(const int16_t* samples, uint32_t frames);

 private:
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
  std::vector<int16_t> played_;         // Guarded by lock_.
  std::string sinkPath_;                // Guarded by lock_.
  double unitLatency_ = 0.0;            // Guarded by lock_.
  bool renderBufferShort_ = false;      // Guarded by lock_.
  uint64_t cycles_ = 0;                 // Guarded by lock_.
};

}  // namespace platform::media
