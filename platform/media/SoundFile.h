#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::media {

// The sound of a short file of 16-bit linear PCM: a RIFF WAVE file or a Core Audio (CAF) file
// of either byte order. Several channels are mixed to mono (their mean). The file's bytes are
// never trusted: a chunk size past the end takes what is there, a short last frame is dropped.
struct SoundFile {
  uint32_t sampleRate = 0;
  std::vector<int16_t> samples;  // mono

  std::chrono::milliseconds duration() const;

  // None when no file is there, or it is neither kind, or not 16-bit integer PCM.
  static std::optional<SoundFile> read(const std::string& path);
  static std::optional<SoundFile> parse(const std::string& bytes);
};

}  // namespace platform::media
