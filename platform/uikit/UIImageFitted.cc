#include "platform/uikit/UIImageFitted.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <istream>
#include <streambuf>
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

// Bytes in memory read as a stream, without a copy.
class BytesBuffer : public std::streambuf {
 public:
  explicit BytesBuffer(const std::vector<uint8_t>& bytes) {
    char* begin = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
    setg(begin, begin, begin + bytes.size());
  }

 protected:
  pos_type seekoff(off_type offset, std::ios_base::seekdir from, std::ios_base::openmode) override {
    const off_type base = from == std::ios_base::beg   ? 0
                          : from == std::ios_base::cur ? gptr() - eback()
                                                       : egptr() - eback();
    return seekTo(base + offset);
  }
  pos_type seekpos(pos_type position, std::ios_base::openmode) override {
    return seekTo(off_type(position));
  }

 private:
  pos_type seekTo(off_type at) {
    if (at < 0 || at > egptr() - eback()) return pos_type(off_type(-1));
    setg(eback(), eback() + at, egptr());
    return pos_type(at);
  }
};

// The stored size the header of `in` gives when the toolkit may decode such a picture at all.
std::optional<CGSize> allowedStoredSize(std::istream& in) {
  const std::optional<CGSize> size = headerSize(in);
  if (!size || !platform::uikit::storedSizeAllowed(static_cast<uint64_t>(size->width),
                                                   static_cast<uint64_t>(size->height))) {
    return std::nullopt;
  }
  return size;
}

// How much of the shown picture `factor` keeps, from its shown size.
using FactorOf = double (*)(CGSize shown, CGFloat width, CGFloat height);

// Neither is ever longer than the toolkit holds whole.
double withinSide(CGSize shown, double factor) {
  const double side = platform::uikit::kMaxPictureSide;
  return std::min({factor, side / shown.width, side / shown.height});
}

double fittingWithin(CGSize shown, CGFloat maxWidth, CGFloat maxHeight) {
  return withinSide(shown, std::min(maxWidth / shown.width, maxHeight / shown.height));
}

// Never enlarged.
double covering(CGSize shown, CGFloat width, CGFloat height) {
  return withinSide(shown, std::min(1.0, std::max(width / shown.width, height / shown.height)));
}

// The picture in `bytes`, of `stored` pixels, decoded at the factor `factorOf` gives for its
// shown size, `width` and `height`: upright when reduced, as decoded when not.
std::shared_ptr<UIImage> decodedAtSize(const std::vector<uint8_t>& bytes, CGSize stored,
                                       FactorOf factorOf, CGFloat width, CGFloat height) {
  const UIImageOrientation orientation =
      platform::uikit::orientationFromExif(platform::uikit::jpegExifOrientation(bytes));
  const bool sideways = platform::uikit::isTurnedSideways(orientation);
  const CGSize shown = sideways ? CGSizeMake(stored.height, stored.width) : stored;
  const double factor = factorOf(shown, width, height);
  auto bitmap = Bitmap::decode(bytes, factor);
  if (!bitmap) return nullptr;
  auto decoded = UIImage::imageWithCGImage(
      std::make_shared<UIImage>(std::move(bitmap), 1, "", CGSizeZero), 1, orientation);
  if (factor >= 1) return decoded;
  return drawnInto(*decoded, std::max(1, static_cast<int>(std::floor(shown.width * factor))),
                   std::max(1, static_cast<int>(std::floor(shown.height * factor))));
}

// Skips GIF sub-blocks up to the empty one that ends them; false when the stream ends first.
bool skipSubBlocks(std::istream& in) {
  for (int length = in.get(); length != 0; length = in.get()) {
    if (length == EOF || !in.seekg(length, std::ios::cur)) return false;
  }
  return true;
}

// Where the first image of the GIF in `in` ends: a decode reads nothing after it, and the frames
// that follow may run to many megabytes. Nullopt when the stream ends first or holds something
// else there.
std::optional<std::streamoff> gifFirstImageEnd(std::istream& in) {
  constexpr uint8_t kTableFlag = 0x80;
  auto tableBytes = [](int flags) { return (flags & kTableFlag) ? 3 << ((flags & 7) + 1) : 0; };
  constexpr std::streamoff kScreenFlagsAt = 10, kScreenEnd = 13;
  constexpr int kDescriptorBytes = 9;
  if (!in.seekg(kScreenFlagsAt)) return std::nullopt;
  const int screenFlags = in.get();
  if (screenFlags == EOF || !in.seekg(kScreenEnd + tableBytes(screenFlags))) return std::nullopt;
  for (;;) {
    const int block = in.get();
    if (block == 0x21) {  // an extension: its label, then its sub-blocks
      if (in.get() == EOF || !skipSubBlocks(in)) return std::nullopt;
      continue;
    }
    if (block != 0x2C) return std::nullopt;
    uint8_t descriptor[kDescriptorBytes];
    if (!readBytes(in, descriptor, kDescriptorBytes) ||
        !in.seekg(tableBytes(descriptor[8]) + 1, std::ios::cur) || !skipSubBlocks(in)) {
      return std::nullopt;
    }
    const std::streamoff at = in.tellg();
    if (at < 0) return std::nullopt;
    return at;
  }
}

// The bytes of the file a decode reads: a GIF's up to the end of its first image, then its
// trailer; any other file's all.
std::vector<uint8_t> bytesToDecode(std::istream& in) {
  std::vector<uint8_t> bytes;
  uint8_t signature[3] = {};
  if (in.seekg(0) && readBytes(in, signature, 3) && std::equal(signature, signature + 3, "GIF")) {
    if (const std::optional<std::streamoff> end = gifFirstImageEnd(in)) {
      bytes.resize(size_t(*end));
      if (!in.seekg(0) || !readBytes(in, bytes.data(), bytes.size())) return {};
      bytes.push_back(0x3B);
      return bytes;
    }
  }
  in.clear();
  in.seekg(0);
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  return bytes;
}

std::shared_ptr<UIImage> fileAtSize(const std::string& path, FactorOf factorOf, CGFloat width,
                                    CGFloat height) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  const std::optional<CGSize> stored = allowedStoredSize(in);
  if (!stored) return nullptr;
  in.clear();
  return decodedAtSize(bytesToDecode(in), *stored, factorOf, width, height);
}

}  // namespace

std::optional<CGSize> UIImagePixelSizeOfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return allowedStoredSize(in);
}

std::shared_ptr<UIImage> UIImageFittedFromFile(const std::string& path, CGFloat maxWidth,
                                               CGFloat maxHeight) {
  return fileAtSize(path, fittingWithin, maxWidth, maxHeight);
}

std::shared_ptr<UIImage> UIImageCoveringFromFile(const std::string& path, CGFloat width,
                                                 CGFloat height) {
  return fileAtSize(path, covering, width, height);
}

std::shared_ptr<UIImage> UIImageCoveringFromData(const std::vector<uint8_t>& data, CGFloat width,
                                                 CGFloat height) {
  BytesBuffer buffer(data);
  std::istream in(&buffer);
  const std::optional<CGSize> stored = allowedStoredSize(in);
  if (!stored) return nullptr;
  return decodedAtSize(data, *stored, covering, width, height);
}
