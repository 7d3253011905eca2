#pragma once

#include <cstdint>

namespace tessaromedia {

// The I420 picture a camera view converts each camera picture into: one buffer (null until the
// first size is set) with its Y, U and V planes; the fourth plane stays empty.
struct CapturePicture {
  uint8_t* buffer = nullptr;  // owned
  int width = 0;
  int height = 0;
  uint8_t* plane[4] = {};
  int stride[4] = {};
};

// Sizes the picture for `width` x `height` (Y then U then V, chroma planes of
// ((width + 1) / 2) x ((height + 1) / 2)), releasing the old buffer; false when it cannot be made.
bool AllocateCapturePicture(CapturePicture& picture, int width, int height);
void FreeCapturePicture(CapturePicture& picture);

// Converts the top-left part of a '420v' camera picture (a Y plane and an interleaved Cb Cr
// plane, rows `yBytesPerRow` and `uvBytesPerRow` bytes apart) into `picture`, sized
// `width` x `height`, turned by `rotation` (0 or 180). With `downScale` the part read is twice as
// large each way, and each output sample averages a 2 x 2 block (luma and chroma alike). The
// picture must have been allocated for the size; the source must hold the part read.
void CopyNV12ToI420WithRotation(CapturePicture& picture, const uint8_t* ySource,
                                const uint8_t* uvSource, int rotation, int width, int height,
                                int yBytesPerRow, int uvBytesPerRow, bool downScale);

}  // namespace tessaromedia
