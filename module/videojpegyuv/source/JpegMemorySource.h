#pragma once

#include <cstddef>
#include <cstdint>

struct jpeg_decompress_struct;

namespace tessaromedia {

// Makes `data` (`size` bytes, kept alive by the caller until decompression ends) the JPEG
// decompressor's input. The source manager comes from the decompressor's permanent pool, so it
// lives as long as the decompressor; a decompressor that already has one reuses it. At the end of
// the data the decompressor is told that no more will come (it suspends), so truncated input
// reads as missing lines, never past the data.
void JpegMemorySource(jpeg_decompress_struct* cinfo, const uint8_t* data, size_t size);

}  // namespace tessaromedia
