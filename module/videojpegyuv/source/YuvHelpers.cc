/*
 * Wraps libyuv's conversions around one I420 layout. Callers pass a single frame pointer; PlanesOf
 * splits it into the three planes and strides libyuv wants, and ConvertVideoType names the format.
 * The two general conversions check sizes and types before libyuv touches memory, while the
 * fixed-format helpers check less and hand back libyuv's own result. Heights may be negative in
 * several places: the magnitude gives the plane sizes and the sign asks libyuv for a flip.
 */
#include "module/videojpegyuv/source/YuvHelpers.h"

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from.h>
#include <libyuv/planar_functions.h>
#include <libyuv/video_common.h>

#include <cstdlib>

#include "platform/media/I420Size.h"

namespace tessaromedia {

namespace {

constexpr uint32_t kAnyFourcc = 0xFFFFFFFF;

libyuv::RotationMode ConvertRotationMode(VideoRotationMode rotation) {
  switch (rotation) {
    case kRotate90:
      return libyuv::kRotate90;
    case kRotate180:
      return libyuv::kRotate180;
    case kRotate270:
      return libyuv::kRotate270;
    case kRotateNone:
      break;
  }
  // Reached for kRotateNone and for a value outside the enum, which therefore means no turn.
  return libyuv::kRotate0;
}

// Takes 64-bit sides so that callers can widen a height before taking its magnitude.
bool ValidSides(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide;
}

// Bytes the conversion library reads from a w x h picture in `type` (packed 4:2:2 rows hold an
// even number of pixels); 0 for formats it measures itself (MJPEG) or cannot convert.
int64_t SourceBytes(VideoType type, int64_t w, int64_t h) {
  switch (type) {
    case kI420:
    case kIYUV:
    case kYV12:
    case kNV12:
    case kNV21:
      return static_cast<int64_t>(platform::media::I420Size(w, h));
    case kYUY2:
    case kUYVY:
      // Four bytes hold two pixels that share chroma, so a row 5 pixels wide takes 3 groups, 12
      // bytes.
      return ((w + 1) / 2) * 4 * h;
    case kRGB24:
      return w * 3 * h;
    case kARGB:
    case kABGR:
    case kBGRA:
      return w * 4 * h;
    case kRGB565:
      return w * 2 * h;
    default:
      // With 0 the length check in ConvertToI420 passes for any sample; libyuv is given the
      // sample's length as well.
      return 0;
  }
}

template <typename Byte>
struct Planes {
  Byte* y;
  Byte* u;
  Byte* v;
  int yStride;
  int uvStride;
};

// An I420 picture of |height| rows in I420Layout, with Y rows `yStride` bytes apart.
template <typename Byte>
Planes<Byte> PlanesOf(Byte* frame, int yStride, int height) {
  // The sign only asks for a flip; the planes lie in the same places either way.
  const int rows = std::abs(height);
  // Chroma follows the Y stride, not the picture's width: a 640-wide picture with a stride of 648
  // has chroma rows 324 bytes apart, and the U and V offsets grow to match.
  const int uvStride = static_cast<int>(platform::media::I420ChromaSide(yStride));
  Byte* u = frame + static_cast<size_t>(yStride) * rows;
  Byte* v = u + platform::media::I420ChromaSize(yStride, rows);
  return {frame, u, v, yStride, uvStride};
}

using SixteenBitConversion = int (*)(const uint8_t*, int, const uint8_t*, int, const uint8_t*, int,
                                     uint8_t*, int, int, int);

// I420 to a 16-bit format: a destination stride of 0 or the width means 2 x width; other strides
// below that are refused.
int ConvertToSixteenBit(SixteenBitConversion convert, const uint8_t* srcFrame, uint8_t* dstFrame,
                        int width, int height, int dstStride) {
  int stride = dstStride;
  // For a width of 100, strides of 0 and 100 both become 200, 150 is refused below and 256 is used
  // as given.
  if (dstStride == 0 || dstStride == width) stride = 2 * width;
  if (stride < 2 * width || srcFrame == nullptr || dstFrame == nullptr) return -1;
  const auto src = PlanesOf(srcFrame, width, height);
  // The height keeps its sign here, so a negative one turns the result upside down.
  return convert(src.y, src.yStride, src.u, src.uvStride, src.v, src.uvStride, dstFrame, stride,
                 width, height);
}

}  // namespace

// For 5 x 3: Y takes 15 bytes, each chroma plane 3 x 2 = 6, the whole picture 27. Expects positive
// sides; callers with a signed height pass its magnitude.
I420Layout::I420Layout(int width, int height)
    : yStride(width),
      uvStride(static_cast<int>(platform::media::I420ChromaSide(width))),
      ySize(static_cast<size_t>(width) * height),
      uvSize(platform::media::I420ChromaSize(width, height)),
      size(platform::media::I420Size(width, height)) {}

VideoType RawVideoTypeToCommonVideoVideoType(RawVideoType type) {
  // There is no default label, so a compiler that warns about unhandled enumerators can point out
  // a raw type added without a mapping.
  switch (type) {
    case kVideoI420:
      return kI420;
    case kVideoYV12:
      return kYV12;
    case kVideoYUY2:
      return kYUY2;
    case kVideoUYVY:
      return kUYVY;
    case kVideoIYUV:
      return kIYUV;
    case kVideoARGB:
      return kARGB;
    case kVideoRGB24:
      return kRGB24;
    case kVideoRGB565:
      return kRGB565;
    case kVideoARGB4444:
      return kARGB4444;
    case kVideoARGB1555:
      return kARGB1555;
    case kVideoMJPEG:
      return kMJPG;
    case kVideoNV12:
      return kNV12;
    case kVideoNV21:
      return kNV21;
    case kVideoBGRA:
      return kBGRA;
    case kVideoUnknown:
      break;
  }
  return kUnknown;
}

int32_t CalcBufferSize(VideoType type, uint32_t width, int32_t height) {
  const int64_t w = width;
  // Widened before abs, because the lowest 32-bit value has no positive counterpart in 32 bits.
  const int64_t h = std::abs(static_cast<int64_t>(height));
  if (!ValidSides(w, h)) return -1;
  switch (type) {
    case kI420:
    case kIYUV:
    case kYV12:
    case kNV12:
    case kNV21:
      return static_cast<int32_t>(I420Layout(static_cast<int>(w), static_cast<int>(h)).size);
    case kRGB24:
      return static_cast<int32_t>(w * h * 3);
    case kARGB:
    case kBGRA:
      // The largest result, 16384 x 16384 x 4 = 2^30, still fits the 32-bit return type; the side
      // limit is what guarantees that.
      return static_cast<int32_t>(w * h * 4);
    case kARGB4444:
    case kRGB565:
    case kARGB1555:
    case kYUY2:
    case kUYVY:
      return static_cast<int32_t>(w * h * 2);
    default:
      return -1;
  }
}

uint32_t ConvertVideoType(VideoType type) {
  switch (type) {
    // IYUV is I420 by another name (U before V).
    case kI420:
    case kIYUV:
      return libyuv::FOURCC_I420;
    case kRGB24:
      // libyuv's code for its RGB24, whose bytes lie in memory as blue, green, red.
      return libyuv::FOURCC_24BG;
    case kABGR:
      return libyuv::FOURCC_ABGR;
    case kARGB:
      return libyuv::FOURCC_ARGB;
    case kRGB565:
      return libyuv::FOURCC_RGBP;
    case kYUY2:
      return libyuv::FOURCC_YUY2;
    case kYV12:
      return libyuv::FOURCC_YV12;
    case kUYVY:
      return libyuv::FOURCC_UYVY;
    case kMJPG:
      return libyuv::FOURCC_MJPG;
    case kNV21:
      return libyuv::FOURCC_NV21;
    case kNV12:
      return libyuv::FOURCC_NV12;
    case kBGRA:
      return libyuv::FOURCC_BGRA;
    default:
      return kAnyFourcc;
  }
}

int ConvertToI420(VideoType srcVideoType, const uint8_t* srcFrame, int cropX, int cropY,
                  int srcWidth, int srcHeight, size_t sampleSize, int dstWidth, int dstHeight,
                  int dstStride, VideoRotationMode rotation, uint8_t* dstFrame) {
  const uint32_t fourcc = ConvertVideoType(srcVideoType);
  // Refused here so that the any-format code never reaches libyuv as a source format.
  if (fourcc == kAnyFourcc || srcFrame == nullptr || dstFrame == nullptr) return -1;
  const int64_t srcRows = std::abs(static_cast<int64_t>(srcHeight));
  if (!ValidSides(srcWidth, srcRows) || !ValidSides(dstWidth, std::abs(dstHeight))) return -1;
  // Rows may be further apart than the picture is wide, but not closer, or they would overwrite
  // each other.
  if (dstStride < dstWidth) return -1;
  const bool turned = rotation == kRotate90 || rotation == kRotate270;
  // libyuv crops before it turns, so a quarter turn swaps the sides: a 480 x 640 result at 90
  // degrees needs a 640 x 480 crop. The height's magnitude is used where it becomes a width, which
  // cannot carry a flip.
  const int cropWidth = turned ? std::abs(dstHeight) : dstWidth;
  const int cropHeight = turned ? dstWidth : dstHeight;
  // The crop must lie wholly inside the source: a 640-wide crop at x = 100 ends at 740 and is
  // refused for a 720-wide source.
  if (cropX < 0 || cropY < 0 || cropX + cropWidth > srcWidth ||
      cropY + std::abs(cropHeight) > srcRows) {
    return -1;
  }
  // Compared with the whole source picture, not just the crop: 640 x 480 in I420 needs 460800
  // bytes even when a corner is cut out.
  if (static_cast<int64_t>(sampleSize) < SourceBytes(srcVideoType, srcWidth, srcRows)) return -1;
  const auto dst = PlanesOf(dstFrame, dstStride, dstHeight);
  // srcHeight goes in with its sign, which is how a negative one flips the picture.
  const int result = libyuv::ConvertToI420(
      srcFrame, sampleSize, dst.y, dst.yStride, dst.u, dst.uvStride, dst.v, dst.uvStride, cropX,
      cropY, srcWidth, srcHeight, cropWidth, cropHeight, ConvertRotationMode(rotation), fourcc);
  return result == 0 ? 0 : -1;
}

int ConvertFromI420(const uint8_t* srcFrame, int srcStride, VideoType dstVideoType,
                    int dstSampleSize, int width, int height, uint8_t* dstFrame) {
  const uint32_t fourcc = ConvertVideoType(dstVideoType);
  // MJPEG has a code because it can be read, but it cannot be produced here, so it needs its own
  // refusal.
  if (fourcc == kAnyFourcc || dstVideoType == kMJPG || srcFrame == nullptr || dstFrame == nullptr ||
      !ValidSides(width, std::abs(height)) || srcStride < width) {
    return -1;
  }
  const auto src = PlanesOf(srcFrame, srcStride, height);
  const int result =
      libyuv::ConvertFromI420(src.y, src.yStride, src.u, src.uvStride, src.v, src.uvStride,
                              dstFrame, dstSampleSize, width, height, fourcc);
  return result == 0 ? 0 : -1;
}

int ConvertI420ToARGB4444(const uint8_t* srcFrame, uint8_t* dstFrame, int width, int height,
                          int dstStride) {
  return ConvertToSixteenBit(libyuv::I420ToARGB4444, srcFrame, dstFrame, width, height, dstStride);
}

int ConvertI420ToARGB1555(const uint8_t* srcFrame, uint8_t* dstFrame, int width, int height,
                          int dstStride) {
  return ConvertToSixteenBit(libyuv::I420ToARGB1555, srcFrame, dstFrame, width, height, dstStride);
}

int ConvertI420ToRGB565(const uint8_t* srcFrame, uint8_t* dstFrame, int width, int height) {
  if (srcFrame == nullptr || dstFrame == nullptr) return -1;
  const auto src = PlanesOf(srcFrame, width, height);
  // The rows are packed at two bytes a pixel, and libyuv's result is returned unchanged.
  return libyuv::I420ToRGB565(src.y, src.yStride, src.u, src.uvStride, src.v, src.uvStride,
                              dstFrame, 2 * width, width, height);
}

int MirrorI420LeftRight(const uint8_t* srcFrame, uint8_t* dstFrame, int width, int height) {
  if (srcFrame == nullptr || dstFrame == nullptr) return -1;
  const auto src = PlanesOf(srcFrame, width, height);
  const auto dst = PlanesOf(dstFrame, width, height);
  // Reverses the rows of all three planes, so the colours move with the brightness.
  return libyuv::I420Mirror(src.y, src.yStride, src.u, src.uvStride, src.v, src.uvStride, dst.y,
                            dst.yStride, dst.u, dst.uvStride, dst.v, dst.uvStride, width, height);
}

int MirrorI420UpDown(const uint8_t* srcFrame, uint8_t* dstFrame, int width, int height) {
  if (srcFrame == nullptr || dstFrame == nullptr) return -1;
  const auto src = PlanesOf(srcFrame, width, height);
  const auto dst = PlanesOf(dstFrame, width, height);
  // A copy with a negated height takes the source rows from the bottom up: with 4 rows, row 3
  // lands in row 0, and chroma row 1 in chroma row 0. The two frames must not overlap, or rows
  // would be overwritten before they are read.
  return libyuv::I420Copy(src.y, src.yStride, src.u, src.uvStride, src.v, src.uvStride, dst.y,
                          dst.yStride, dst.u, dst.uvStride, dst.v, dst.uvStride, width, -height);
}

}  // namespace tessaromedia
