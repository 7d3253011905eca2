#pragma once

#include <cstdint>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace platform::uikit {

bool isPNG(const std::vector<uint8_t>& data);

// Whether a PNG file's chunks and header keep within what the toolkit decodes: false for a
// chunk that claims more bytes than the file holds (libpng reserves a chunk's whole claimed
// length before reading it), or a header over the picture bounds; what else is wrong is left to
// the decoder.
bool pngWithinBounds(const std::vector<uint8_t>& data);

// A PNG file's picture as an ARGB32 surface at 1/`reduction` of its size (see ReducedPicture):
// its rows are inflated, unfiltered and averaged one at a time (an interlaced file's passes
// alike), so that no more than the reduced picture is held. Every colour type and bit depth;
// 16-bit samples are rounded to 8 bits, and a transparent colour or palette alpha is applied;
// gamma and colour profiles are not. Null when the file does not decode: chunks outside
// pngWithinBounds, a critical chunk whose CRC is wrong, a header or palette PNG does not allow,
// or image data that ends before the last pixel.
cairo_surface_t* decodePNGReduced(const std::vector<uint8_t>& data, int reduction);

}  // namespace platform::uikit
