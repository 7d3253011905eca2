#include "platform/uikit/internal/GifDecoding.h"

#include <cstring>
#include <memory>
#include <optional>

#include "platform/foundation/FFmpeg.h"
#include "platform/uikit/internal/PictureBounds.h"

namespace platform::uikit {

namespace {

// Frees through the table that decodeGIF loaded before anything was allocated.
struct CodecFree {
  void operator()(AVCodecContext* codec) const { FFmpeg::codecs()->avcodec_free_context(&codec); }
};
struct FrameFree {
  void operator()(AVFrame* frame) const { FFmpeg::codecs()->av_frame_free(&frame); }
};
struct PacketFree {
  void operator()(AVPacket* packet) const { FFmpeg::codecs()->av_packet_free(&packet); }
};

uint8_t premultiplied(uint32_t channel, uint32_t alpha) {
  return static_cast<uint8_t>((channel * alpha + 127) / 255);
}

// Copies FFmpeg's 0xAARRGGBB words (straight alpha) into a cairo surface (premultiplied).
cairo_surface_t* toSurface(const AVFrame& frame) {
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, frame.width, frame.height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < frame.height; ++y) {
    const auto* in =
        reinterpret_cast<const uint32_t*>(frame.data[0] + ptrdiff_t(y) * frame.linesize[0]);
    auto* out = reinterpret_cast<uint32_t*>(data + ptrdiff_t(y) * stride);
    for (int x = 0; x < frame.width; ++x) {
      const uint32_t p = in[x];
      const uint32_t a = p >> 24;
      out[x] = a << 24 | uint32_t(premultiplied((p >> 16) & 0xFF, a)) << 16 |
               uint32_t(premultiplied((p >> 8) & 0xFF, a)) << 8 | premultiplied(p & 0xFF, a);
    }
  }
  cairo_surface_mark_dirty(surface);
  return surface;
}

// Reads the first image's LZW data: the bytes of its sub-blocks, one after another.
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

// Whether the LZW codes from `at` (the minimum code size byte) give at least `pixels` pixels.
// Only the lengths of the table's strings are followed, not the strings.
bool lzwCovers(const std::vector<uint8_t>& data, size_t at, uint64_t pixels) {
  constexpr int kMaxCodeBits = 12;
  constexpr uint32_t kTableSize = 1u << kMaxCodeBits;
  if (at >= data.size() || data[at] < 1 || data[at] >= kMaxCodeBits) return false;
  const int rootBits = data[at];
  const uint32_t clear = 1u << rootBits;
  const uint32_t end = clear + 1;
  std::vector<uint32_t> lengths(kTableSize, 1);
  LzwBits bits(data, at + 1);
  int width = rootBits + 1;
  uint32_t next = clear + 2;
  constexpr uint32_t kNone = kTableSize;  // no code since the start or the last clear code
  uint32_t previous = kNone;
  uint64_t made = 0;
  while (made < pixels) {
    const std::optional<uint32_t> code = bits.read(width);
    if (!code || *code == end) return false;
    if (*code == clear) {
      width = rootBits + 1;
      next = clear + 2;
      previous = kNone;
      continue;
    }
    if (previous == kNone) {
      if (*code > clear) return false;
      ++made;
      previous = *code;
      continue;
    }
    if (*code > next || (*code == next && next == kTableSize)) return false;
    const uint32_t added = lengths[previous] + 1;
    made += *code == next ? added : lengths[*code];
    if (next < kTableSize) {
      lengths[next++] = added;
      if (next == (1u << width) && width < kMaxCodeBits) ++width;
    }
    previous = *code;
  }
  return true;
}

// Whether the first image's data holds all of its pixels. FFmpeg decodes an image whose LZW
// data stops short as a whole one (the rest left blank), after making the whole picture: a few
// bytes can claim 5000 x 5000.
bool firstImageComplete(const std::vector<uint8_t>& data) {
  constexpr size_t kScreenEnd = 13;  // signature, logical screen descriptor
  constexpr uint8_t kTableFlag = 0x80;
  auto tableBytes = [](uint8_t flags) {
    return (flags & kTableFlag) ? 3u << ((flags & 7) + 1) : 0;
  };
  if (data.size() < kScreenEnd) return false;
  size_t at = kScreenEnd + tableBytes(data[10]);
  while (at < data.size()) {
    const uint8_t block = data[at];
    if (block == 0x21) {  // an extension: its label, then sub-blocks up to an empty one
      at += 2;
      while (at < data.size() && data[at] != 0) at += size_t(data[at]) + 1;
      ++at;
    } else if (block == 0x2C) {  // the image descriptor
      constexpr size_t kDescriptor = 10;
      if (data.size() - at < kDescriptor) return false;
      const uint64_t width = data[at + 5] | data[at + 6] << 8;
      const uint64_t height = data[at + 7] | data[at + 8] << 8;
      // An image without pixels is no picture, though FFmpeg makes the screen before it says so
      // (and with no columns hands the blank screen out).
      if (width == 0 || height == 0) return false;
      return lzwCovers(data, at + kDescriptor + tableBytes(data[at + 9]), width * height);
    } else {
      return false;
    }
  }
  return false;
}

}  // namespace

bool isGIF(const std::vector<uint8_t>& data) {
  return data.size() >= 6 &&
         (std::memcmp(data.data(), "GIF87a", 6) == 0 || std::memcmp(data.data(), "GIF89a", 6) == 0);
}

cairo_surface_t* decodeGIF(const std::vector<uint8_t>& data) {
  if (!isGIF(data) || data.size() > size_t(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE)
    return nullptr;
  // The logical screen (little-endian width and height after the signature) is the decoded
  // picture's size.
  if (data.size() < 10 ||
      !pictureSizeAllowed(uint32_t(data[6] | data[7] << 8), uint32_t(data[8] | data[9] << 8))) {
    return nullptr;
  }
  if (!firstImageComplete(data)) return nullptr;
  const FFmpeg::Codecs* av = FFmpeg::codecs();
  if (!av) return nullptr;
  const AVCodec* decoder = av->avcodec_find_decoder(AV_CODEC_ID_GIF);
  if (!decoder) return nullptr;
  std::unique_ptr<AVCodecContext, CodecFree> codec(av->avcodec_alloc_context3(decoder));
  std::unique_ptr<AVFrame, FrameFree> frame(av->av_frame_alloc());
  std::unique_ptr<AVPacket, PacketFree> packet(av->av_packet_alloc());
  if (!codec || !frame || !packet) return nullptr;
  codec->thread_count = 1;
  codec->max_pixels = kMaxPicturePixels;
  if (av->avcodec_open2(codec.get(), decoder, nullptr) < 0) return nullptr;
  // The whole file in one packet: the decoder reads the header and the first frame from it.
  if (av->av_new_packet(packet.get(), int(data.size())) < 0) return nullptr;
  std::memcpy(packet->data, data.data(), data.size());
  if (av->avcodec_send_packet(codec.get(), packet.get()) < 0) return nullptr;
  if (av->avcodec_receive_frame(codec.get(), frame.get()) < 0) {
    av->avcodec_send_packet(codec.get(), nullptr);
    if (av->avcodec_receive_frame(codec.get(), frame.get()) < 0) return nullptr;
  }
  if (frame->format != AV_PIX_FMT_RGB32 || frame->width <= 0 || frame->height <= 0) return nullptr;
  return toSurface(*frame);
}

}  // namespace platform::uikit
