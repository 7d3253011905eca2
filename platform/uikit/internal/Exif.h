#pragma once

#include <cstdint>
#include <vector>

#include "platform/uikit/UIImage.h"

namespace platform::uikit {

// The EXIF orientation (1 to 8) a JPEG file declares in its APP1 segment; 1 when it declares
// none, is no JPEG, or the segment is malformed. The bytes are outside input: every read is
// checked against their end.
int jpegExifOrientation(const std::vector<uint8_t>& jpeg);
// Writes an APP1 segment declaring `exifOrientation` right after the JPEG's start marker.
void insertExifOrientation(std::vector<uint8_t>& jpeg, int exifOrientation);

UIImageOrientation orientationFromExif(int exifOrientation);
int exifFromOrientation(UIImageOrientation orientation);
bool isTurnedSideways(UIImageOrientation orientation);

}  // namespace platform::uikit
