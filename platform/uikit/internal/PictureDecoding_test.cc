// Covers the toolkit's own PNG and GIF decoding and the reduction they decode into: every PNG
// colour type, bit depth and filter, interlaced or not; a GIF's first image placed on its screen
// (interlaced rows, its own colour table, a transparent index, an image reaching past the
// screen); reduced pictures as the block averages of the whole; damaged files; JPEGs in CMYK and
// YCCK; and cut files of every format, which give the whole picture or none.

#include <cairo.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/UIImage.h"
#include "platform/uikit/internal/Bitmap.h"
#include "platform/uikit/internal/GifDecoding.h"
#include "platform/uikit/internal/PngDecoding.h"
#include "testing/hostile/PictureBombs.h"

namespace {

using platform::uikit::Bitmap;

// --- A PNG writer of every colour type, depth and filter, for the decoder to read.

struct PngPicture {
  int width = 1, height = 1;
  int colourType = 6;  // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
  int depth = 8;
  bool interlaced = false;
  // Each pixel's samples at the depth, channel by channel (the index for a palette).
  std::vector<std::vector<uint32_t>> samples;
  std::vector<uint32_t> palette;  // 0xRRGGBB
  std::vector<uint8_t> transparency;  // the tRNS chunk's body, when not empty
};

// Indexed by the PNG colour type. Types 1 and 5 do not exist; their zeros only keep the later
// entries in place.
int channelsOf(int colourType) {
  static constexpr int kChannels[] = {1, 0, 3, 1, 2, 0, 4};
  return kChannels[colourType];
}

// Writes the lowest `bytes` bytes of the value, highest first, and drops what lies above them:
// 0x102030 in 3 bytes gives 10, 20, 30 in hexadecimal.
void appendBigEndian(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

void appendChunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& body) {
  appendBigEndian(png, uint32_t(body.size()), 4);
  // Taken after the length is written, because a chunk's CRC covers its type and body but not its
  // length.
  const size_t typeAt = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), body.begin(), body.end());
  appendBigEndian(png, uint32_t(crc32(0, png.data() + typeAt, uInt(png.size() - typeAt))), 4);
}

// PNG's fourth predictor: whichever of left, above and above-left is nearest to a + b - c. With a
// = 10, b = 20 and c = 12 the estimate is 18, the distances are 8, 2 and 6, and b wins. Ties go to
// a, then b, in the order the format fixes.
uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// The pixels of a pass (the whole picture, or one of Adam7's), as the PNG's filtered rows: row
// r takes filter r % 5.
void appendPass(const PngPicture& picture, int x0, int y0, int dx, int dy,
                std::vector<uint8_t>& raw) {
  const int bits = picture.depth * channelsOf(picture.colourType);
  // How many bytes back the filters find the pixel to the left: 8 for 16-bit RGBA, and 1 where
  // several pixels share a byte.
  const int unit = std::max(1, bits / 8);
  std::vector<uint8_t> above;
  for (int y = y0, row = 0; y < picture.height; y += dy, ++row) {
    std::vector<uint8_t> line;
    uint32_t held = 0;
    int heldBits = 0;
    for (int x = x0; x < picture.width; x += dx) {
      for (uint32_t sample : picture.samples[size_t(y) * picture.width + x]) {
        if (picture.depth >= 8) {
          appendBigEndian(line, sample, picture.depth / 8);
          continue;
        }
        // Packs small samples from the high bits down. Depths 1, 2 and 4 all divide 8, so the
        // count reaches exactly 8 and no sample straddles two bytes.
        held = held << picture.depth | sample;
        heldBits += picture.depth;
        if (heldBits == 8) {
          line.push_back(uint8_t(held));
          held = 0;
          heldBits = 0;
        }
      }
    }
    if (line.empty() && heldBits == 0) return;  // a pass without pixels has no rows
    // Moves the last pixels to the high end of their byte: 13 pixels of 1 bit fill one byte and
    // leave 5 bits, which shift up by 3.
    if (heldBits > 0) line.push_back(uint8_t(held << (8 - heldBits)));
    // The first row of each pass is predicted from zeros. `above` is local to the call, so no pass
    // sees the last row of the one before it.
    if (above.empty()) above.assign(line.size(), 0);
    const uint8_t filter = uint8_t(row % 5);
    raw.push_back(filter);
    for (size_t i = 0; i < line.size(); ++i) {
      // Predictions read `line` and `above`, which hold the bytes before filtering, as a decoder
      // has restored them by the time it needs them.
      const int a = i >= size_t(unit) ? line[i - unit] : 0;
      const int b = above[i];
      const int c = i >= size_t(unit) ? above[i - unit] : 0;
      // Ordered by PNG's filter type, so that the filter byte picks its own prediction: none,
      // left, above, average, Paeth. The average is taken in int, where a + b cannot overflow a
      // byte.
      const int predictions[] = {0, a, b, (a + b) / 2, paeth(a, b, c)};
      // The difference wraps modulo 256, and the decoder's addition wraps back: 3 less a
      // prediction of 5 is stored as 254.
      raw.push_back(uint8_t(line[i] - predictions[filter]));
    }
    above = line;
  }
}

// A PNG file of `picture`'s header, palette and transparency, whose image data is `raw`
// (filtered rows) compressed.
std::vector<uint8_t> pngWithData(const PngPicture& picture, const std::vector<uint8_t>& raw) {
  // compressBound gives the worst-case size; compress2 then sets `length` to the bytes really
  // used, and the buffer is cut to that.
  std::vector<uint8_t> compressed(compressBound(uLong(raw.size())));
  uLongf length = uLongf(compressed.size());
  compress2(compressed.data(), &length, raw.data(), uLong(raw.size()), 9);
  compressed.resize(length);

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  appendBigEndian(header, uint32_t(picture.width), 4);
  appendBigEndian(header, uint32_t(picture.height), 4);
  header.insert(header.end(),
                {uint8_t(picture.depth), uint8_t(picture.colourType), 0, 0,
                 uint8_t(picture.interlaced)});
  appendChunk(png, "IHDR", header);
  // An empty palette writes no chunk at all, which the damaged-file test uses to make a palette
  // picture without one.
  if (!picture.palette.empty()) {
    std::vector<uint8_t> body;
    for (uint32_t rgb : picture.palette) appendBigEndian(body, rgb, 3);
    appendChunk(png, "PLTE", body);
  }
  if (!picture.transparency.empty()) appendChunk(png, "tRNS", picture.transparency);
  // The image data in two chunks, as a decoder must read them one after the other.
  const size_t half = compressed.size() / 2;
  appendChunk(png, "IDAT", {compressed.begin(), compressed.begin() + ptrdiff_t(half)});
  appendChunk(png, "IDAT", {compressed.begin() + ptrdiff_t(half), compressed.end()});
  appendChunk(png, "IEND", {});
  return png;
}

std::vector<uint8_t> pngOf(const PngPicture& picture) {
  std::vector<uint8_t> raw;
  if (picture.interlaced) {
    // Each entry is a pass's first column and row, then its column and row steps. The passes must
    // be written in this order, as the file does not mark where one ends.
    static constexpr int kAdam7[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                         {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    for (const auto& [x, y, dx, dy] : kAdam7) appendPass(picture, x, y, dx, dy, raw);
  } else {
    appendPass(picture, 0, 0, 1, 1, raw);
  }
  return pngWithData(picture, raw);
}

// Samples that change from pixel to pixel and reach both ends of the depth.
PngPicture patterned(int colourType, int depth, int width, int height) {
  PngPicture picture;
  picture.width = width;
  picture.height = height;
  picture.colourType = colourType;
  picture.depth = depth;
  const uint32_t maximum = (1u << depth) - 1;
  const int channels = channelsOf(colourType);
  for (int i = 0; i < width * height; ++i) {
    std::vector<uint32_t> samples;
    for (int c = 0; c < channels; ++c) {
      const uint32_t step = uint32_t(i * 7 + c * 3);
      // Cycles through the maximum, zero and scattered values. For the first channel, pixel 0 has
      // step 0 and takes the maximum; pixel 3 has step 21 and takes 0. The remainder keeps the
      // others within the depth, so palette indices stay inside the palette built below.
      samples.push_back(step % 5 == 0 ? maximum : step % 5 == 1 ? 0 : (step * 2654435761u) % (maximum + 1));
    }
    picture.samples.push_back(samples);
  }
  if (colourType == 3) {
    // From index 15 on the value passes 24 bits. The file keeps its low three bytes, and
    // expectedPixels overwrites the top byte with the alpha, so both sides agree on the colour.
    for (uint32_t i = 0; i <= maximum; ++i) picture.palette.push_back(0x102030u * (i + 1) + i);
  }
  return picture;
}

// What each pixel of `picture` shows, as 0xAARRGGBB (0 where transparent).
std::vector<uint32_t> expectedPixels(const PngPicture& picture) {
  const uint32_t maximum = (1u << picture.depth) - 1;
  // Scales a sample to 8 bits. 16-bit samples are rounded: 128 gives 0 and 129 gives 1. At smaller
  // depths 255 divides evenly by the maximum, so the result is exact: a 2-bit sample of 2 gives
  // 170.
  auto eight = [&](uint32_t sample) {
    return picture.depth == 16 ? (sample * 255 + 32767) / 65535 : sample * 255 / maximum;
  };
  std::vector<uint32_t> pixels;
  for (const std::vector<uint32_t>& s : picture.samples) {
    uint32_t argb = 0;
    switch (picture.colourType) {
      case 0: argb = 0xFF000000u | eight(s[0]) * 0x010101u; break;
      case 2: argb = 0xFF000000u | eight(s[0]) << 16 | eight(s[1]) << 8 | eight(s[2]); break;
      case 3: argb = 0xFF000000u | picture.palette[s[0]]; break;
      case 4: argb = eight(s[1]) << 24 | eight(s[0]) * 0x010101u; break;
      default: argb = eight(s[3]) << 24 | eight(s[0]) << 16 | eight(s[1]) << 8 | eight(s[2]);
    }
    const std::vector<uint8_t>& key = picture.transparency;
    // The chunk may list fewer alphas than the palette has colours; the entries past its end stay
    // opaque.
    if (picture.colourType == 3 && s[0] < key.size()) argb = uint32_t(key[s[0]]) << 24 | (argb & 0xFFFFFF);
    // A colour key holds two big-endian bytes for each channel, whatever the depth. It is compared
    // with the samples as stored, so a 16-bit sample that merely scales to the same 8-bit colour
    // stays opaque.
    auto keyed = [&](size_t i) { return uint32_t(key[2 * i] << 8 | key[2 * i + 1]); };
    if ((picture.colourType == 0 && key.size() == 2 && s[0] == keyed(0)) ||
        (picture.colourType == 2 && key.size() == 6 && s[0] == keyed(0) && s[1] == keyed(1) &&
         s[2] == keyed(2))) {
      argb = 0;
    }
    pixels.push_back(argb >> 24 == 0 ? 0 : argb);
  }
  return pixels;
}

// The surface's pixels as stored (premultiplied), rows from the top; the surface is destroyed.
std::vector<uint32_t> premultipliedPixelsOf(cairo_surface_t* surface) {
  // An undecoded picture becomes an empty list, which fails the comparison with the expected
  // pixels instead of crashing.
  if (!surface) return {};
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  std::vector<uint32_t> pixels(size_t(width) * height);
  for (int y = 0; y < height; ++y) {
    // Copied row by row, because the surface's stride may be longer than its pixels.
    std::memcpy(&pixels[size_t(y) * width], data + size_t(y) * cairo_image_surface_get_stride(surface),
                4 * size_t(width));
  }
  cairo_surface_destroy(surface);
  return pixels;
}

// 0xAARRGGBB pixels premultiplied, each channel rounded.
std::vector<uint32_t> premultiplied(std::vector<uint32_t> pixels) {
  for (uint32_t& p : pixels) {
    const uint32_t alpha = p >> 24;
    // Adding 127 before the division rounds to the nearest step: 200 at alpha 77 is 60.39 and
    // gives 60.
    auto times = [alpha](uint32_t channel) { return (channel * alpha + 127) / 255; };
    p = alpha << 24 | times((p >> 16) & 0xFF) << 16 | times((p >> 8) & 0xFF) << 8 | times(p & 0xFF);
  }
  return pixels;
}

// Checks that `reduced` holds, for each `reduction` x `reduction` block of `whole` (rows from
// the top, `width` wide), the block's average of premultiplied pixels, within one step.
void expectBlockAverages(const std::vector<uint32_t>& whole, int width, int height,
                         cairo_surface_t* reduced, int reduction) {
  // A failed assertion returns from this helper only; the calling test goes on to its next case.
  ASSERT_TRUE(reduced);
  // Rounded up, so that a partial block at the right or bottom edge gets its own pixel: 13 columns
  // reduced by 5 give 3 pixels, the last covering 3 columns.
  const int reducedWidth = (width + reduction - 1) / reduction;
  const int reducedHeight = (height + reduction - 1) / reduction;
  EXPECT_EQ(cairo_image_surface_get_width(reduced), reducedWidth);
  EXPECT_EQ(cairo_image_surface_get_height(reduced), reducedHeight);
  cairo_surface_flush(reduced);
  const unsigned char* data = cairo_image_surface_get_data(reduced);
  const int stride = cairo_image_surface_get_stride(reduced);
  for (int by = 0; by < reducedHeight; ++by) {
    for (int bx = 0; bx < reducedWidth; ++bx) {
      std::array<double, 4> sums{};
      int count = 0;
      for (int y = by * reduction; y < std::min(height, (by + 1) * reduction); ++y) {
        for (int x = bx * reduction; x < std::min(width, (bx + 1) * reduction); ++x) {
          const uint32_t p = whole[size_t(y) * width + x];
          const double alpha = (p >> 24) / 255.0;
          for (int c = 0; c < 4; ++c) {
            const double channel = (p >> (8 * c)) & 0xFF;
            // Byte 3 is the alpha itself and is summed as it is; the colours are weighted by it,
            // so a transparent pixel adds no colour.
            sums[c] += c == 3 ? channel : channel * alpha;
          }
          ++count;
        }
      }
      uint32_t got;
      std::memcpy(&got, data + size_t(by) * stride + 4 * size_t(bx), 4);
      for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(testing::Message() << "block " << bx << "," << by << " channel " << c);
        // Divided by the pixels really in the block, not by the reduction squared, so that edge
        // blocks are not darkened.
        EXPECT_NEAR(double((got >> (8 * c)) & 0xFF), sums[c] / count, 1.0);
      }
    }
  }
  cairo_surface_destroy(reduced);
}

TEST(PngDecoding, EveryColourTypeDepthAndFilterDecodesToItsColours) {
  struct Case {
    int colourType, depth;
    std::vector<uint8_t> transparency;
  };
  // The third member is the tRNS body, whose form follows the colour type: a two-byte key for grey
  // ({0, 255} makes white transparent at depth 8), a six-byte key for RGB, or one alpha for each
  // of the first palette entries.
  const Case cases[] = {
      {0, 1, {}}, {0, 2, {}}, {0, 4, {}}, {0, 8, {0, 255}}, {0, 16, {}}, {0, 16, {0, 0}},
      {2, 8, {}}, {2, 8, {0, 255, 0, 0, 0, 255}}, {2, 16, {}},
      {3, 1, {}}, {3, 2, {0, 128}}, {3, 4, {}}, {3, 8, {255, 0, 77}},
      {4, 8, {}}, {4, 16, {}}, {6, 8, {}}, {6, 16, {}},
  };
  for (const Case& c : cases) {
    // 13 columns leave a part-filled byte at depths 1, 2 and 4, and 11 rows use each filter at
    // least twice when not interlaced. A single pixel leaves the later passes of an interlaced
    // file empty.
    for (const auto& [width, height] : {std::pair{13, 11}, {1, 1}, {5, 3}}) {
      for (bool interlaced : {false, true}) {
        SCOPED_TRACE(testing::Message() << "type " << c.colourType << " depth " << c.depth
                                        << (c.transparency.empty() ? "" : " with tRNS") << " "
                                        << width << "x" << height
                                        << (interlaced ? " interlaced" : ""));
        PngPicture picture = patterned(c.colourType, c.depth, width, height);
        picture.interlaced = interlaced;
        picture.transparency = c.transparency;
        EXPECT_EQ(premultipliedPixelsOf(platform::uikit::decodePNG(pngOf(picture), 1)),
                  premultiplied(expectedPixels(picture)));
      }
    }
  }
}

TEST(PngDecoding, ReducedPicturesAreTheBlockAveragesOfTheWhole) {
  for (bool interlaced : {false, true}) {
    PngPicture picture = patterned(6, 8, 13, 11);
    picture.interlaced = interlaced;
    const std::vector<uint8_t> png = pngOf(picture);
    // 13 equals the width and 20 exceeds both sides; each must give one pixel that averages all
    // 143.
    for (int reduction : {2, 3, 5, 13, 20}) {
      SCOPED_TRACE(testing::Message() << "1/" << reduction << (interlaced ? " interlaced" : ""));
      expectBlockAverages(expectedPixels(picture), 13, 11,
                          platform::uikit::decodePNG(png, reduction), reduction);
    }
  }
}

TEST(PngDecoding, DamagedFilesAreRefused) {
  const PngPicture grey = patterned(0, 8, 4, 4);
  const std::vector<uint8_t> good = pngOf(grey);
  // The signature, then the header chunk: its length, type, 13 bytes of body, CRC.
  constexpr size_t kHeaderBody = 16;
  constexpr size_t kHeaderCrc = kHeaderBody + 13;
  // Changes one byte of the good file. With `newCrc` the header's CRC is made to match again, so
  // that the file has to be refused for the value and not for the checksum.
  auto changed = [&good](size_t at, uint8_t value, bool newCrc) {
    std::vector<uint8_t> bytes = good;
    bytes[at] = value;
    if (newCrc) {
      // Covers 17 bytes from offset 12: the chunk's 4-byte type and its 13-byte body.
      const uint32_t crc = uint32_t(crc32(0, bytes.data() + kHeaderBody - 4, 17));
      for (int i = 0; i < 4; ++i) bytes[kHeaderCrc + i] = uint8_t(crc >> (24 - 8 * i));
    }
    return bytes;
  };
  PngPicture paletteless = patterned(3, 8, 4, 4);
  paletteless.palette.clear();
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // The header's depth and colour type follow its two 4-byte sizes, at 8 and 9. The last 12 bytes
  // of the file are the IEND chunk and the 4 before them the last IDAT's CRC, so size - 20 falls
  // in the image data. The 4 x 4 grey picture unpacks to 4 rows of 5 bytes, the filter byte first.
  const Case cases[] = {
      {"a header whose CRC is off", changed(kHeaderCrc, good[kHeaderCrc] ^ 1, false)},
      {"image data whose CRC is off", changed(good.size() - 20, good[good.size() - 20] ^ 1, false)},
      {"a bit depth PNG does not have", changed(kHeaderBody + 8, 3, true)},
      {"a colour type PNG does not have", changed(kHeaderBody + 9, 5, true)},
      {"a filter type 5", pngWithData(grey, std::vector<uint8_t>(4 * 5, 5))},
      {"rows one byte short", pngWithData(grey, std::vector<uint8_t>(4 * 5 - 1, 0))},
      {"a palette picture without its palette", pngOf(paletteless)},
      {"the signature alone", std::vector<uint8_t>(good.begin(), good.begin() + 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(platform::uikit::decodePNG(c.bytes, 2), nullptr);
  }
  // The control: the same file unchanged must decode at the same reduction, or the refusals above
  // would prove nothing.
  cairo_surface_t* decoded = platform::uikit::decodePNG(good, 2);
  EXPECT_NE(decoded, nullptr) << "the undamaged file";
  if (decoded) cairo_surface_destroy(decoded);
}

// --- GIF.

uint32_t opaque(uint32_t rgb) { return 0xFF000000u | rgb; }

TEST(GifDecoding, TheFirstImageLandsOnItsScreen) {
  auto pattern = [](uint32_t x, uint32_t y) { return uint8_t((x + 2 * y) % 4); };
  struct Case {
    const char* what;
    testbed::GifPicture picture;
  };
  auto picture = [&](uint16_t screenWidth, uint16_t screenHeight, uint16_t left, uint16_t top,
                     uint16_t width, uint16_t height) {
    testbed::GifPicture made;
    made.screenWidth = screenWidth;
    made.screenHeight = screenHeight;
    made.left = left;
    made.top = top;
    made.width = width;
    made.height = height;
    made.index = pattern;
    return made;
  };
  Case cases[] = {
      {"whole screen", picture(7, 11, 0, 0, 7, 11)},
      {"interlaced", picture(7, 11, 0, 0, 7, 11)},
      {"its own colour table", picture(7, 11, 0, 0, 7, 11)},
      {"a transparent index", picture(7, 11, 0, 0, 7, 11)},
      {"inside a larger screen", picture(9, 14, 2, 3, 7, 11)},
      {"reaching past the screen", picture(5, 6, 1, 2, 7, 11)},
  };
  // These set up the cases by their position in the array, so a case inserted above must shift the
  // indices here.
  cases[1].picture.interlaced = true;
  cases[2].picture.localTable = true;
  cases[2].picture.colours = {0x112233, 0x445566, 0x778899, 0xAABBCC};
  cases[3].picture.transparent = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const testbed::GifPicture& p = c.picture;
    std::vector<uint32_t> expected(size_t(p.screenWidth) * p.screenHeight, 0);
    // Walks only the part of the image on the screen; the rest of the screen stays transparent. In
    // the last case the 7 x 11 image at 1, 2 on a 5 x 6 screen keeps 4 columns and 4 rows.
    for (uint32_t y = 0; y < p.height && p.top + y < p.screenHeight; ++y) {
      for (uint32_t x = 0; x < p.width && p.left + x < p.screenWidth; ++x) {
        const uint8_t index = p.index(x, y);
        expected[size_t(p.top + y) * p.screenWidth + p.left + x] =
            int(index) == p.transparent ? 0 : opaque(p.colours[index]);
      }
    }
    const std::vector<uint8_t> gif = testbed::GifOf(p);
    // `expected` needs no premultiplying, as each pixel is either opaque or 0.
    EXPECT_EQ(premultipliedPixelsOf(platform::uikit::decodeGIF(gif, 1)), expected);
    for (int reduction : {2, 4}) {
      SCOPED_TRACE(reduction);
      // Blocks are counted from the screen's corner and over the screen's size, not the image's,
      // so an offset image shares its edge blocks with transparent pixels.
      expectBlockAverages(expected, p.screenWidth, p.screenHeight,
                          platform::uikit::decodeGIF(gif, reduction), reduction);
    }
  }
}

// --- JPEG in inks.

// A JPEG in CMYK or YCCK shows each colour as what its ink and the black leave of white, the
// inks read inverted where Adobe's marker says so; whole or reduced.
TEST(JpegDecoding, CmykAndYcckShowTheirColours) {
  // Magenta, half yellow and a quarter black: red 255 * 3/4, green none, blue half of that.
  constexpr uint32_t kInks = 0x00FF8040;
  // Black 0x40 leaves 255 - 64 = 191 (0xBF) for red, where there is no cyan. Full magenta leaves
  // no green. Yellow 0x80 leaves 127 of 255, and 191 * 127 / 255 is 95 (0x5F) for blue.
  constexpr uint32_t kShown = 0xFFBF005F;
  struct Case {
    const char* what;
    testbed::JpegInks inks;
  };
  const Case cases[] = {
      {"CMYK as Adobe writes it", testbed::JpegInks::kAdobeCmyk},
      {"YCCK as Adobe writes it", testbed::JpegInks::kAdobeYcck},
      {"CMYK without Adobe's marker", testbed::JpegInks::kPlainCmyk},
  };
  for (const Case& c : cases) {
    for (double factor : {1.0, 0.25}) {
      SCOPED_TRACE(testing::Message() << c.what << " at " << factor);
      auto decoded = Bitmap::decode(testbed::InkJpeg(64, 48, kInks, c.inks), factor);
      ASSERT_TRUE(decoded);
      EXPECT_EQ(decoded->width(), int(64 * factor));
      EXPECT_EQ(decoded->height(), int(48 * factor));
      const uint32_t shown = decoded->pixel(decoded->width() / 2, decoded->height() / 2);
      for (int shift = 0; shift < 32; shift += 8) {
        SCOPED_TRACE(testing::Message() << std::hex << shown << " channel at bit " << shift);
        // JPEG is lossy and the ink conversion rounds, so each channel may be a few steps off.
        EXPECT_NEAR(int((shown >> shift) & 0xFF), int((kShown >> shift) & 0xFF), 3);
      }
    }
  }
}

// A picture is never shown in part: each file cut short, at any byte (and for JPEG with its end
// marker put back), gives the whole picture or none, decoded whole or reduced.
TEST(PictureDecoding, EveryCutOfAFileGivesTheWholePictureOrNone) {
  // A JPEG whose blocks hold detail, so that a file cut after its first scans would look blurred.
  std::vector<uint32_t> detail(size_t(48) * 32);
  for (size_t i = 0; i < detail.size(); ++i) {
    const uint32_t x = uint32_t(i % 48), y = uint32_t(i / 48);
    detail[i] = 0xFF000000u | ((x * 37 + y * 11) % 256) << 16 | ((x ^ y) * 8 % 256) << 8 |
                (x * y % 256);
  }
  const std::vector<uint8_t> baseline =
      UIImageJPEGRepresentation(UIImage::imageWithPixels(48, 32, detail), 0.9);
  PngPicture interlacedPng = patterned(6, 8, 13, 11);
  interlacedPng.interlaced = true;
  testbed::GifPicture interlacedGif;
  // The image fills its screen, so the picture has no transparent border.
  interlacedGif.screenWidth = interlacedGif.width = 13;
  interlacedGif.screenHeight = interlacedGif.height = 11;
  interlacedGif.interlaced = true;
  interlacedGif.index = [](uint32_t x, uint32_t y) { return uint8_t((x * y + x) % 4); };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool jpeg;
  };
  const Case cases[] = {
      {"a PNG", pngOf(patterned(2, 8, 13, 11)), false},
      {"an interlaced PNG", pngOf(interlacedPng), false},
      {"a GIF", testbed::HalvesGif(13, 11), false},
      {"an interlaced GIF", testbed::GifOf(interlacedGif), false},
      {"a sequential JPEG", baseline, true},
      {"a progressive JPEG", testbed::JpegWithScans(baseline, testbed::JpegScans::kProgressive),
       true},
      {"a JPEG of one scan per component",
       testbed::JpegWithScans(baseline, testbed::JpegScans::kOnePerComponent), true},
  };
  for (const Case& c : cases) {
    for (double factor : {1.0, 0.5}) {
      SCOPED_TRACE(testing::Message() << c.what << " at " << factor);
      // The reference for the cuts below: the uncut bytes decoded at the same factor.
      auto whole = Bitmap::decode(c.bytes, factor);
      ASSERT_TRUE(whole);
      const std::vector<uint32_t> wholePixels = whole->pixels(0, 0, whole->width(), whole->height());
      int refused = 0;
      // Stops short of the full size, so each file tried lacks at least its last byte; length 0
      // tries an empty one.
      for (size_t length = 0; length < c.bytes.size(); ++length) {
        std::vector<uint8_t> cut(c.bytes.begin(), c.bytes.begin() + ptrdiff_t(length));
        for (bool marked : {false, true}) {
          if (marked && !c.jpeg) continue;
          std::vector<uint8_t> bytes = cut;
          // The end-of-image marker makes a cut JPEG look finished, so a decoder cannot tell the
          // cut from a missing marker alone.
          if (marked) bytes.insert(bytes.end(), {0xFF, 0xD9});
          auto decoded = Bitmap::decode(bytes, factor);
          if (!decoded) {
            ++refused;
            continue;
          }
          SCOPED_TRACE(testing::Message() << "cut to " << length << (marked ? " + end" : ""));
          ASSERT_EQ(decoded->width(), whole->width());
          ASSERT_EQ(decoded->height(), whole->height());
          // Compared exactly, as a cut may cost only bytes the pixels do not depend on. An
          // assertion rather than an expectation, so that the first wrong cut ends the test
          // instead of filling the log.
          ASSERT_EQ(decoded->pixels(0, 0, whole->width(), whole->height()), wholePixels);
        }
      }
      // Some cuts have to fail, if only the shortest; a count of 0 would mean that even an empty
      // file gave a picture.
      EXPECT_GT(refused, 0);
    }
  }
}

}  // namespace
