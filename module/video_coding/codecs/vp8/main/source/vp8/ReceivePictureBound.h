#pragma once

#include <cstdint>

#include "module/interface/VideoCodec.h"

namespace tessaromedia {

// The largest picture a receiving decoder takes before anything is allocated for it: the receive
// codec's size with its sides rounded up to whole macroblocks, or 1920 x 1088 when that is larger,
// and never beyond 16384 pixels on a side or 2^25 pixels in all. It bounds the pixels and the
// longer side, not each side in place: a peer may send its camera's other size or the picture
// turned upright.
class ReceivePictureBound {
 public:
  static constexpr uint32_t kStatedLongSide = 1920;
  static constexpr uint64_t kStatedPixels = 1920 * 1088;
  static constexpr uint32_t kMaxSide = 16384;
  static constexpr uint64_t kMaxPixels = uint64_t{1} << 25;

  ReceivePictureBound() = default;
  explicit ReceivePictureBound(const VideoCodec& codec);

  bool Fits(uint64_t width, uint64_t height) const;
  uint64_t Pixels() const { return pixels_; }
  uint32_t LongSide() const { return longSide_; }
  bool operator==(const ReceivePictureBound&) const = default;

 private:
  uint64_t pixels_ = kStatedPixels;
  uint32_t longSide_ = kStatedLongSide;
};

}  // namespace tessaromedia
