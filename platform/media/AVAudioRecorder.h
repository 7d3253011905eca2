#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/foundation/Clock.h"

namespace platform {

inline constexpr const char* AVSampleRateKey = "AVSampleRateKey";
inline constexpr const char* AVFormatIDKey = "AVFormatIDKey";
inline constexpr const char* AVNumberOfChannelsKey = "AVNumberOfChannelsKey";
inline constexpr const char* AVLinearPCMBitDepthKey = "AVLinearPCMBitDepthKey";
inline constexpr const char* AVLinearPCMIsBigEndianKey = "AVLinearPCMIsBigEndianKey";
inline constexpr const char* AVLinearPCMIsFloatKey = "AVLinearPCMIsFloatKey";
// 'lpcm' read as one big-endian number.
inline constexpr int64_t kAudioFormatLinearPCM = 1819304813;

// Writes a recording's sound file: 16-bit little-endian samples, interleaved by channel. The
// media files' WAV writer implements it; the recorder owns one per recording. Main thread.
class AudioRecordingWriter {
 public:
  virtual ~AudioRecordingWriter() = default;
  // Creates (or empties) the file at `path`; false when it cannot be written.
  virtual bool open(const std::string& path, int sampleRate, int channels) = 0;
  virtual bool write(const int16_t* interleaved, size_t frames) = 0;
  // Completes the file's header and closes it.
  virtual bool close() = 0;
};
using AudioRecordingWriterFactory = std::function<std::unique_ptr<AudioRecordingWriter>()>;

class AVAudioRecorder;

// Hears a recorder's end (stop) and its write errors. Main thread.
class AVAudioRecorderDelegate {
 public:
  virtual ~AVAudioRecorderDelegate() = default;
  virtual void audioRecorderDidFinishRecording(AVAudioRecorder& /*recorder*/,
                                               bool /*successfully*/) {}
  virtual void audioRecorderEncodeErrorDidOccur(AVAudioRecorder& /*recorder*/,
                                                const std::string& /*error*/) {}
};

// Records the virtual sound card's capture into a linear-PCM WAV file, at the pace of
// platform::Clock: what was captured between record and stop (or the last look at
// currentTime) is written when the recorder next looks, so a test that advances a manual clock
// by 70 s gets 70 s of sound. Mono capture is copied into every channel.
//
// The file is 16-bit integer PCM, little-endian, at the settings' rate and channel count
// (1 or 2). A float flag is not honoured with 16 bits: a WAV file holds no 16-bit floating
// point, so the samples stay integers. Big-endian samples and other formats or depths are
// refused at creation. The sound file itself is written by the writer the program installed
// (setWriterFactory); without one, prepareToRecord fails. Main thread only.
class AVAudioRecorder : public std::enable_shared_from_this<AVAudioRecorder> {
 public:
  // Null, with `error` set when given, for settings that cannot be recorded.
  static std::shared_ptr<AVAudioRecorder> recorderWithURL(const std::string& path,
                                                          const nlohmann::json& settings,
                                                          std::string* error);
  static void setWriterFactory(AudioRecordingWriterFactory factory);

  ~AVAudioRecorder();
  AVAudioRecorder(const AVAudioRecorder&) = delete;
  AVAudioRecorder& operator=(const AVAudioRecorder&) = delete;

  std::weak_ptr<AVAudioRecorderDelegate> delegate;

  // Creates the file (empty, with its header); false when it cannot be written.
  bool prepareToRecord();
  // Starts a new recording into the file, replacing what it held; prepares first when needed.
  bool record();
  // Ends the recording and completes the file; the delegate hears it on the main run loop.
  void stop();
  bool isRecording() const { return recording_; }
  // Stops and removes the file; false when it is not there.
  bool deleteRecording();
  // Seconds recorded so far in this recording (0 when not recording).
  double currentTime();
  const std::string& url() const { return path_; }
  int sampleRate() const { return sampleRate_; }
  int channels() const { return channels_; }

  // Use recorderWithURL; public for make_shared.
  AVAudioRecorder(std::string path, int sampleRate, int channels);

 private:
  // Writes what was captured since the last pull; false on a write error.
  bool pull();
  void reportEncodeError(const std::string& error);

  std::string path_;
  int sampleRate_;
  int channels_;
  std::unique_ptr<AudioRecordingWriter> writer_;
  bool recording_ = false;
  Clock::TimePoint started_;
  uint64_t framesWritten_ = 0;
};

}  // namespace platform
