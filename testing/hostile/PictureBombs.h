#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace testbed {

// Small files that decode to huge pictures, and a small file that claims a huge chunk.

// A PNG of `width` x `height` black RGB pixels, its image data a zlib stream of zero rows: 20000
// x 20000 takes about 1.2 MB and inflates to 1.2 GB. `zerosPastRows` zero bytes more follow the
// rows in the stream: a file of 16 x 16 with 1 GiB past its rows takes about 1 MB.
std::vector<uint8_t> ZeroPng(uint32_t width, uint32_t height, uint64_t zerosPastRows = 0);

// A baseline 4:2:0 JPEG of `width` x `height` grey pixels whose Huffman tables hold one one-bit
// code each, so that every block is two zero bits: 20000 x 20000 takes about 2.3 MB.
std::vector<uint8_t> GreyJpeg(uint16_t width, uint16_t height);

// A GIF of one black pixel drawn on a logical screen of `width` x `height`.
std::vector<uint8_t> DotGif(uint16_t width, uint16_t height);
// A GIF screen of `width` x `height` with one image of `imageWidth` x `imageHeight` at the
// origin whose LZW data gives one black pixel.
std::vector<uint8_t> OnePixelGif(uint16_t width, uint16_t height, uint16_t imageWidth,
                                 uint16_t imageHeight);

// Small files of large pictures within the bounds, each decoding whole.

// A GIF file whose first image is `width` x `height` at (`left`, `top`) of the screen, each
// pixel the index (0-3) that `index` gives for it; LZW codes as long as the table lets them grow,
// the table cleared whenever it is full.
struct GifPicture {
  uint16_t screenWidth = 1, screenHeight = 1;
  uint16_t left = 0, top = 0, width = 1, height = 1;
  std::array<uint32_t, 4> colours = {0xFF0000, 0x0000FF, 0x000000, 0xFFFFFF};  // 0xRRGGBB
  bool localTable = false;  // the colours as the image's table instead of the screen's
  bool interlaced = false;  // rows coded every 8th from 0, every 8th from 4, every 4th from 2,
                            // then every 2nd from 1
  int transparent = -1;     // an index a graphic control block makes transparent
  std::function<uint8_t(uint32_t x, uint32_t y)> index = [](uint32_t, uint32_t) { return 0; };
};
std::vector<uint8_t> GifOf(const GifPicture& picture);
// A GIF of `width` x `height` whose rows above the middle are red and the rest blue: 5000 x 5000
// takes about 19 KB, 5792 x 5792 about 25 KB.
std::vector<uint8_t> HalvesGif(uint16_t width, uint16_t height);
// `picture`'s image `frames` times over, each after a graphic control block of a tenth of a
// second: a picture of 64 x 48 takes about 260 bytes a frame.
std::vector<uint8_t> AnimatedGif(const GifPicture& picture, uint32_t frames);
// `gif` made `bytes` long (at least 4 more than it is) by a comment before its trailer.
std::vector<uint8_t> PaddedGif(std::vector<uint8_t> gif, size_t bytes);

// How JpegWithScans writes a JPEG's coefficients again.
enum class JpegScans {
  kProgressive,        // libjpeg's usual progressive scans
  kOnePerComponent,    // sequential, one scan for each component
  kEveryBitApart,      // progressive, every coefficient of every component in scans of its own,
                       // its top bits first, then each lower bit in one more: 192 scans for
                       // each component, a valid progression
};
// How JpegWithScans codes the coefficients.
enum class JpegCoding {
  kHuffman,
  kArithmetic,  // a zero block takes a small fraction of a bit
};
// `jpeg` (a sequential JPEG) written again with other scans, its coefficients unchanged:
// JpegWithScans(GreyJpeg(5792, 5792), kProgressive) takes about 100 KB.
std::vector<uint8_t> JpegWithScans(const std::vector<uint8_t>& jpeg, JpegScans scans,
                                   JpegCoding coding = JpegCoding::kHuffman);
// `jpeg` with its scan `scan` (from 0, with the tables written just before it) repeated `times`
// times more right after itself: the picture is the same, but each copy of a progressive scan
// asks for coefficient bits given already, and each copy of a sequential one codes its
// components again. A scan of GreyJpeg's progressive form past the first takes a few dozen
// bytes.
std::vector<uint8_t> JpegWithScanRepeated(const std::vector<uint8_t>& jpeg, int scan, int times);

// Pictures in the less usual forms a decoder meets.

// A palette PNG of `width` x `height` whose pixel (x, y) is palette entry `index(x, y)`; the
// palette given as 0xAARRGGBB, its alpha written as a transparency chunk.
std::vector<uint8_t> PalettePng(uint32_t width, uint32_t height,
                                const std::vector<uint32_t>& palette,
                                const std::function<uint8_t(uint32_t x, uint32_t y)>& index);

// How InkJpeg writes its inks.
enum class JpegInks {
  kAdobeCmyk,  // CMYK inverted (0 is full ink), with Adobe's marker, as Adobe's programs write it
  kAdobeYcck,  // the same as YCCK: the inverted C, M and Y as luma and chroma
  kPlainCmyk,  // CMYK as is (255 is full ink), without Adobe's marker
};
// A JPEG of `width` x `height` pixels, each the inks `cmyk` (0xCCMMYYKK, 255 full ink).
std::vector<uint8_t> InkJpeg(uint16_t width, uint16_t height, uint32_t cmyk, JpegInks inks);

// A baseline JPEG (4:2:0, quality 90) of `width` x `height` pixels, each the colour (0xRRGGBB)
// `colour` gives for it, written a row at a time.
std::vector<uint8_t> RgbJpeg(uint16_t width, uint16_t height,
                             const std::function<uint32_t(uint32_t x, uint32_t y)>& colour);

// A progressive JPEG of `width` x `height` seeded noise with a restart marker after every MCU:
// its scan data hold many 0xFF bytes (each stuffed) and restart markers of all eight kinds.
std::vector<uint8_t> NoisyJpeg(uint16_t width, uint16_t height);

// Pictures whose data ends before their pixels.

// `jpeg` cut after its first `scans` scans (before the next scan's header), then its end marker
// when `endMarker`.
std::vector<uint8_t> FirstScansOf(const std::vector<uint8_t>& jpeg, int scans, bool endMarker);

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
