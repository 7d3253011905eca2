// Feeds arbitrary bytes to the toolkit's picture decoding (PNG and JPEG), as the photo albums
// read their files, then reads the picture and makes its thumbnail and full-screen versions.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/media/ALAsset.h"
#include "platform/uikit/UIImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto picture = UIImage::imageWithData(std::vector<uint8_t>(data, data + size));
  if (!picture) return 0;
  (void)picture->pixelAt(picture->pixelWidth() - 1, picture->pixelHeight() - 1);
  platform::ALAsset asset("fuzzed", picture);
  (void)asset.thumbnail();
  (void)asset.fullScreenImage();
  return 0;
}
