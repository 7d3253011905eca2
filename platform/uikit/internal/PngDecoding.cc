#include "platform/uikit/internal/PngDecoding.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/uikit/internal/PictureBounds.h"
#include "platform/uikit/internal/ReducedPicture.h"

namespace platform::uikit {
namespace {

constexpr size_t kSignature = 8;
constexpr size_t kChunkHead = 8;    // length, type
constexpr size_t kChunkFrame = 12;  // length, type, CRC
constexpr size_t kHeaderLength = 13;
constexpr uint32_t kOpaqueBlack = 0xFF000000;

uint32_t bigEndian32(const uint8_t* bytes) {
  return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

uint32_t bigEndian16(const uint8_t* bytes) { return uint32_t(bytes[0]) << 8 | bytes[1]; }

struct Chunk {
  std::string_view type;
  const uint8_t* body;
  uint32_t length;
  bool crcMatches;
};

// Walks the chunks after the signature, handing each to `visit` until it returns false or a
// chunk claims more bytes than the file holds. False in that last case.
template <class Visit>
bool forEachChunk(const std::vector<uint8_t>& data, Visit visit) {
  size_t at = kSignature;
  while (data.size() - at >= kChunkHead) {
    const uint8_t* chunk = data.data() + at;
    const uint32_t length = bigEndian32(chunk);
    if (uint64_t{length} + kChunkFrame > data.size() - at) return false;
    const uint32_t crc = uint32_t(crc32(crc32(0, nullptr, 0), chunk + 4, length + 4));
    const Chunk found{std::string_view(reinterpret_cast<const char*>(chunk + 4), 4), chunk + 8,
                      length, crc == bigEndian32(chunk + 8 + length)};
    if (!visit(found)) return true;
    at += kChunkFrame + length;
  }
  return true;
}

struct Header {
  uint32_t width = 0, height = 0;
  int depth = 0, colourType = 0;
  bool interlaced = false;

  int channels() const {
    static constexpr int kChannels[] = {1, 0, 3, 1, 2, 0, 4};
    return kChannels[colourType];
  }
  int bitsPerPixel() const { return depth * channels(); }
};

// The header when PNG allows it: each colour type with its bit depths, the one compression and
// filter method, no interlace or Adam7.
std::optional<Header> readHeader(const Chunk& chunk) {
  if (chunk.type != "IHDR" || chunk.length != kHeaderLength || !chunk.crcMatches) {
    return std::nullopt;
  }
  const uint8_t* body = chunk.body;
  Header header{bigEndian32(body), bigEndian32(body + 4), body[8], body[9], body[12] == 1};
  const int depth = header.depth;
  bool allowed = false;
  switch (header.colourType) {
    case 0: allowed = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16; break;
    case 3: allowed = depth == 1 || depth == 2 || depth == 4 || depth == 8; break;
    case 2:
    case 4:
    case 6: allowed = depth == 8 || depth == 16; break;
    default: break;
  }
  if (!allowed || body[10] != 0 || body[11] != 0 || body[12] > 1 ||
      !storedSizeAllowed(header.width, header.height)) {
    return std::nullopt;
  }
  return header;
}

// What turns a row's samples into colours: the palette with its alpha, or the transparent
// colour (samples at the file's depth).
struct Colours {
  std::array<uint32_t, 256> palette{};
  size_t paletteEntries = 0;
  std::optional<std::array<uint32_t, 3>> transparent;
};

// A row of one pass: `count` pixels at x, x + step, ... of picture row y.
struct PassRow {
  int y, x, step, count;
};

// The passes: the whole picture, or the seven of Adam7 (those without pixels left out).
struct Pass {
  int x, y, xStep, yStep, width, height;
};

std::vector<Pass> passesOf(const Header& header) {
  const int width = int(header.width), height = int(header.height);
  if (!header.interlaced) return {{0, 0, 1, 1, width, height}};
  static constexpr int kAdam7[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                       {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  std::vector<Pass> passes;
  for (const auto& [x, y, xStep, yStep] : kAdam7) {
    const int w = width > x ? (width - x + xStep - 1) / xStep : 0;
    const int h = height > y ? (height - y + yStep - 1) / yStep : 0;
    if (w > 0 && h > 0) passes.push_back({x, y, xStep, yStep, w, h});
  }
  return passes;
}

uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return uint8_t(a);
  return uint8_t(pb <= pc ? b : c);
}

// Undoes the row's filter in place (`row` after its filter byte), `above` the previous row of
// the pass unfiltered (zeros for the first). False for a filter PNG does not have.
bool unfilter(uint8_t filter, uint8_t* row, const uint8_t* above, size_t bytes, size_t unit) {
  switch (filter) {
    case 0: return true;
    case 1:
      for (size_t i = unit; i < bytes; ++i) row[i] = uint8_t(row[i] + row[i - unit]);
      return true;
    case 2:
      for (size_t i = 0; i < bytes; ++i) row[i] = uint8_t(row[i] + above[i]);
      return true;
    case 3:
      for (size_t i = 0; i < bytes; ++i) {
        const int left = i >= unit ? row[i - unit] : 0;
        row[i] = uint8_t(row[i] + ((left + above[i]) >> 1));
      }
      return true;
    case 4:
      for (size_t i = 0; i < bytes; ++i) {
        const int left = i >= unit ? row[i - unit] : 0;
        const int upperLeft = i >= unit ? above[i - unit] : 0;
        row[i] = uint8_t(row[i] + paeth(left, above[i], upperLeft));
      }
      return true;
    default: return false;
  }
}

// Turns unfiltered rows into 0xAARRGGBB pixels.
class RowColours {
 public:
  RowColours(const Header& header, const Colours& colours)
      : header_(header), colours_(colours), maximum_((1u << header.depth) - 1) {}

  void convert(const uint8_t* row, int count, uint32_t* out) const {
    // The usual 8-bit colour rows without a transparent colour go without a test per sample.
    if (header_.depth == 8 && header_.colourType == 2 && !colours_.transparent) {
      for (int i = 0; i < count; ++i, row += 3) {
        out[i] = kOpaqueBlack | uint32_t(row[0]) << 16 | uint32_t(row[1]) << 8 | row[2];
      }
      return;
    }
    if (header_.depth == 8 && header_.colourType == 6) {
      for (int i = 0; i < count; ++i, row += 4) {
        out[i] = uint32_t(row[3]) << 24 | uint32_t(row[0]) << 16 | uint32_t(row[1]) << 8 | row[2];
      }
      return;
    }
    for (int i = 0; i < count; ++i) out[i] = pixel(row, i);
  }

 private:
  // Sample `index` of the row at the file's depth.
  uint32_t sample(const uint8_t* row, size_t index) const {
    const int depth = header_.depth;
    if (depth == 8) return row[index];
    if (depth == 16) return bigEndian16(row + 2 * index);
    const size_t bit = index * size_t(depth);
    return (row[bit / 8] >> (8 - depth - bit % 8)) & maximum_;
  }
  // A sample scaled to 8 bits.
  uint32_t eight(uint32_t value) const {
    if (header_.depth == 8) return value;
    if (header_.depth == 16) return (value * 255 + 32895) >> 16;
    return value * 255 / maximum_;
  }
  uint32_t pixel(const uint8_t* row, int i) const {
    const size_t at = size_t(i) * size_t(header_.channels());
    switch (header_.colourType) {
      case 0: {
        const uint32_t grey = sample(row, at);
        if (colours_.transparent && grey == (*colours_.transparent)[0]) return 0;
        return kOpaqueBlack | eight(grey) * 0x010101u;
      }
      case 2: {
        const uint32_t r = sample(row, at), g = sample(row, at + 1), b = sample(row, at + 2);
        if (colours_.transparent && std::array<uint32_t, 3>{r, g, b} == *colours_.transparent) {
          return 0;
        }
        return kOpaqueBlack | eight(r) << 16 | eight(g) << 8 | eight(b);
      }
      case 3: {
        const uint32_t index = sample(row, at);
        return index < colours_.paletteEntries ? colours_.palette[index] : kOpaqueBlack;
      }
      case 4:
        return eight(sample(row, at + 1)) << 24 | eight(sample(row, at)) * 0x010101u;
      default:
        return eight(sample(row, at + 3)) << 24 | eight(sample(row, at)) << 16 |
               eight(sample(row, at + 1)) << 8 | eight(sample(row, at + 2));
    }
  }

  const Header& header_;
  const Colours& colours_;
  const uint32_t maximum_;
};

// Inflates the image data and hands each pass's rows, unfiltered and coloured, to the picture.
class ImageData {
 public:
  ImageData(const Header& header, const Colours& colours, ReducedPicture& picture)
      : header_(header),
        picture_(picture),
        colours_(header, colours),
        passes_(passesOf(header)),
        unit_(size_t(std::max(1, header.bitsPerPixel() / 8))),
        pixels_(header.width) {
    startPass();
  }
  ~ImageData() {
    if (started_) inflateEnd(&stream_);
  }
  ImageData(const ImageData&) = delete;
  ImageData& operator=(const ImageData&) = delete;

  bool done() const { return pass_ >= passes_.size(); }

  // Inflates one IDAT chunk's bytes; false when the data is damaged or ends the stream before
  // the last row.
  bool take(const uint8_t* bytes, uint32_t length) {
    if (!started_) {
      if (inflateInit(&stream_) != Z_OK) return false;
      started_ = true;
    }
    stream_.next_in = const_cast<Bytef*>(bytes);
    stream_.avail_in = length;
    while (!done() && stream_.avail_in > 0) {
      stream_.next_out = row_.data() + filled_;
      stream_.avail_out = uInt(row_.size() - filled_);
      const uInt inBefore = stream_.avail_in;
      const int result = inflate(&stream_, Z_NO_FLUSH);
      const size_t filled = row_.size() - stream_.avail_out;
      const bool moved = filled != filled_ || stream_.avail_in != inBefore;
      filled_ = filled;
      if (filled_ == row_.size() && !endRow()) return false;
      if (result == Z_STREAM_END) return done();
      if ((result != Z_OK && result != Z_BUF_ERROR) || !moved) return false;
    }
    return true;
  }

 private:
  void startPass() {
    if (done()) return;
    const Pass& pass = passes_[pass_];
    const size_t bytes = (size_t(pass.width) * size_t(header_.bitsPerPixel()) + 7) / 8;
    row_.assign(1 + bytes, 0);  // the filter byte, then the row
    above_.assign(bytes, 0);
    filled_ = 0;
    rowInPass_ = 0;
  }

  bool endRow() {
    const Pass& pass = passes_[pass_];
    uint8_t* row = row_.data() + 1;
    const size_t bytes = row_.size() - 1;
    if (!unfilter(row_[0], row, above_.data(), bytes, unit_)) return false;
    colours_.convert(row, pass.width, pixels_.data());
    picture_.add(pass.y + rowInPass_ * pass.yStep, pass.x, pass.xStep, pixels_.data(), pass.width);
    std::memcpy(above_.data(), row, bytes);
    filled_ = 0;
    if (++rowInPass_ == pass.height) {
      ++pass_;
      startPass();
    }
    return true;
  }

  const Header& header_;
  ReducedPicture& picture_;
  const RowColours colours_;
  const std::vector<Pass> passes_;
  const size_t unit_;  // bytes of a pixel, at least 1: what the filters look back by
  std::vector<uint32_t> pixels_;
  std::vector<uint8_t> row_, above_;
  size_t filled_ = 0;
  size_t pass_ = 0;
  int rowInPass_ = 0;
  z_stream stream_{};
  bool started_ = false;
};

bool readPalette(const Chunk& chunk, Colours& colours) {
  if (chunk.length % 3 != 0 || chunk.length == 0 || chunk.length > 3 * 256) return false;
  colours.paletteEntries = chunk.length / 3;
  for (size_t i = 0; i < colours.paletteEntries; ++i) {
    const uint8_t* rgb = chunk.body + 3 * i;
    colours.palette[i] = kOpaqueBlack | uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
  }
  return true;
}

// A transparency chunk the header's colour type takes; others are left out, as a damaged
// ancillary chunk is.
void readTransparency(const Chunk& chunk, const Header& header, Colours& colours) {
  if (header.colourType == 3 && chunk.length <= colours.paletteEntries) {
    for (size_t i = 0; i < chunk.length; ++i) {
      colours.palette[i] = uint32_t(chunk.body[i]) << 24 | (colours.palette[i] & 0xFFFFFF);
    }
  } else if (header.colourType == 0 && chunk.length == 2) {
    colours.transparent = {bigEndian16(chunk.body), 0, 0};
  } else if (header.colourType == 2 && chunk.length == 6) {
    colours.transparent = {bigEndian16(chunk.body), bigEndian16(chunk.body + 2),
                           bigEndian16(chunk.body + 4)};
  }
}

// Reads a file's chunks in order: the header, the palette and transparency, then the image data
// into the reduced picture.
class PngReader {
 public:
  PngReader(int reduction, LongSides longSides)
      : reduction_(std::clamp(reduction, 1, ReducedPicture::kMaxReduction)),
        longSides_(longSides) {}

  // Takes the next chunk; false once the picture is whole, the file damaged, or its end read.
  bool take(const Chunk& chunk) {
    if (!header_) {
      header_ = readHeader(chunk);
      if (!header_) {
        damaged_ = true;
        return false;
      }
      if (longSides_ == LongSides::kReducedWithin) {
        reduction_ = std::clamp(
            std::max(reduction_, leastReductionWithinSide(header_->width, header_->height)), 1,
            ReducedPicture::kMaxReduction);
      }
      damaged_ = !decodedSizeAllowed(header_->width, header_->height, reduced(header_->width),
                                     reduced(header_->height));
      return !damaged_;
    }
    // A critical chunk (its type's first letter upper case) must be whole.
    const bool critical = (chunk.type[0] & 0x20) == 0;
    if (critical && !chunk.crcMatches) {
      damaged_ = true;
    } else if (chunk.type == "PLTE" && !image_) {
      damaged_ = !readPalette(chunk, colours_);
    } else if (chunk.type == "tRNS" && !image_ && chunk.crcMatches) {
      readTransparency(chunk, *header_, colours_);
    } else if (chunk.type == "IDAT") {
      damaged_ = !(image_ || startImage()) || !image_->take(chunk.body, chunk.length);
    } else if (chunk.type == "IEND") {
      return false;
    }
    return !damaged_ && !(image_ && image_->done());
  }

  // The picture once every row came; null otherwise.
  cairo_surface_t* takeSurface() {
    if (damaged_ || !image_ || !image_->done()) return nullptr;
    return picture_->takeSurface();
  }

 private:
  // The picture and the inflating of its data, at the first image data; false when the file
  // cannot give them (a palette picture without its palette) or no memory was had.
  bool startImage() {
    if (header_->colourType == 3 && colours_.paletteEntries == 0) return false;
    picture_.emplace(int(header_->width), int(header_->height), reduction_,
                     header_->interlaced ? ReducedPicture::RowOrder::kAny
                                         : ReducedPicture::RowOrder::kTopDown);
    if (!picture_->ok()) return false;
    image_.emplace(*header_, colours_, *picture_);
    return true;
  }

  uint32_t reduced(uint32_t side) const {
    return uint32_t((uint64_t{side} + uint64_t(reduction_) - 1) / uint64_t(reduction_));
  }

  int reduction_;
  const LongSides longSides_;
  std::optional<Header> header_;
  Colours colours_;
  std::optional<ReducedPicture> picture_;
  std::optional<ImageData> image_;
  bool damaged_ = false;
};

}  // namespace

bool isPNG(const std::vector<uint8_t>& data) {
  static const uint8_t kBytes[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return data.size() >= sizeof kBytes && std::memcmp(data.data(), kBytes, sizeof kBytes) == 0;
}

cairo_surface_t* decodePNG(const std::vector<uint8_t>& data, int reduction,
                           LongSides longSides) {
  if (!isPNG(data)) return nullptr;
  PngReader reader(reduction, longSides);
  const bool framed = forEachChunk(data, [&](const Chunk& chunk) { return reader.take(chunk); });
  return framed ? reader.takeSurface() : nullptr;
}

}  // namespace platform::uikit
