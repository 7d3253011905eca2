#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testbed {

// Small files that decode to huge pictures, and a small file that claims a huge chunk.

// A PNG of `width` x `height` black RGB pixels, its image data a zlib stream of zero rows: 20000
// x 20000 takes about 1.2 MB and inflates to 1.2 GB.
std::vector<uint8_t> ZeroPng(uint32_t width, uint32_t height);

// A baseline 4:2:0 JPEG of `width` x `height` grey pixels whose Huffman tables hold one one-bit
// code each, so that every block is two zero bits: 20000 x 20000 takes about 2.3 MB.
std::vector<uint8_t> GreyJpeg(uint16_t width, uint16_t height);

// A GIF of one black pixel drawn on a logical screen of `width` x `height`.
std::vector<uint8_t> DotGif(uint16_t width, uint16_t height);
// A GIF screen of `width` x `height` with one image of `imageWidth` x `imageHeight` at the
// origin whose LZW data gives one black pixel.
std::vector<uint8_t> OnePixelGif(uint16_t width, uint16_t height, uint16_t imageWidth,
                                 uint16_t imageHeight);

// Pictures whose data ends before their pixels.

// GreyJpeg(width, height) cut `scanBytes` into its scan data, then its end marker when
// `endMarker`: 5792 x 5792 cut after 76 bytes is a 220-byte file.
std::vector<uint8_t> CutGreyJpeg(uint16_t width, uint16_t height, size_t scanBytes,
                                 bool endMarker);
// A GIF whose one image covers its whole screen of `width` x `height`, its LZW data giving one
// pixel: 35 bytes.
std::vector<uint8_t> ShortGif(uint16_t width, uint16_t height);

// 44 bytes: a PNG header of 160 x 120, then a text chunk that claims 0x7FFFFFFF bytes and holds
// three.
std::vector<uint8_t> PngClaimingAHugeChunk();

}  // namespace testbed
