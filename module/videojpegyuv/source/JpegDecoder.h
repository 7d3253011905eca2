#pragma once

#include <cstdint>
#include <memory>

struct jpeg_decompress_struct;

namespace tessaromedia {

struct EncodedImage;
struct RawImage;

// Turns a JPEG in memory into an I420 picture. Baseline 4:2:0 colour JPEGs are read through the
// library's raw-data interface, straight into blocks; other samplings are read line by line at
// full size and their chroma reduced by box filtering; gray pictures get neutral chroma. One
// thread at a time.
class JpegDecoder {
 public:
  JpegDecoder();
  ~JpegDecoder();

  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;

  // Decodes `inputImage`'s bytes into `outputImage`: a picture of the JPEG's size rounded up to
  // even sides in I420Layout, with the input's time stamp. The output buffer is reused when its
  // size allows, else released (delete[]) and allocated anew (new[]). 0; -1 for a damaged,
  // truncated or oversized JPEG, or one whose scans ask for more work than JpegScanWork allows
  // (the output then holds no picture); -2 for a four-component (CMYK) or progressive JPEG,
  // leaving the output untouched.
  int32_t Decode(const EncodedImage& inputImage, RawImage& outputImage);

 private:
  std::unique_ptr<jpeg_decompress_struct> cinfo_;
};

}  // namespace tessaromedia
