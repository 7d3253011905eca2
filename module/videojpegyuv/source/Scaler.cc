/*
 * Scales three-plane 4:2:0 pictures with libyuv. Set checks and stores the sizes and filter, and
 * Scale works out both layouts from them for each picture, replacing the caller's buffer when it
 * is too small.
 */
#include "module/videojpegyuv/source/Scaler.h"

#include <libyuv/scale.h>

namespace tessaromedia {

namespace {

// The U and V order does not matter here: both chroma planes are scaled alike and Set demands
// equal types, so the order is kept.
bool Planar(VideoType type) { return type == kI420 || type == kIYUV || type == kYV12; }

libyuv::FilterMode FilterOf(ScaleMethod method) {
  switch (method) {
    case kScalePoint:
      return libyuv::kFilterNone;
    case kScaleBilinear:
      return libyuv::kFilterBilinear;
    case kScaleBox:
      break;
  }
  return libyuv::kFilterBox;
}

}  // namespace

int Scaler::Set(int srcWidth, int srcHeight, int dstWidth, int dstHeight, VideoType srcVideoType,
                VideoType dstVideoType, ScaleMethod method) {
  // Cleared first, so that a refused Set makes Scale return -2 instead of using the earlier sizes.
  set_ = false;
  if (srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0) return -1;
  if (srcVideoType != dstVideoType || !Planar(srcVideoType)) return -1;
  srcWidth_ = srcWidth;
  srcHeight_ = srcHeight;
  dstWidth_ = dstWidth;
  dstHeight_ = dstHeight;
  method_ = method;
  set_ = true;
  return 0;
}

int Scaler::Scale(const uint8_t* srcFrame, uint8_t*& dstFrame, int& dstSize) {
  if (srcFrame == nullptr) return -1;
  if (!set_) return -2;
  const I420Layout dst(dstWidth_, dstHeight_);
  const int required = static_cast<int>(dst.size);
  // A larger buffer is kept and dstSize stays as it was. For 4 x 4 the need is 16 + 4 + 4 = 24
  // bytes.
  if (dstFrame != nullptr && dstSize < required) {
    delete[] dstFrame;
    dstFrame = nullptr;
  }
  if (dstFrame == nullptr) {
    dstFrame = new uint8_t[required];
    dstSize = required;
  }
  const I420Layout src(srcWidth_, srcHeight_);
  const uint8_t* srcU = srcFrame + src.ySize;
  uint8_t* dstU = dstFrame + dst.ySize;
  return libyuv::I420Scale(srcFrame, src.yStride, srcU, src.uvStride, srcU + src.uvSize,
                           src.uvStride, srcWidth_, srcHeight_, dstFrame, dst.yStride, dstU,
                           dst.uvStride, dstU + dst.uvSize, dst.uvStride, dstWidth_, dstHeight_,
                           FilterOf(method_));
}

}  // namespace tessaromedia
