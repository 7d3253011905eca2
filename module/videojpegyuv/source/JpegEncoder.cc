/*
 * Encode checks a picture against its I420 layout, gives it whole 16-pixel blocks by padding a
 * temporary copy where needed, and opens the output file. Compress then feeds the planes to
 * libjpeg in bands of 16 luma rows and 8 rows of each chroma plane. The checks run before the file
 * is opened, so a refused picture creates or truncates nothing. The compression record is kept
 * between calls, but each Compress sets it up and destroys it, so no library state passes from one
 * picture to the next.
 */
#include "module/videojpegyuv/source/JpegEncoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "module/interface/RawImage.h"
#include "module/videojpegyuv/source/JpegError.h"
#include "module/videojpegyuv/source/YuvHelpers.h"
#include "platform/media/I420Size.h"

namespace tessaromedia {

namespace {

using jpeg_internal::InstallJumpingErrors;
using jpeg_internal::JumpingErrorManager;

constexpr int kBlockRows = 16;  // luma rows of one band of 2 x 2 sampled blocks
constexpr const char* kDefaultFileName = "Snapshot.jpg";

// Adds 15 and clears the low four bits: 360 becomes 375, then 368, while 640 stays 640.
int RoundUp16(int value) { return (value + 15) & ~15; }

// The picture as the library's raw-data writer reads it: rows of whole blocks, whole bands.
struct BlockPlanes {
  const uint8_t* y;
  const uint8_t* u;
  const uint8_t* v;
  int yStride;
  int uvStride;
};

// Copies one plane into a larger one, repeating its last column and row into the extra space.
void CopyPadded(const uint8_t* from, int width, int height, int fromStride, uint8_t* to,
                int toWidth, int toHeight) {
  for (int row = 0; row < toHeight; ++row) {
    // Rows past the picture read its last row again: a 2-row chroma plane padded to 8 rows copies
    // row 1 into rows 1 to 7.
    const uint8_t* source = from + static_cast<size_t>(std::min(row, height - 1)) * fromStride;
    uint8_t* target = to + static_cast<size_t>(row) * toWidth;
    std::memcpy(target, source, width);
    std::memset(target + width, source[width - 1], toWidth - width);
  }
}

// Compresses `planes` into `file`. Only plain data lives in this frame: a library error jumps
// back into it.
int Compress(jpeg_compress_struct* cinfo, FILE* file, const BlockPlanes& planes, int width,
             int height) {
  JumpingErrorManager errors;
  // Must come before jpeg_create_compress, which can already report errors through cinfo->err.
  InstallJumpingErrors(reinterpret_cast<j_common_ptr>(cinfo), errors);
  // The first pass gets 0; a fatal error in a library call below comes back here with 1. Only the
  // library's memory is released, as the file is closed by Encode on both outcomes.
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(cinfo);
    return -1;
  }
  jpeg_create_compress(cinfo);
  jpeg_stdio_dest(cinfo, file);
  // jpeg_set_defaults derives the file's colour space and components from this value, so it must
  // be set first.
  cinfo->in_color_space = JCS_YCbCr;
  jpeg_set_defaults(cinfo);
  cinfo->image_width = static_cast<JDIMENSION>(width);
  cinfo->image_height = static_cast<JDIMENSION>(height);
  cinfo->input_components = 3;
  // Set after jpeg_set_defaults, which writes its own sampling factors. Y at 2 x 2 against chroma
  // at 1 x 1 makes a coded unit of 16 x 16 luma pixels and 8 x 8 of each chroma plane.
  cinfo->comp_info[0].h_samp_factor = 2;
  cinfo->comp_info[0].v_samp_factor = 2;
  cinfo->comp_info[1].h_samp_factor = 1;
  cinfo->comp_info[1].v_samp_factor = 1;
  cinfo->comp_info[2].h_samp_factor = 1;
  cinfo->comp_info[2].v_samp_factor = 1;
  cinfo->raw_data_in = TRUE;

  JSAMPROW yRows[kBlockRows];
  JSAMPROW uRows[kBlockRows / 2];
  JSAMPROW vRows[kBlockRows / 2];
  JSAMPARRAY data[3] = {yRows, uRows, vRows};
  jpeg_start_compress(cinfo, TRUE);
  // For 360 rows the bands start at 0, 16, ... 352. The last one reads luma rows 352 to 367 and
  // chroma rows 176 to 183, which exist only in the padded copy.
  for (int band = 0; band < height; band += kBlockRows) {
    for (int i = 0; i < kBlockRows; ++i) {
      yRows[i] = const_cast<JSAMPROW>(planes.y + static_cast<size_t>(band + i) * planes.yStride);
    }
    for (int i = 0; i < kBlockRows / 2; ++i) {
      const size_t offset = static_cast<size_t>(band / 2 + i) * planes.uvStride;
      uRows[i] = const_cast<JSAMPROW>(planes.u + offset);
      vRows[i] = const_cast<JSAMPROW>(planes.v + offset);
    }
    jpeg_write_raw_data(cinfo, data, kBlockRows);
  }
  jpeg_finish_compress(cinfo);
  jpeg_destroy_compress(cinfo);
  return 0;
}

}  // namespace

JpegEncoder::JpegEncoder() : cinfo_(std::make_unique<jpeg_compress_struct>()) {
  std::strcpy(fileName_, kDefaultFileName);
}

// Defined here because destroying cinfo_ needs the complete jpeg_compress_struct, which the header
// only declares.
JpegEncoder::~JpegEncoder() = default;

int32_t JpegEncoder::SetFileName(const char* fileName) {
  if (fileName == nullptr) return -1;
  // strncpy adds no terminator when the name has 256 characters or more; the array's extra byte
  // holds the one written next.
  std::strncpy(fileName_, fileName, kMaxFileNameLength);
  fileName_[kMaxFileNameLength] = '\0';
  return 0;
}

int32_t JpegEncoder::Encode(const RawImage& inputImage) {
  const int width = static_cast<int>(inputImage.width);
  const int height = static_cast<int>(inputImage.height);
  if (inputImage.buffer == nullptr || inputImage.size == 0 || width <= 0 || height <= 0 ||
      width > kMaxPictureSide || height > kMaxPictureSide) {
    return -1;
  }
  const I420Layout layout(width, height);
  // A 3 x 3 picture needs 9 + 2 x 4 = 17 bytes, as its chroma sides round up to 2.
  if (inputImage.length < layout.size || inputImage.size < layout.size) return -1;

  const uint8_t* u = inputImage.buffer + layout.ySize;
  BlockPlanes planes{inputImage.buffer, u, u + layout.uvSize, layout.yStride, layout.uvStride};
  // Declared outside the branch because `planes` may point into it until Compress returns.
  std::vector<uint8_t> padded;
  if (width % kBlockRows != 0 || height % kBlockRows != 0) {
    const int paddedWidth = RoundUp16(width);
    const int paddedHeight = RoundUp16(height);
    const size_t ySize = static_cast<size_t>(paddedWidth) * paddedHeight;
    const size_t uvSize = ySize / 4;
    padded.resize(ySize + 2 * uvSize);
    uint8_t* to = padded.data();
    CopyPadded(planes.y, width, height, layout.yStride, to, paddedWidth, paddedHeight);
    const int uvWidth = layout.uvStride;
    const auto uvHeight = static_cast<int>(platform::media::I420ChromaSide(height));
    CopyPadded(planes.u, uvWidth, uvHeight, layout.uvStride, to + ySize, paddedWidth / 2,
               paddedHeight / 2);
    CopyPadded(planes.v, uvWidth, uvHeight, layout.uvStride, to + ySize + uvSize, paddedWidth / 2,
               paddedHeight / 2);
    planes = {to, to + ySize, to + ySize + uvSize, paddedWidth, paddedWidth / 2};
  }

  FILE* file = std::fopen(fileName_, "wb");
  if (file == nullptr) return -2;
  // The real size is passed, not the padded one, so the JPEG header makes decoders drop the
  // repeated edge.
  const int result = Compress(cinfo_.get(), file, planes, width, height);
  std::fclose(file);
  return result;
}

}  // namespace tessaromedia
