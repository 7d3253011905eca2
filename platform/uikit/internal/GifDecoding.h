#pragma once

#include <cairo.h>

#include <cstdint>
#include <vector>

#include "platform/uikit/internal/PictureBounds.h"

namespace platform::uikit {

bool isGIF(const std::vector<uint8_t>& data);
// The first image of a GIF file on its logical screen (the rest of the screen transparent), as
// an ARGB32 surface at 1/`reduction` of the screen's size (see ReducedPicture): its rows are
// averaged as they are decoded, so that no more than the reduced picture is held. Null when the
// file does not decode, its screen lies outside the picture bounds as stored or as reduced (a
// longer side reduced further within the bound as `longSides` says), or the first image's data
// ends before its last pixel.
cairo_surface_t* decodeGIF(const std::vector<uint8_t>& data, int reduction = 1,
                           LongSides longSides = LongSides::kRefused);

}  // namespace platform::uikit
