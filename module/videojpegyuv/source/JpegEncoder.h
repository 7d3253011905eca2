#pragma once

#include <cstdint>
#include <memory>

struct jpeg_compress_struct;

namespace tessaromedia {

struct RawImage;

// Writes I420 pictures as baseline JPEG files (4:2:0, the library's default quality and tables)
// through the library's raw-data interface, so no colour conversion happens. One thread at a time.
class JpegEncoder {
 public:
  static constexpr int kMaxFileNameLength = 256;

  JpegEncoder();
  ~JpegEncoder();

  JpegEncoder(const JpegEncoder&) = delete;
  JpegEncoder& operator=(const JpegEncoder&) = delete;

  // The file the next Encode writes ("Snapshot.jpg" at first); longer names keep their first 256
  // characters. 0, or -1 for a null name.
  int32_t SetFileName(const char* fileName);

  // Writes `inputImage` (I420 in I420Layout, at least as long as a picture of its size). Sizes
  // that are not multiples of 16 go through a copy whose extra rows and columns repeat the
  // picture's edge. 0; -1 for an empty or short picture or a library error; -2 when the file
  // cannot be opened.
  int32_t Encode(const RawImage& inputImage);

 private:
  std::unique_ptr<jpeg_compress_struct> cinfo_;
  char fileName_[kMaxFileNameLength + 1];
};

}  // namespace tessaromedia
