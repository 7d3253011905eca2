/*
 * Separates the audio file formats, which answer true, from Avi, which answers false.
 */
#include "module/utility/source/AudioFileFormat.h"

namespace tessaromedia::utility_internal {

bool IsAudioFileFormat(MediaFileFormat format) {
  switch (format) {
    case MediaFileFormat::Wav:
    case MediaFileFormat::Compressed:
    case MediaFileFormat::PreEncoded:
    case MediaFileFormat::Pcm16kHz:
    case MediaFileFormat::Pcm8kHz:
    case MediaFileFormat::Pcm32kHz:
      return true;
    case MediaFileFormat::Avi:
      return false;
  }
  // Reached by a value that matches no case, such as a cast integer.
  return false;
}

}  // namespace tessaromedia::utility_internal
