#pragma once

#include <cstddef>
#include <cstdint>

#include "module/interface/RawVideoType.h"

namespace tessaromedia {

// Picture formats as the conversions name them.
enum VideoType : int32_t {
  kUnknown = 0,
  kI420 = 1,
  kIYUV = 2,
  kRGB24 = 3,
  kABGR = 4,
  kARGB = 5,
  kARGB4444 = 6,
  kRGB565 = 7,
  kARGB1555 = 8,
  kYUY2 = 9,
  kYV12 = 10,
  kUYVY = 11,
  kMJPG = 12,
  kNV21 = 13,
  kNV12 = 14,
  kBGRA = 15,
};

// Clockwise turns, in degrees.
enum VideoRotationMode : int32_t {
  kRotateNone = 0,
  kRotate90 = 90,
  kRotate180 = 180,
  kRotate270 = 270,
};

// The largest picture side taken from outside (cameras, pushed frames, JPEG headers).
constexpr int kMaxPictureSide = 16384;
// The most pixels of a JPEG taken from a file (start, time-out and capture-device images): a
// phone photo of 12 to 24 million pixels fits; its I420 picture takes at most 48 MiB.
constexpr int64_t kMaxJpegPixels = int64_t{1} << 25;

// One layout for every I420 picture of w x h, odd sizes included: Y (w x h, stride w), then U and
// V, each ((w + 1) / 2) x ((h + 1) / 2) with stride (w + 1) / 2. Every helper here reads and
// writes pictures in it.
struct I420Layout {
  I420Layout(int width, int height);

  int yStride;
  int uvStride;
  size_t ySize;   // bytes of the Y plane
  size_t uvSize;  // bytes of each chroma plane
  size_t size;    // the whole picture
};

// The conversion type of a raw video type; kUnknown for a value outside the list (kVideoUnknown
// among them).
VideoType RawVideoTypeToCommonVideoVideoType(RawVideoType type);

// Bytes of a picture of width x |height| in `type`: I420-family types by I420Layout, packed types
// by their bits per pixel. -1 for types without a fixed size (kUnknown, kABGR, kMJPG) and for a
// side of 0 or above kMaxPictureSide.
int32_t CalcBufferSize(VideoType type, uint32_t width, int32_t height);

// The conversion library's four-character code of `type`; 0xFFFFFFFF (any) for kUnknown and for
// the types it cannot convert (kARGB4444, kARGB1555).
uint32_t ConvertVideoType(VideoType type);

// Converts `sampleSize` bytes of a `srcWidth` x `srcHeight` picture in `srcVideoType` (a negative
// height flips it) to I420 in `dstFrame`, cut at (cropX, cropY) and turned by `rotation`.
// `dstWidth` x `dstHeight` is the picture after the turn; the destination is laid out as
// I420Layout with a Y stride of `dstStride` and holds at least that much. 0, or -1 when the
// source is shorter than its format needs, the crop leaves the source, a type cannot be
// converted, or the conversion library refuses it.
int ConvertToI420(VideoType srcVideoType, const uint8_t* srcFrame, int cropX, int cropY,
                  int srcWidth, int srcHeight, size_t sampleSize, int dstWidth, int dstHeight,
                  int dstStride, VideoRotationMode rotation, uint8_t* dstFrame);

// Converts an I420 picture (Y stride `srcStride`) to `dstVideoType` with rows `dstSampleSize`
// bytes apart (0: packed). 0, or -1 for a type that cannot be made or a refused size.
int ConvertFromI420(const uint8_t* srcFrame, int srcStride, VideoType dstVideoType,
                    int dstSampleSize, int width, int height, uint8_t* dstFrame);

// I420 to 16-bit pixels. A destination stride of 0 or `width` means 2 x width; any other stride
// below 2 x width is refused with -1.
int ConvertI420ToARGB4444(const uint8_t* srcFrame, uint8_t* dstFrame, int width, int height,
                          int dstStride);
int ConvertI420ToARGB1555(const uint8_t* srcFrame, uint8_t* dstFrame, int width, int height,
                          int dstStride);
// Rows of 2 x width bytes; a negative height turns the picture upside down.
int ConvertI420ToRGB565(const uint8_t* srcFrame, uint8_t* dstFrame, int width, int height);

// Each row reversed / the rows in reverse order, from `srcFrame` into `dstFrame`. 0 or -1.
int MirrorI420LeftRight(const uint8_t* srcFrame, uint8_t* dstFrame, int width, int height);
int MirrorI420UpDown(const uint8_t* srcFrame, uint8_t* dstFrame, int width, int height);

}  // namespace tessaromedia
