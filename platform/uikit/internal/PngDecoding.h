#pragma once

#include <cstdint>
#include <vector>

#include "platform/uikit/internal/PictureBounds.h"

typedef struct _cairo_surface cairo_surface_t;

namespace platform::uikit {

bool isPNG(const std::vector<uint8_t>& data);

// A PNG file's picture as an ARGB32 surface at 1/`reduction` of its size (see ReducedPicture):
// its rows are inflated, unfiltered and averaged one at a time (an interlaced file's passes
// alike), so that no more than the reduced picture is held, and inflating stops at the last row
// (image data past it costs nothing, however much it would inflate to). Every colour type and
// bit depth; 16-bit samples are rounded to 8 bits, and a transparent colour or palette alpha is
// applied; gamma and colour profiles are not. Null when the file does not decode: a chunk before
// the picture's end that claims more bytes than the file holds, a critical chunk whose CRC is
// wrong, a header or palette PNG does not allow, a picture over the toolkit's bounds as stored
// or as reduced (a longer side reduced further within the bound as `longSides` says), or image
// data that ends before the last pixel.
cairo_surface_t* decodePNG(const std::vector<uint8_t>& data, int reduction = 1,
                           LongSides longSides = LongSides::kRefused);

}  // namespace platform::uikit
