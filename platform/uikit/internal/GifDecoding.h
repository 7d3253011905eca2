#pragma once

#include <cairo.h>

#include <cstdint>
#include <vector>

namespace platform::uikit {

bool isGIF(const std::vector<uint8_t>& data);
// The first frame of a GIF file as an ARGB32 surface (FFmpeg's decoder); null when it does not
// decode, its image data ends before its last pixel, or FFmpeg cannot be loaded.
cairo_surface_t* decodeGIF(const std::vector<uint8_t>& data);

}  // namespace platform::uikit
