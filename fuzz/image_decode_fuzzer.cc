// Feeds arbitrary bytes to the toolkit's picture decoding (PNG, JPEG and GIF), as data and as an
// album's file: the header read that lists a file as a picture, then the thumbnail and
// full-screen versions decoded at their sizes.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/OwnFile.h"
#include "platform/media/ALAsset.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageFitted.h"

// The 375 x 667-point screen at scale 2.
constexpr CGSize kScreenPixels = {750, 1334};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto picture = UIImage::imageWithData(std::vector<uint8_t>(data, data + size));
  if (picture) (void)picture->pixelAt(picture->pixelWidth() - 1, picture->pixelHeight() - 1);
  static const OwnFile file("image_decode_fuzzer", ".picture");
  const std::string& path = file.path;
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), std::streamsize(size));
  if (!UIImagePixelSizeOfFile(path)) return 0;
  (void)platform::ALAsset::thumbnailOfFile(path);
  (void)platform::ALAsset::fullScreenImageOfFile(path, kScreenPixels);
  return 0;
}
