/*
 * Holds the pixel work of the camera path: one malloc block carved into tightly packed Y, U and V
 * planes, and the conversion that fills it from a camera picture. Allocation must have succeeded
 * before a conversion, which writes through the plane pointers without checking them or the size.
 * Both the plain and the halving path place samples through the same turn, except for unturned
 * plain luma, which is copied a row at a time.
 */
#include "module/video_capture/main/source/ios/CapturePicture.h"

#include <cstdlib>
#include <cstring>

#include "platform/media/I420Size.h"

namespace tessaromedia {

namespace {

// Where output sample (x, row) of a w x h plane goes, turned by `rotation`.
size_t Target(int x, int row, int w, int h, int stride, int rotation) {
  // Values other than 180 count as no turn. For a 4 x 2 plane with stride 4, sample (0, 0) turned
  // goes to (3, 1), index 7.
  if (rotation == 180) {
    x = w - 1 - x;
    row = h - 1 - row;
  }
  return static_cast<size_t>(row) * stride + x;
}

// The rounded mean of a 2 x 2 block: `a` and `b` are its rows, `step` the distance to the next
// sample of a row (0 where the part read ends).
uint8_t Average(const uint8_t* a, const uint8_t* b, int step) {
  // Adding 2 before the shift rounds to nearest, halves up: 1, 2, 2, 2 gives 9 >> 2 = 2. The
  // largest sum, 1022, still gives 255, so the cast loses nothing.
  return static_cast<uint8_t>((a[0] + a[step] + b[0] + b[step] + 2) >> 2);
}

}  // namespace

bool AllocateCapturePicture(CapturePicture& picture, int width, int height) {
  // Freeing first means a refused size or a failed malloc leaves an empty picture, which
  // captureOutput drops by its null buffer.
  FreeCapturePicture(picture);
  if (width <= 0 || height <= 0) return false;
  const auto chromaWidth = static_cast<int>(platform::media::I420ChromaSide(width));
  const size_t ySize = static_cast<size_t>(width) * height;
  const size_t uvSize = platform::media::I420ChromaSize(width, height);
  picture.buffer = static_cast<uint8_t*>(std::malloc(platform::media::I420Size(width, height)));
  if (picture.buffer == nullptr) return false;
  picture.width = width;
  picture.height = height;
  picture.plane[0] = picture.buffer;
  // For 3 x 3 the chroma planes are 2 x 2, so U starts at byte 9 and V at byte 13.
  picture.plane[1] = picture.buffer + ySize;
  picture.plane[2] = picture.plane[1] + uvSize;
  picture.plane[3] = nullptr;
  picture.stride[0] = width;
  picture.stride[1] = chromaWidth;
  picture.stride[2] = chromaWidth;
  picture.stride[3] = 0;
  return true;
}

void FreeCapturePicture(CapturePicture& picture) {
  // free accepts null, and the reset clears the stale pointers, so freeing twice does no harm.
  std::free(picture.buffer);
  picture = CapturePicture();
}

void CopyNV12ToI420WithRotation(CapturePicture& picture, const uint8_t* ySource,
                                const uint8_t* uvSource, int rotation, int width, int height,
                                int yBytesPerRow, int uvBytesPerRow, bool downScale) {
  const auto chromaWidth = static_cast<int>(platform::media::I420ChromaSide(width));
  const auto chromaHeight = static_cast<int>(platform::media::I420ChromaSide(height));
  picture.stride[0] = width;
  picture.stride[1] = chromaWidth;
  picture.stride[2] = chromaWidth;
  picture.stride[3] = 0;
  uint8_t* y = picture.plane[0];
  uint8_t* u = picture.plane[1];
  uint8_t* v = picture.plane[2];

  if (!downScale) {
    for (int row = 0; row < height; ++row) {
      const uint8_t* line = ySource + static_cast<size_t>(row) * yBytesPerRow;
      if (rotation == 180) {
        for (int x = 0; x < width; ++x) y[Target(x, row, width, height, width, 180)] = line[x];
      } else {
        std::memcpy(y + static_cast<size_t>(row) * width, line, width);
      }
    }
    for (int row = 0; row < chromaHeight; ++row) {
      const uint8_t* line = uvSource + static_cast<size_t>(row) * uvBytesPerRow;
      for (int x = 0; x < chromaWidth; ++x) {
        const size_t at = Target(x, row, chromaWidth, chromaHeight, chromaWidth, rotation);
        u[at] = line[2 * x];
        v[at] = line[2 * x + 1];
      }
    }
    return;
  }

  for (int row = 0; row < height; ++row) {
    const uint8_t* top = ySource + static_cast<size_t>(2 * row) * yBytesPerRow;
    const uint8_t* bottom = top + yBytesPerRow;
    for (int x = 0; x < width; ++x) {
      y[Target(x, row, width, height, width, rotation)] = Average(top + 2 * x, bottom + 2 * x, 1);
    }
  }
  // The part read holds `height` chroma rows of `width` pairs; an odd size's last block is
  // half a block.
  for (int row = 0; row < chromaHeight; ++row) {
    const uint8_t* top = uvSource + static_cast<size_t>(2 * row) * uvBytesPerRow;
    // With height 3, output row 1 starts at source row 2 and there is no row 3, so row 2 stands in
    // for both.
    const uint8_t* bottom = 2 * row + 1 < height ? top + uvBytesPerRow : top;
    for (int x = 0; x < chromaWidth; ++x) {
      const size_t at = Target(x, row, chromaWidth, chromaHeight, chromaWidth, rotation);
      // Pairs are two bytes wide, so a step of 2 reaches the next sample of the same component.
      const int step = 2 * x + 1 < width ? 2 : 0;
      u[at] = Average(top + 4 * x, bottom + 4 * x, step);
      v[at] = Average(top + 4 * x + 1, bottom + 4 * x + 1, step);
    }
  }
}

}  // namespace tessaromedia
