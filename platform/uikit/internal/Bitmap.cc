#include "platform/uikit/internal/Bitmap.h"

#include <cairo.h>
#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "platform/foundation/JpegScanWork.h"
#include "platform/uikit/internal/GifDecoding.h"
#include "platform/uikit/internal/PackedCoefficients.h"
#include "platform/uikit/internal/PictureBounds.h"
#include "platform/uikit/internal/PngDecoding.h"
#include "platform/uikit/internal/ReducedPicture.h"

namespace platform::uikit {
namespace {

cairo_status_t appendToVector(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

bool isJPEG(const std::vector<uint8_t>& data) {
  return data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

// libjpeg reports fatal errors through error_exit, which must not return.
struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void jpegErrorExit(j_common_ptr info) {
  auto* error = reinterpret_cast<JpegError*>(info->err);
  std::longjmp(error->jump, 1);
}

void jpegSilence(j_common_ptr) {}

// libjpeg only warns where the scan data stops short (at the file's end marker, or the one it puts
// in where the bytes run out) and then fills every pixel left with grey: a picture whose data
// ends before its pixels would decode whole, in the full time and memory of its claimed size.
// Such an end is an error here. A restart marker hit early is damage the scan recovers from at
// that marker, so that stays a warning. A progressive scan that gives bits of coefficients
// given already, or skips some, is an error too: no encoder writes one, and each such scan costs
// a pass over the picture's blocks for nothing.
void jpegWarnOrStop(j_common_ptr info, int level) {
  if (level >= 0 || !info->is_decompressor) return;
  const int code = info->err->msg_code;
  if (code == JWRN_BOGUS_PROGRESSION) jpegErrorExit(info);
  if (code != JWRN_HIT_MARKER) return;
  const int marker = reinterpret_cast<j_decompress_ptr>(info)->unread_marker;
  if (marker >= JPEG_RST0 && marker < JPEG_RST0 + 8) return;
  jpegErrorExit(info);
}

// Whether the file holds at least one bit per block of its largest component: no Huffman-coded
// scan codes a block in less (its DC code alone takes one), so a smaller file ends before its
// pixels, and is known to before the picture's memory is taken. Arithmetic coding can take less.
bool enoughBitsForBlocks(const jpeg_decompress_struct& info, size_t bytes) {
  if (info.arith_code) return true;
  uint64_t blocks = 0;
  for (int i = 0; i < info.num_components; ++i) {
    const jpeg_component_info& component = info.comp_info[i];
    blocks = std::max(blocks, uint64_t{component.width_in_blocks} * component.height_in_blocks);
  }
  return blocks <= uint64_t{bytes} * 8;
}

// The libjpeg scale, in eighths, that decodes at least `factor` of the picture's size.
unsigned eighthsFor(double factor) {
  constexpr unsigned kEighths = 8;
  if (!(factor > 0) || factor >= 1) return kEighths;
  return std::clamp(static_cast<unsigned>(std::ceil(factor * kEighths)), 1u, kEighths);
}

// The largest whole reduction whose picture is at least `factor` of the picture's size.
int reductionFor(double factor) {
  if (!(factor > 0) || factor >= 1) return 1;
  return static_cast<int>(std::min<double>(std::floor(1 / factor), ReducedPicture::kMaxReduction));
}

// The components the scans of a file have covered, watched while libjpeg reads them: it calls
// the monitor before each step of its reading, after the step that read a scan's header too.
struct ScanWatch {
  jpeg_progress_mgr manager;  // first: libjpeg knows the struct by it
  uint32_t covered = 0;       // a bit for each component index
};

void noteScan(j_common_ptr common) {
  auto* info = reinterpret_cast<j_decompress_ptr>(common);
  auto* watch = reinterpret_cast<ScanWatch*>(common->progress);
  for (int i = 0; i < info->comps_in_scan; ++i) {
    watch->covered |= 1u << info->cur_comp_info[i]->component_index;
  }
}

// Whether the scans read give every coefficient of every component whole: a file whose data
// ends at the end of a scan, before its last scans, ends without a marker hit inside a scan.
// A progressive file then lacks the later refinements (its picture would show blurred), a
// sequential file of several scans the components of those left.
bool everyCoefficientRead(const jpeg_decompress_struct& info, uint32_t covered) {
  if (info.progressive_mode) {
    for (int c = 0; c < info.num_components; ++c) {
      for (int k = 0; k < DCTSIZE2; ++k) {
        if (info.coef_bits[c][k] != 0) return false;
      }
    }
    return true;
  }
  return covered == (1u << info.num_components) - 1;
}

// A row of CMYK pixels turned in place into opaque BGRA ones: each colour is what its own ink and
// the black leave of white. Adobe's programs write the inks inverted (0 is full ink) and say so
// with their marker.
void inksToColours(JSAMPROW row, JDIMENSION width, bool inverted) {
  for (JDIMENSION x = 0; x < width; ++x, row += 4) {
    auto left = [inverted](JSAMPLE ink) { return inverted ? uint32_t{ink} : 0xFFu - ink; };
    const uint32_t black = left(row[3]);
    auto colour = [&](JSAMPLE ink) {
      return static_cast<JSAMPLE>((left(ink) * black + 127) / 255);
    };
    const JSAMPLE red = colour(row[0]), green = colour(row[1]), blue = colour(row[2]);
    row[0] = blue;
    row[1] = green;
    row[2] = red;
    row[3] = 0xFF;
  }
}

// Only plain C objects live in this frame, so the long jump skips no destructor.
cairo_surface_t* decodeJPEGInto(const std::vector<uint8_t>& data, double factor,
                                PackedCoefficients& coefficients) {
  jpeg_decompress_struct info;
  JpegError error;
  ScanWatch watch{};
  watch.manager.progress_monitor = noteScan;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpegErrorExit;
  error.manager.output_message = jpegSilence;
  error.manager.emit_message = jpegWarnOrStop;
  // A file whose scans ask for more work than its picture's blocks allow is refused unread.
  if (!platform::JpegScanWork::allowed(data.data(), data.size())) return nullptr;
  cairo_surface_t* volatile surface = nullptr;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    if (surface) cairo_surface_destroy(surface);
    return nullptr;
  }
  jpeg_create_decompress(&info);
  coefficients.install(info);
  info.progress = &watch.manager;
  jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&info, TRUE);
  unsigned eighths = eighthsFor(factor);
  auto scaled = [&eighths](JDIMENSION side) { return (uint64_t{side} * eighths + 7) / 8; };
  // A picture asked for reduced that is longer than the toolkit holds comes reduced to within
  // it, if coarser.
  while (factor < 1 && eighths > 1 &&
         !pictureSizeAllowed(scaled(info.image_width), scaled(info.image_height))) {
    --eighths;
  }
  if (!decodedSizeAllowed(info.image_width, info.image_height, scaled(info.image_width),
                          scaled(info.image_height)) ||
      !enoughBitsForBlocks(info, data.size())) {
    jpeg_destroy_decompress(&info);
    return nullptr;
  }
  const bool severalScans = jpeg_has_multiple_scans(&info);
  // libjpeg turns YCCK into CMYK, but neither into RGB.
  const bool inks = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  const bool inverted = inks && info.saw_Adobe_marker;
  info.out_color_space = inks ? JCS_CMYK : JCS_EXT_BGRA;
  info.scale_num = eighths;
  info.scale_denom = 8;
  info.do_block_smoothing = FALSE;
  // A file of several scans is read whole here.
  jpeg_start_decompress(&info);
  if (severalScans && !everyCoefficientRead(info, watch.covered)) {
    jpeg_destroy_decompress(&info);
    return nullptr;
  }
  surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(info.output_width),
                                       static_cast<int>(info.output_height));
  // A picture too large for an image surface (or for memory) gets an error surface without
  // pixels.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    jpeg_destroy_decompress(&info);
    cairo_surface_destroy(surface);
    return nullptr;
  }
  unsigned char* pixels = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  cairo_surface_flush(surface);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = pixels + static_cast<size_t>(info.output_scanline) * stride;
    jpeg_read_scanlines(&info, &row, 1);
    // JPEG has no alpha: every pixel is opaque.
    if (inks) {
      inksToColours(row, info.output_width, inverted);
    } else {
      for (unsigned x = 0; x < info.output_width; ++x) row[4 * x + 3] = 0xFF;
    }
  }
  cairo_surface_mark_dirty(surface);
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return surface;
}

cairo_surface_t* decodeJPEG(const std::vector<uint8_t>& data, double factor) {
  PackedCoefficients coefficients;
  return decodeJPEGInto(data, factor, coefficients);
}

struct JpegOutput {
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
};

// A row of premultiplied ARGB32 (or RGB24) pixels drawn over white, as RGB bytes into `out`: JPEG
// keeps no transparency, and a picture's transparent parts show over a light background.
// Premultiplied, a pixel over white is each channel plus what its alpha leaves uncovered.
void overWhite(const unsigned char* row, JDIMENSION width, bool opaque, JSAMPROW out) {
  for (JDIMENSION x = 0; x < width; ++x, row += 4, out += 3) {
    uint32_t pixel;
    std::memcpy(&pixel, row, 4);
    const uint32_t uncovered = opaque ? 0 : 0xFF - (pixel >> 24);
    auto channel = [&](int shift) {
      return static_cast<JSAMPLE>(std::min<uint32_t>(0xFF, ((pixel >> shift) & 0xFF) + uncovered));
    };
    out[0] = channel(16);
    out[1] = channel(8);
    out[2] = channel(0);
  }
}

bool encodeJPEGInto(cairo_surface_t* surface, int quality, JpegOutput* out) {
  jpeg_compress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = jpegErrorExit;
  error.manager.output_message = jpegSilence;
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &out->buffer, &out->size);
  info.image_width = static_cast<JDIMENSION>(cairo_image_surface_get_width(surface));
  info.image_height = static_cast<JDIMENSION>(cairo_image_surface_get_height(surface));
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  // libjpeg's own memory, freed on every way out (the long jump's too).
  JSAMPROW row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                           info.image_width * 3, 1)[0];
  const unsigned char* pixels = cairo_image_surface_get_data(surface);
  const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(surface));
  const bool opaque = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24;
  while (info.next_scanline < info.image_height) {
    overWhite(pixels + info.next_scanline * stride, info.image_width, opaque, row);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

Bitmap::Bitmap(cairo_surface_t* surface) : surface_(surface) {}

Bitmap::~Bitmap() { cairo_surface_destroy(surface_); }

std::shared_ptr<Bitmap> Bitmap::decode(const std::vector<uint8_t>& data, double factor) {
  cairo_surface_t* surface = nullptr;
  const int reduction = reductionFor(factor);
  const LongSides longSides = factor < 1 ? LongSides::kReducedWithin : LongSides::kRefused;
  if (isPNG(data)) {
    surface = decodePNG(data, reduction, longSides);
  } else if (isJPEG(data)) {
    surface = decodeJPEG(data, factor);
  } else if (isGIF(data)) {
    surface = decodeGIF(data, reduction, longSides);
  }
  if (!surface) return nullptr;
  return std::make_shared<Bitmap>(surface);
}

std::shared_ptr<Bitmap> Bitmap::fromPixels(int width, int height, const uint32_t* pixels) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      const uint32_t argb = pixels[static_cast<size_t>(y) * width + x];
      const uint32_t alpha = argb >> 24;
      auto premultiply = [alpha](uint32_t channel) { return (channel * alpha + 127) / 255; };
      row[x] = alpha << 24 | premultiply((argb >> 16) & 0xFF) << 16 |
               premultiply((argb >> 8) & 0xFF) << 8 | premultiply(argb & 0xFF);
    }
  }
  cairo_surface_mark_dirty(surface);
  return std::make_shared<Bitmap>(surface);
}

std::shared_ptr<Bitmap> Bitmap::copyOf(cairo_surface_t* source) {
  int width = cairo_image_surface_get_width(source);
  int height = cairo_image_surface_get_height(source);
  cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(copy);
  cairo_set_source_surface(cr, source, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  return std::make_shared<Bitmap>(copy);
}

int Bitmap::width() const { return cairo_image_surface_get_width(surface_); }

int Bitmap::height() const { return cairo_image_surface_get_height(surface_); }

uint32_t Bitmap::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width() || y >= height()) return 0;
  uint32_t value;
  readPixels(x, y, 1, 1, &value);
  return value;
}

std::vector<uint32_t> Bitmap::pixels(int x, int y, int width, int height) const {
  if (x < 0 || y < 0 || width < 1 || height < 1 || x > this->width() - width ||
      y > this->height() - height) {
    return {};
  }
  std::vector<uint32_t> out(static_cast<size_t>(width) * static_cast<size_t>(height));
  readPixels(x, y, width, height, out.data());
  return out;
}

void Bitmap::readPixels(int x, int y, int width, int height, uint32_t* out) const {
  cairo_surface_flush(surface_);
  const unsigned char* data = cairo_image_surface_get_data(surface_);
  const size_t stride = static_cast<size_t>(cairo_image_surface_get_stride(surface_));
  const bool opaque = cairo_image_surface_get_format(surface_) == CAIRO_FORMAT_RGB24;
  for (int row = y; row < y + height; ++row) {
    const unsigned char* from =
        data + static_cast<size_t>(row) * stride + 4 * static_cast<size_t>(x);
    for (int column = 0; column < width; ++column, from += 4) {
      uint32_t value;
      std::memcpy(&value, from, 4);
      const uint32_t alpha = value >> 24;
      if (opaque) {
        value |= 0xFF000000u;
      } else if (alpha == 0) {
        value = 0;
      } else if (alpha != 255) {
        auto unpremultiply = [alpha](uint32_t channel) {
          return std::min<uint32_t>(255, (channel * 255 + alpha / 2) / alpha);
        };
        value = (alpha << 24) | (unpremultiply((value >> 16) & 0xFF) << 16) |
                (unpremultiply((value >> 8) & 0xFF) << 8) | unpremultiply(value & 0xFF);
      }
      *out++ = value;
    }
  }
}

std::vector<uint8_t> Bitmap::encodePNG() const {
  std::vector<uint8_t> out;
  if (cairo_surface_write_to_png_stream(surface_, appendToVector, &out) != CAIRO_STATUS_SUCCESS) {
    return {};
  }
  return out;
}

std::vector<uint8_t> Bitmap::encodeJPEG(int quality) const {
  cairo_surface_flush(surface_);
  JpegOutput out;
  std::vector<uint8_t> bytes;
  if (encodeJPEGInto(surface_, quality, &out)) bytes.assign(out.buffer, out.buffer + out.size);
  std::free(out.buffer);
  return bytes;
}

}  // namespace platform::uikit
