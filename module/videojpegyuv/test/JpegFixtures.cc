/*
 * Builds JPEG files in memory from synthetic I420 pictures. The planes are first interleaved into
 * one pixel buffer with the component count of the wanted kind, then libjpeg compresses that
 * buffer row by row. The order of the libjpeg calls matters: colour space, defaults, quality,
 * sampling, optional progression, then start.
 */
#include "module/videojpegyuv/test/JpegFixtures.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <libyuv/convert_argb.h>

#include <cstdlib>

namespace tessaromedia::test {

namespace {

constexpr int kQuality = 90;

// Factors are relative to the largest: luma 2 x 2 beside chroma 1 x 1 halves chroma both ways.
// Call it after jpeg_set_defaults, which fills in the components and would overwrite these values.
void SetSampling(jpeg_compress_struct& cinfo, int lumaH, int lumaV) {
  cinfo.comp_info[0].h_samp_factor = lumaH;
  cinfo.comp_info[0].v_samp_factor = lumaV;
  for (int c = 1; c < cinfo.num_components; ++c) {
    cinfo.comp_info[c].h_samp_factor = 1;
    cinfo.comp_info[c].v_samp_factor = 1;
  }
}

}  // namespace

std::vector<uint8_t> MakeJpeg(const I420Picture& picture, JpegKind kind) {
  const int width = picture.width;
  const int height = picture.height;
  // The picture's own Y'CbCr (chroma repeated over its 2 x 2 block), so that no colour
  // conversion stands between the picture and the file; CMYK takes ink amounts from the colours.
  const int components = kind == JpegKind::kCmyk ? 4 : kind == JpegKind::kGray ? 1 : 3;
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * components);
  std::vector<uint8_t> rgb;
  if (kind == JpegKind::kCmyk) {
    rgb.resize(static_cast<size_t>(width) * height * 3);
    libyuv::I420ToRAW(picture.Y(), width, picture.U(), picture.ChromaWidth(), picture.V(),
                      picture.ChromaWidth(), rgb.data(), width * 3, width, height);
  }
  for (int row = 0; row < height; ++row) {
    for (int x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(row) * width + x;
      uint8_t* pixel = pixels.data() + i * components;
      // In a 6-wide picture, x 5 of row 3 reads chroma 1 x 3 + 2 = 5.
      const size_t chroma = static_cast<size_t>(row / 2) * picture.ChromaWidth() + x / 2;
      switch (kind) {
        case JpegKind::kCmyk:
          // Ink is the complement of colour, so red 255 means no cyan; black ink stays 0.
          for (int c = 0; c < 3; ++c) pixel[c] = 255 - rgb[i * 3 + c];
          pixel[3] = 0;
          break;
        case JpegKind::kGray:
          pixel[0] = picture.Y()[i];
          break;
        default:
          pixel[0] = picture.Y()[i];
          pixel[1] = picture.U()[chroma];
          pixel[2] = picture.V()[chroma];
          break;
      }
    }
  }

  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  // The error manager must be in place before the compressor is created; the standard one ends the
  // process on a fatal error.
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  // A null buffer of size 0 makes libjpeg allocate the output with malloc and grow it as needed,
  // hence the std::free below.
  jpeg_mem_dest(&cinfo, &out, &outSize);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = components;
  cinfo.in_color_space = kind == JpegKind::kCmyk   ? JCS_CMYK
                         : kind == JpegKind::kGray ? JCS_GRAYSCALE
                                                   : JCS_YCbCr;
  // Reads in_color_space to choose the file's colour space, so that must be set already.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, kQuality, TRUE);
  switch (kind) {
    case JpegKind::k420:
    case JpegKind::kProgressive:
      SetSampling(cinfo, 2, 2);
      break;
    case JpegKind::k422:
      SetSampling(cinfo, 2, 1);
      break;
    case JpegKind::k444:
    case JpegKind::kCmyk:
      SetSampling(cinfo, 1, 1);
      break;
    case JpegKind::kGray:
      break;
  }
  if (kind == JpegKind::kProgressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // libjpeg advances next_scanline with each row written, which moves this pointer and ends the
    // loop.
    JSAMPROW row = pixels.data() + static_cast<size_t>(cinfo.next_scanline) * width * components;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  // Finishing flushes the last bytes and settles out and outSize, so they are read only
  // afterwards. Destroying the compressor does not free out.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> jpeg(out, out + outSize);
  std::free(out);
  return jpeg;
}

}  // namespace tessaromedia::test
