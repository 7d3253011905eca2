#include "platform/uikit/internal/GifDecoding.h"

#include <cstring>
#include <memory>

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
