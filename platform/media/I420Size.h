#pragma once

#include <cstdint>

namespace platform::media {

// The one layout of an I420 picture everywhere in the tree, odd sides included: the Y plane of
// width x height bytes, then the U plane and the V plane, each I420ChromaSide(width) x
// I420ChromaSide(height) bytes, rows packed back to back. A picture of 161 x 121 is therefore
// 29,363 bytes, not 161 x 121 x 3 / 2: whoever writes a picture and whoever reads it must size
// it by these, or an odd-sized picture is cut short for the reader (ffmpeg's raw video, libyuv
// and libvpx lay odd sizes out the same way). Computed in 64 bits, so no side of 32 bits wraps.
constexpr uint64_t I420ChromaSide(uint64_t side) { return (side + 1) / 2; }

constexpr uint64_t I420ChromaSize(uint64_t width, uint64_t height) {
  return I420ChromaSide(width) * I420ChromaSide(height);
}

constexpr uint64_t I420Size(uint64_t width, uint64_t height) {
  return width * height + 2 * I420ChromaSize(width, height);
}

}  // namespace platform::media
