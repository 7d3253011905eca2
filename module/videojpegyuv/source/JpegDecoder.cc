#include "module/videojpegyuv/source/JpegDecoder.h"

#include <libyuv/scale.h>

#include <cstring>

#include "module/interface/EncodedImage.h"
#include "module/interface/RawImage.h"
#include "module/videojpegyuv/source/JpegError.h"
#include "module/videojpegyuv/source/JpegMemorySource.h"
#include "module/videojpegyuv/source/YuvHelpers.h"
#include "platform/foundation/JpegScanWork.h"
#include "platform/media/I420Size.h"

namespace tessaromedia {

namespace {

using jpeg_internal::InstallJumpingErrors;
using jpeg_internal::JumpingErrorManager;

constexpr int kBlockRows = 16;  // luma rows of one band of 2 x 2 sampled blocks
constexpr int kRefused = -2;

int RoundUp16(int value) { return (value + 15) & ~15; }
int RoundUpEven(int value) { return (value + 1) & ~1; }

// What a decode needs beyond the library's record; it outlives the jumps of a library error.
struct DecodeState {
  RawImage* output = nullptr;
  uint8_t* padded = nullptr;  // new[]; a decode's working memory (a block-aligned target, lines)
  int width = 0;              // the JPEG's size
  int height = 0;
};

// Makes the output buffer hold an even-sided picture of the state's size.
void PrepareOutput(DecodeState& state) {
  RawImage& output = *state.output;
  const uint32_t size =
      static_cast<uint32_t>(I420Layout(RoundUpEven(state.width), RoundUpEven(state.height)).size);
  if (output.buffer != nullptr && output.size < size) {
    delete[] output.buffer;
    output.buffer = nullptr;
  }
  if (output.buffer == nullptr) {
    output.buffer = new uint8_t[size];
    output.size = size;
  }
  output.length = 0;
}

bool SampledForRawDecoding(const jpeg_decompress_struct& cinfo) {
  if (cinfo.num_components != 3) return false;
  const jpeg_component_info* c = cinfo.comp_info;
  return c[0].h_samp_factor == 2 && c[0].v_samp_factor == 2 && c[1].h_samp_factor == 1 &&
         c[1].v_samp_factor == 1 && c[2].h_samp_factor == 1 && c[2].v_samp_factor == 1;
}

// Decodes a started 4:2:0 JPEG into the output through the raw-data interface, by bands of
// blocks (into a block-aligned target when the picture is not one). 0 decoded, -1 damaged.
int ReadRaw(jpeg_decompress_struct* cinfo, DecodeState* state) {
  PrepareOutput(*state);
  const int width = RoundUpEven(state->width);
  const int height = RoundUpEven(state->height);
  const int blockWidth = RoundUp16(width);
  const int blockHeight = RoundUp16(height);
  uint8_t* target = state->output->buffer;
  if (blockWidth != width || blockHeight != height) {
    state->padded = new uint8_t[platform::media::I420Size(blockWidth, blockHeight)];
    target = state->padded;
  }
  const size_t ySize = static_cast<size_t>(blockWidth) * blockHeight;
  uint8_t* targetU = target + ySize;
  uint8_t* targetV = targetU + ySize / 4;
  const int uvStride = blockWidth / 2;

  cinfo->raw_data_out = TRUE;
  if (!jpeg_start_decompress(cinfo)) return -1;
  JSAMPROW yRows[kBlockRows];
  JSAMPROW uRows[kBlockRows / 2];
  JSAMPROW vRows[kBlockRows / 2];
  JSAMPARRAY rows[3] = {yRows, uRows, vRows};
  while (cinfo->output_scanline < cinfo->output_height) {
    const size_t line = cinfo->output_scanline;
    for (int i = 0; i < kBlockRows; ++i) yRows[i] = target + (line + i) * blockWidth;
    for (int i = 0; i < kBlockRows / 2; ++i) {
      uRows[i] = targetU + (line / 2 + i) * uvStride;
      vRows[i] = targetV + (line / 2 + i) * uvStride;
    }
    if (jpeg_read_raw_data(cinfo, rows, kBlockRows) == 0) return -1;
  }
  if (target == state->padded) {
    uint8_t* out = state->output->buffer;
    for (int row = 0; row < height; ++row) {
      std::memcpy(out + static_cast<size_t>(row) * width, target + row * blockWidth, width);
    }
    uint8_t* outU = out + static_cast<size_t>(width) * height;
    uint8_t* outV = outU + static_cast<size_t>(width / 2) * (height / 2);
    for (int row = 0; row < height / 2; ++row) {
      std::memcpy(outU + static_cast<size_t>(row) * (width / 2), targetU + row * uvStride,
                  width / 2);
      std::memcpy(outV + static_cast<size_t>(row) * (width / 2), targetV + row * uvStride,
                  width / 2);
    }
  }
  return 0;
}

// Decodes any other sampling (and gray) through the library's own upsampling, line by line,
// into full-size planes that the conversion library reduces to I420, repeating the last column
// and row of an odd-sided picture. 0 decoded, -1 damaged.
int ReadOther(jpeg_decompress_struct* cinfo, DecodeState* state) {
  const bool gray = cinfo->num_components == 1;
  cinfo->out_color_space = gray ? JCS_GRAYSCALE : JCS_YCbCr;
  // Chroma repeated, not interpolated: the box reduction below then gives each I420 sample the
  // mean of the stored samples it covers.
  cinfo->do_fancy_upsampling = FALSE;
  if (!jpeg_start_decompress(cinfo)) return -1;
  const int w = state->width;
  const int h = state->height;
  PrepareOutput(*state);
  const int width = RoundUpEven(w);
  const int height = RoundUpEven(h);
  uint8_t* y = state->output->buffer;
  uint8_t* u = y + static_cast<size_t>(width) * height;
  uint8_t* v = u + static_cast<size_t>(width / 2) * (height / 2);
  const size_t plane = static_cast<size_t>(w) * h;
  // One decoded line of interleaved samples, then (for colour) full-size Cb and Cr planes.
  state->padded = new uint8_t[static_cast<size_t>(w) * 3 + (gray ? 0 : 2 * plane)];
  uint8_t* line = state->padded;
  uint8_t* fullU = line + static_cast<size_t>(w) * 3;
  uint8_t* fullV = fullU + plane;
  while (cinfo->output_scanline < cinfo->output_height) {
    const size_t row = cinfo->output_scanline;
    JSAMPROW rows[1] = {line};
    if (jpeg_read_scanlines(cinfo, rows, 1) == 0) return -1;
    uint8_t* yRow = y + row * width;
    if (gray) {
      std::memcpy(yRow, line, w);
      continue;
    }
    for (int x = 0; x < w; ++x) {
      yRow[x] = line[3 * x];
      fullU[row * w + x] = line[3 * x + 1];
      fullV[row * w + x] = line[3 * x + 2];
    }
  }
  if (gray) {
    std::memset(u, 128, static_cast<size_t>(width / 2) * (height / 2) * 2);
  } else {
    // Chroma only: the luma is in place already.
    libyuv::ScalePlane(fullU, w, w, h, u, width / 2, width / 2, height / 2, libyuv::kFilterBox);
    libyuv::ScalePlane(fullV, w, w, h, v, width / 2, width / 2, height / 2, libyuv::kFilterBox);
  }
  if (width != w) {
    for (int row = 0; row < h; ++row)
      y[static_cast<size_t>(row) * width + w] = y[row * width + w - 1];
  }
  if (height != h)
    std::memcpy(y + static_cast<size_t>(h) * width, y + static_cast<size_t>(h - 1) * width, width);
  return 0;
}

// Reads the JPEG's header and decodes it: 4:2:0 through the raw-data interface, other
// samplings and gray line by line. 0 decoded; kRefused; -1 for damaged or truncated data. Only
// plain data lives in this frame and the readers': a library error jumps back into it.
int DecodeJpeg(jpeg_decompress_struct* cinfo, const uint8_t* data, size_t size,
               DecodeState* state) {
  // Scans that pass over the picture's blocks far more often than any encoder's would are
  // damage, refused unread.
  if (!platform::JpegScanWork::allowed(data, size)) return -1;
  JumpingErrorManager errors;
  InstallJumpingErrors(reinterpret_cast<j_common_ptr>(cinfo), errors);
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(cinfo);
    return -1;
  }
  jpeg_create_decompress(cinfo);
  JpegMemorySource(cinfo, data, size);
  if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(cinfo);
    return -1;
  }
  if (cinfo->num_components == 4 || cinfo->progressive_mode) {
    jpeg_destroy_decompress(cinfo);
    return kRefused;
  }
  if (cinfo->image_width > kMaxPictureSide || cinfo->image_height > kMaxPictureSide ||
      int64_t{cinfo->image_width} * cinfo->image_height > kMaxJpegPixels) {
    jpeg_destroy_decompress(cinfo);
    return -1;
  }
  state->width = static_cast<int>(cinfo->image_width);
  state->height = static_cast<int>(cinfo->image_height);
  const int result =
      SampledForRawDecoding(*cinfo) ? ReadRaw(cinfo, state) : ReadOther(cinfo, state);
  jpeg_destroy_decompress(cinfo);
  return result;
}

}  // namespace

JpegDecoder::JpegDecoder() : cinfo_(std::make_unique<jpeg_decompress_struct>()) {}

JpegDecoder::~JpegDecoder() = default;

int32_t JpegDecoder::Decode(const EncodedImage& inputImage, RawImage& outputImage) {
  if (inputImage.buffer == nullptr || inputImage.length == 0) return -1;
  DecodeState state;
  state.output = &outputImage;
  const int result = DecodeJpeg(cinfo_.get(), inputImage.buffer, inputImage.length, &state);
  delete[] state.padded;
  if (result == kRefused) return kRefused;
  if (result != 0) {
    if (outputImage.buffer != nullptr) outputImage.length = 0;
    return -1;
  }
  outputImage.width = static_cast<uint32_t>(RoundUpEven(state.width));
  outputImage.height = static_cast<uint32_t>(RoundUpEven(state.height));
  outputImage.length =
      static_cast<uint32_t>(I420Layout(outputImage.width, outputImage.height).size);
  outputImage.timeStamp = inputImage.timeStamp;
  return 0;
}

}  // namespace tessaromedia
