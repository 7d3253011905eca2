#include "platform/uikit/internal/GifDecoding.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "platform/uikit/internal/PictureBounds.h"
#include "platform/uikit/internal/ReducedPicture.h"

namespace platform::uikit {

namespace {

constexpr uint8_t kExtension = 0x21;
constexpr uint8_t kImageDescriptor = 0x2C;
constexpr uint8_t kGraphicControl = 0xF9;
constexpr uint8_t kTableFlag = 0x80;
constexpr uint8_t kInterlaceFlag = 0x40;
constexpr uint8_t kTransparentFlag = 0x01;
constexpr uint32_t kOpaqueBlack = 0xFF000000;

uint16_t littleEndian(const uint8_t* bytes) { return uint16_t(bytes[0] | bytes[1] << 8); }

// What decoding the first image needs, read from the blocks before its data.
struct FirstImage {
  int screenWidth = 0, screenHeight = 0;
  int left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  // Colours by index as 0xAARRGGBB; indices past the table's end are opaque black.
  std::array<uint32_t, 256> colours{};
  size_t codeSizeAt = 0;  // the minimum code size byte, then the data's sub-blocks
};

// The colour table of `flags` at `at` into `colours`; false when the file ends within it.
bool readTable(const std::vector<uint8_t>& data, size_t at, uint8_t flags,
               std::array<uint32_t, 256>& colours) {
  const size_t entries = size_t{1} << ((flags & 7) + 1);
  if (data.size() - at < 3 * entries) return false;
  for (size_t i = 0; i < entries; ++i) {
    const uint8_t* rgb = &data[at + 3 * i];
    colours[i] = kOpaqueBlack | uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
  }
  return true;
}

size_t tableBytes(uint8_t flags) { return (flags & kTableFlag) ? 3u << ((flags & 7) + 1) : 0; }

std::optional<FirstImage> findFirstImage(const std::vector<uint8_t>& data) {
  constexpr size_t kScreenEnd = 13;  // signature, logical screen descriptor
  constexpr size_t kDescriptor = 10;
  if (data.size() < kScreenEnd) return std::nullopt;
  FirstImage image;
  image.screenWidth = littleEndian(&data[6]);
  image.screenHeight = littleEndian(&data[8]);
  if (!storedSizeAllowed(uint32_t(image.screenWidth), uint32_t(image.screenHeight))) {
    return std::nullopt;
  }
  image.colours.fill(kOpaqueBlack);
  const uint8_t screenFlags = data[10];
  bool haveTable = (screenFlags & kTableFlag) != 0;
  if (haveTable && !readTable(data, kScreenEnd, screenFlags, image.colours)) return std::nullopt;
  int transparent = -1;  // the index the last graphic control makes transparent, if any
  size_t at = kScreenEnd + tableBytes(screenFlags);
  while (at < data.size()) {
    const uint8_t block = data[at];
    if (block == kExtension) {  // its label, then sub-blocks up to an empty one
      if (data.size() - at >= 7 && data[at + 1] == kGraphicControl && data[at + 2] >= 4) {
        transparent = (data[at + 3] & kTransparentFlag) ? data[at + 6] : -1;
      }
      at += 2;
      while (at < data.size() && data[at] != 0) at += size_t(data[at]) + 1;
      ++at;
      continue;
    }
    if (block != kImageDescriptor || data.size() - at < kDescriptor) return std::nullopt;
    const uint8_t* descriptor = &data[at + 1];
    image.left = littleEndian(descriptor);
    image.top = littleEndian(descriptor + 2);
    image.width = littleEndian(descriptor + 4);
    image.height = littleEndian(descriptor + 6);
    const uint8_t flags = descriptor[8];
    image.interlaced = (flags & kInterlaceFlag) != 0;
    // An image without pixels is no picture.
    if (image.width == 0 || image.height == 0) return std::nullopt;
    if (flags & kTableFlag) {
      image.colours.fill(kOpaqueBlack);
      if (!readTable(data, at + kDescriptor, flags, image.colours)) return std::nullopt;
      haveTable = true;
    }
    if (!haveTable) return std::nullopt;
    if (transparent >= 0) image.colours[size_t(transparent)] = 0;
    image.codeSizeAt = at + kDescriptor + tableBytes(flags);
    return image;
  }
  return std::nullopt;
}

// Reads the image's LZW data: the bytes of its sub-blocks, one after another.
class LzwBits {
 public:
  LzwBits(const std::vector<uint8_t>& data, size_t at) : data_(data), next_(at) {}

  // The next `width` bits, least significant first; nullopt once the data ends.
  std::optional<uint32_t> read(int width) {
    while (held_ < width) {
      if (left_ == 0) {
        if (next_ >= data_.size() || data_[next_] == 0) return std::nullopt;
        left_ = data_[next_++];
      }
      if (next_ >= data_.size()) return std::nullopt;
      bits_ |= uint32_t(data_[next_++]) << held_;
      held_ += 8;
      --left_;
    }
    const uint32_t value = bits_ & ((1u << width) - 1);
    bits_ >>= width;
    held_ -= width;
    return value;
  }

 private:
  const std::vector<uint8_t>& data_;
  size_t next_;
  size_t left_ = 0;  // bytes left in the current sub-block
  uint32_t bits_ = 0;
  int held_ = 0;
};

// Places the image's pixels, in the order the data gives them, on the screen: rows in the
// interlaced order when the image is interlaced, the part outside the screen left out.
class ImageRows {
 public:
  ImageRows(const FirstImage& image, ReducedPicture& picture)
      : image_(image),
        picture_(picture),
        shownWidth_(std::clamp(image.screenWidth - image.left, 0, image.width)),
        indices_(size_t(shownWidth_)),
        pixels_(size_t(shownWidth_)) {}

  bool done() const { return row_ >= image_.height; }

  // The next `length` pixels: a string whose indices `spell` writes into the array it is given
  // (called only when some of them show).
  template <class Spell>
  void put(int length, Spell spell) {
    std::array<uint8_t, 4096> string;
    bool spelt = false;
    for (int offset = 0; offset < length && !done();) {
      const int taken = std::min(length - offset, image_.width - column_);
      if (shownRow() && column_ < shownWidth_) {
        if (!spelt) spell(string.data());
        spelt = true;
        const int shown = std::min(column_ + taken, shownWidth_) - column_;
        std::memcpy(&indices_[size_t(column_)], &string[size_t(offset)], size_t(shown));
      }
      column_ += taken;
      offset += taken;
      if (column_ == image_.width) endRow();
    }
  }

 private:
  // The screen row of the image's current row.
  int screenRow() const { return image_.top + placed_; }
  bool shownRow() const { return screenRow() < image_.screenHeight && shownWidth_ > 0; }

  void endRow() {
    if (shownRow()) {
      for (int x = 0; x < shownWidth_; ++x) pixels_[size_t(x)] = image_.colours[indices_[size_t(x)]];
      picture_.add(screenRow(), image_.left, 1, pixels_.data(), shownWidth_);
    }
    column_ = 0;
    ++row_;
    nextPlace();
  }

  // Interlaced rows come as every 8th from 0, every 8th from 4, every 4th from 2, every 2nd from 1.
  void nextPlace() {
    static constexpr int kStart[] = {0, 4, 2, 1};
    static constexpr int kStep[] = {8, 8, 4, 2};
    if (!image_.interlaced) {
      placed_ = row_;
      return;
    }
    placed_ += kStep[pass_];
    while (placed_ >= image_.height && pass_ < 3) placed_ = kStart[++pass_];
  }

  const FirstImage& image_;
  ReducedPicture& picture_;
  const int shownWidth_;
  std::vector<uint8_t> indices_;
  std::vector<uint32_t> pixels_;
  int row_ = 0, column_ = 0;
  int placed_ = 0, pass_ = 0;
};

// Decodes the image's LZW codes into `rows` until every pixel is placed; false when the data
// ends first or holds a code it cannot hold.
bool decodeLzw(const std::vector<uint8_t>& data, size_t at, ImageRows& rows) {
  constexpr int kMaxCodeBits = 12;
  constexpr uint32_t kTableSize = 1u << kMaxCodeBits;
  if (at >= data.size() || data[at] < 1 || data[at] >= kMaxCodeBits) return false;
  const int rootBits = data[at];
  const uint32_t clear = 1u << rootBits;
  const uint32_t end = clear + 1;
  // Each code's string: the code before its last index, that index, its first, its length.
  std::vector<uint16_t> prefix(kTableSize), length(kTableSize, 1);
  std::vector<uint8_t> last(kTableSize), first(kTableSize);
  for (uint32_t code = 0; code < clear; ++code) last[code] = first[code] = uint8_t(code);
  LzwBits bits(data, at + 1);
  int width = rootBits + 1;
  uint32_t next = clear + 2;
  constexpr uint32_t kNone = kTableSize;  // no code since the start or the last clear code
  uint32_t previous = kNone;
  while (!rows.done()) {
    const std::optional<uint32_t> read = bits.read(width);
    if (!read || *read == end) return false;
    const uint32_t code = *read;
    if (code == clear) {
      width = rootBits + 1;
      next = clear + 2;
      previous = kNone;
      continue;
    }
    if (previous == kNone) {
      if (code > clear) return false;
    } else {
      if (code > next || (code == next && next == kTableSize)) return false;
      if (next < kTableSize) {
        prefix[next] = uint16_t(previous);
        first[next] = first[previous];
        last[next] = first[code == next ? previous : code];
        length[next] = uint16_t(length[previous] + 1);
        if (++next == (1u << width) && width < kMaxCodeBits) ++width;
      }
    }
    rows.put(length[code], [&, code](uint8_t* out) {
      uint32_t c = code;
      for (int i = length[code] - 1; i >= 0; --i, c = prefix[c]) out[i] = last[c];
    });
    previous = code;
  }
  return true;
}

}  // namespace

bool isGIF(const std::vector<uint8_t>& data) {
  return data.size() >= 6 &&
         (std::memcmp(data.data(), "GIF87a", 6) == 0 || std::memcmp(data.data(), "GIF89a", 6) == 0);
}

cairo_surface_t* decodeGIF(const std::vector<uint8_t>& data, int reduction,
                           LongSides longSides) {
  if (!isGIF(data)) return nullptr;
  const std::optional<FirstImage> image = findFirstImage(data);
  if (!image) return nullptr;
  if (longSides == LongSides::kReducedWithin) {
    reduction = std::max(reduction, leastReductionWithinSide(uint32_t(image->screenWidth),
                                                             uint32_t(image->screenHeight)));
  }
  reduction = std::clamp(reduction, 1, ReducedPicture::kMaxReduction);
  auto reduced = [reduction](int side) { return uint32_t((side + reduction - 1) / reduction); };
  if (!pictureSizeAllowed(reduced(image->screenWidth), reduced(image->screenHeight))) {
    return nullptr;
  }
  ReducedPicture picture(image->screenWidth, image->screenHeight, reduction,
                         image->interlaced ? ReducedPicture::RowOrder::kAny
                                           : ReducedPicture::RowOrder::kTopDown);
  if (!picture.ok()) return nullptr;
  ImageRows rows(*image, picture);
  if (!decodeLzw(data, image->codeSizeAt, rows)) return nullptr;
  return picture.takeSurface();
}

}  // namespace platform::uikit
