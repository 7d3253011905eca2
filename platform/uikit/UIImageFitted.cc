#include "platform/uikit/UIImageFitted.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/uikit/internal/Bitmap.h"
#include "platform/uikit/internal/Exif.h"
#include "platform/uikit/internal/ImageDrawing.h"
#include "platform/uikit/internal/PictureBounds.h"

namespace {

using platform::uikit::Bitmap;

uint32_t bigEndian(const uint8_t* bytes, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
  return value;
}

// The next `count` bytes of the file; false when it ends first.
bool readBytes(std::istream& in, uint8_t* out, size_t count) {
  return static_cast<bool>(in.read(reinterpret_cast<char*>(out), std::streamsize(count)));
}

bool isFrameHeader(uint8_t marker) {
  // SOF0-SOF15 but DHT (C4), JPG (C8) and DAC (CC), which share the range.
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Walks the segments after the start marker up to the frame header, skipping each by its length.
std::optional<CGSize> jpegSize(std::istream& in) {
  constexpr int kMaxSegments = 1024;
  uint8_t bytes[5];
  for (int segment = 0; segment < kMaxSegments; ++segment) {
    int marker = 0xFF;
    while (marker == 0xFF) marker = in.get();  // fill bytes before the marker's code
    if (marker == EOF) return std::nullopt;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // the scan before any frame
    if (!readBytes(in, bytes, 2)) return std::nullopt;
    const uint32_t length = bigEndian(bytes, 2);
    if (length < 2) return std::nullopt;
    if (isFrameHeader(static_cast<uint8_t>(marker))) {
      // precision, height, width
      if (length < 7 || !readBytes(in, bytes, 5)) return std::nullopt;
      return CGSizeMake(bigEndian(bytes + 3, 2), bigEndian(bytes + 1, 2));
    }
    if (!in.seekg(std::streamoff(length - 2), std::ios::cur)) return std::nullopt;
    // libjpeg passes over stray bytes before a marker, and so does this.
    for (int c = in.get(); c != 0xFF; c = in.get()) {
      if (c == EOF) return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<CGSize> headerSize(std::istream& in) {
  std::array<uint8_t, 24> head{};
  in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
  const size_t length = static_cast<size_t>(in.gcount());
  in.clear();
  if (length >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) {
    if (!in.seekg(2)) return std::nullopt;
    return jpegSize(in);
  }
  // The signature, then the first chunk: IHDR, 13 bytes long, width and height first.
  static const uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                                 0,    0,   0,   13,  'I',  'H',  'D',  'R'};
  if (length >= 24 && std::equal(std::begin(kPng), std::end(kPng), head.begin())) {
    return CGSizeMake(bigEndian(&head[16], 4), bigEndian(&head[20], 4));
  }
  // The signature, then the logical screen's width and height, little-endian.
  if (length >= 10 && (std::equal(head.begin(), head.begin() + 6, "GIF87a") ||
                       std::equal(head.begin(), head.begin() + 6, "GIF89a"))) {
    return CGSizeMake(head[6] | head[7] << 8, head[8] | head[9] << 8);
  }
  return std::nullopt;
}

// `picture` drawn upright into `width` x `height` pixels.
std::shared_ptr<UIImage> drawnInto(const UIImage& picture, int width, int height) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_t* cairo = cairo_create(surface);
  platform::uikit::drawImage(cairo, picture, CGRectMake(0, 0, width, height));
  cairo_destroy(cairo);
  cairo_surface_flush(surface);
  return std::make_shared<UIImage>(std::make_shared<Bitmap>(surface), 1, "", CGSizeZero);
}

}  // namespace

std::optional<CGSize> UIImagePixelSizeOfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::optional<CGSize> size = headerSize(in);
  if (!size || !platform::uikit::pictureSizeAllowed(static_cast<uint64_t>(size->width),
                                                    static_cast<uint64_t>(size->height))) {
    return std::nullopt;
  }
  return size;
}

std::shared_ptr<UIImage> UIImageFittedFromFile(const std::string& path, CGFloat maxWidth,
                                               CGFloat maxHeight) {
  const std::optional<CGSize> stored = UIImagePixelSizeOfFile(path);
  if (!stored) return nullptr;
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  const UIImageOrientation orientation =
      platform::uikit::orientationFromExif(platform::uikit::jpegExifOrientation(bytes));
  const bool sideways = platform::uikit::isTurnedSideways(orientation);
  const CGFloat shownWidth = sideways ? stored->height : stored->width;
  const CGFloat shownHeight = sideways ? stored->width : stored->height;
  const double factor = std::min(maxWidth / shownWidth, maxHeight / shownHeight);
  auto bitmap = Bitmap::decode(bytes, factor);
  if (!bitmap) return nullptr;
  auto decoded = UIImage::imageWithCGImage(
      std::make_shared<UIImage>(std::move(bitmap), 1, "", CGSizeZero), 1, orientation);
  if (factor >= 1) return decoded;
  return drawnInto(*decoded, std::max(1, static_cast<int>(std::floor(shownWidth * factor))),
                   std::max(1, static_cast<int>(std::floor(shownHeight * factor))));
}
