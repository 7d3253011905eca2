#pragma once

#include <cstdint>

#include "module/videojpegyuv/source/YuvHelpers.h"

namespace tessaromedia {

enum ScaleMethod : int32_t {
  kScalePoint = 0,
  kScaleBilinear = 1,
  kScaleBox = 2,  // each destination pixel averages the source pixels it covers
};

// Scales planar pictures (I420, IYUV or YV12) from one size to another. Set once per size pair,
// then Scale each picture. One thread at a time.
class Scaler {
 public:
  // 0; -1 for a side of 0 or less, or types that differ or are not planar (the scaler is then not
  // set).
  int Set(int srcWidth, int srcHeight, int dstWidth, int dstHeight, VideoType srcVideoType,
          VideoType dstVideoType, ScaleMethod method);

  // Scales the picture at `srcFrame` into `dstFrame`, both in I420Layout. A destination of
  // `dstSize` bytes too small for the set size is released (delete[]) and a new one of the needed
  // size allocated (new[]), updating `dstSize`. 0; -1 for a null source; -2 when not set; the
  // conversion library's error otherwise.
  int Scale(const uint8_t* srcFrame, uint8_t*& dstFrame, int& dstSize);

 private:
  ScaleMethod method_ = kScaleBox;
  int srcWidth_ = 0;
  int srcHeight_ = 0;
  int dstWidth_ = 0;
  int dstHeight_ = 0;
  bool set_ = false;
};

}  // namespace tessaromedia
