#pragma once

#include <cstdint>

namespace tessaromedia {

// The file formats of the media file module. For the raw PCM formats the rate actually read or
// written is the codec description's plfreq; the number matters to duration measurement.
enum class MediaFileFormat : int32_t {
  Wav = 1,
  Compressed = 2,
  Avi = 3,
  PreEncoded = 4,
  Pcm16kHz = 7,
  Pcm8kHz = 8,
  Pcm32kHz = 9,
};

}  // namespace tessaromedia
