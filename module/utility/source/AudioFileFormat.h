#pragma once

#include "module/media_file/source/MediaFileFormat.h"

namespace tessaromedia::utility_internal {

// Whether the file player and recorder handle the format: every audio format, not AVI (traced as
// an invalid format) nor a number outside the enumeration.
bool IsAudioFileFormat(MediaFileFormat format);

}  // namespace tessaromedia::utility_internal
