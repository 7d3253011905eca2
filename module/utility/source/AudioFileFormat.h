#pragma once

#include "module/media_file/source/MediaFileFormat.h"

namespace tessaromedia::utility_internal {

// Whether the audio file player and recorder handle the format: every audio format, not AVI (the
// video player and recorder serve it) nor a number outside the enumeration.
bool IsAudioFileFormat(MediaFileFormat format);

}  // namespace tessaromedia::utility_internal
