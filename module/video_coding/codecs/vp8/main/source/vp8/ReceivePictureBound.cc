/*
 * Turns a receive codec's size into a pixel limit and a longer-side limit, which Fits then tests
 * separately.
 */
#include "module/video_coding/codecs/vp8/main/source/vp8/ReceivePictureBound.h"

#include <algorithm>

namespace tessaromedia {

namespace {

uint64_t WholeMacroblocks(uint64_t side) { return (side + 15) / 16 * 16; }

}  // namespace

ReceivePictureBound::ReceivePictureBound(const VideoCodec& codec) {
  const uint64_t width = std::min<uint64_t>(WholeMacroblocks(codec.width), kMaxSide);
  const uint64_t height = std::min<uint64_t>(WholeMacroblocks(codec.height), kMaxSide);
  pixels_ = std::clamp(width * height, kStatedPixels, kMaxPixels);
  longSide_ = static_cast<uint32_t>(std::max<uint64_t>({width, height, kStatedLongSide}));
}

bool ReceivePictureBound::Fits(uint64_t width, uint64_t height) const {
  // The sides are tested first: both are then at most 16384, so the product cannot wrap in 64
  // bits.
  return width <= longSide_ && height <= longSide_ && width * height <= pixels_;
}

}  // namespace tessaromedia
