#pragma once

#include <cstdint>

namespace platform::uikit {

// The largest picture the toolkit decodes, read from a file's header before any pixel is
// decoded; a larger one is refused like an undecodable file. Phone cameras give 12 million pixels
// (4000 x 3000, 4032 x 3024) and up to 24 million, panoramas up to 16384 pixels across; a decoded
// picture of the bound takes 128 MiB.
inline constexpr uint32_t kMaxPictureSide = 16384;
inline constexpr uint64_t kMaxPicturePixels = uint64_t{1} << 25;
// A stored picture with a longer side (a panorama of 30000 x 600, say) decodes only reduced to
// within kMaxPictureSide. The pixel bound holds still, as a decode's work grows with the stored
// pixels; and a decoder holds a row or two of the stored picture at once (65535 pixels of 16-bit
// RGBA take 512 KiB).
inline constexpr uint32_t kMaxStoredSide = 65535;

// Whether a picture of `width` x `height` may be decoded whole.
inline bool pictureSizeAllowed(uint64_t width, uint64_t height) {
  return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
         width * height <= kMaxPicturePixels;
}

// Whether a stored picture of `width` x `height` may be decoded at all (reduced, at least).
inline bool storedSizeAllowed(uint64_t width, uint64_t height) {
  return width > 0 && height > 0 && width <= kMaxStoredSide && height <= kMaxStoredSide &&
         width * height <= kMaxPicturePixels;
}

// Whether a stored picture of `width` x `height` may be decoded to `decodedWidth` x
// `decodedHeight`.
inline bool decodedSizeAllowed(uint64_t width, uint64_t height, uint64_t decodedWidth,
                               uint64_t decodedHeight) {
  return storedSizeAllowed(width, height) && pictureSizeAllowed(decodedWidth, decodedHeight);
}

// What a decode does with a stored side over kMaxPictureSide: refuses the picture (asked for
// whole), or reduces it further to within that side (asked for reduced already).
enum class LongSides { kRefused, kReducedWithin };

// The least whole reduction that brings a stored picture of `width` x `height` within
// kMaxPictureSide on both sides.
inline int leastReductionWithinSide(uint64_t width, uint64_t height) {
  const uint64_t longer = width > height ? width : height;
  return int((longer + kMaxPictureSide - 1) / kMaxPictureSide);
}

}  // namespace platform::uikit
