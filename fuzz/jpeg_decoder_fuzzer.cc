// JPEG pictures from outside (start and time-out images, camera stills) through JpegDecoder:
// every sampling, gray, progressive, CMYK, damaged and truncated data, into a fresh and into a
// reused output buffer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "module/interface/EncodedImage.h"
#include "module/interface/RawImage.h"
#include "module/videojpegyuv/source/JpegDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tessaromedia;
  std::vector<uint8_t> jpeg(data, data + size);
  EncodedImage encoded(jpeg.data(), static_cast<uint32_t>(jpeg.size()),
                       static_cast<uint32_t>(jpeg.size()));
  JpegDecoder decoder;
  RawImage picture;
  for (int pass = 0; pass < 2; ++pass) {
    if (decoder.Decode(encoded, picture) != 0) break;
    // The picture must be readable whole.
    volatile uint8_t last = picture.buffer[picture.length - 1];
    (void)last;
  }
  delete[] picture.buffer;
  return 0;
}
