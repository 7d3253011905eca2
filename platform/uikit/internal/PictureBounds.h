#pragma once

#include <cstdint>

namespace platform::uikit {

// The largest picture the toolkit decodes, read from a file's header before any pixel is
// decoded; a larger one is refused like an undecodable file. Phone cameras give 12 million pixels
// (4000 x 3000, 4032 x 3024) and up to 24 million, panoramas up to 16384 pixels across; a decoded
// picture of the bound takes 128 MiB.
inline constexpr uint32_t kMaxPictureSide = 16384;
inline constexpr uint64_t kMaxPicturePixels = uint64_t{1} << 25;

inline bool pictureSizeAllowed(uint64_t width, uint64_t height) {
  return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
         width * height <= kMaxPicturePixels;
}

}  // namespace platform::uikit
