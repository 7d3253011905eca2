#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/media/AVAudioRecorder.h"

namespace tessaromedia {

class FileWrapper;
class ModuleFileUtility;

// The platform recorder's sound file written by the media files' WAV writer: 16-bit linear PCM
// ("L16") at the recording's rate and channel count, the header completed on close. Main thread.
class WavRecordingWriter final : public platform::AudioRecordingWriter {
 public:
  WavRecordingWriter();
  ~WavRecordingWriter() override;

  // Makes every platform recorder write through this writer.
  static void Install();

  // platform::AudioRecordingWriter
  bool open(const std::string& path, int sampleRate, int channels) override;
  bool write(const int16_t* interleaved, size_t frames) override;
  bool close() override;

 private:
  std::unique_ptr<FileWrapper> file_;
  std::unique_ptr<ModuleFileUtility> utility_;
  int channels_ = 1;
  bool open_ = false;
};

}  // namespace tessaromedia
