/*
 * Decodes picture files at the size wanted and reads their raw bytes. A full-screen request takes
 * the asset's state and the screen's size on the calling thread, decodes on a global queue, then
 * returns to the main loop to store the result and call back.
 */
#include "platform/media/ALAsset.h"

#include <filesystem>
#include <fstream>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageFitted.h"
#include "platform/uikit/UIScreen.h"

namespace platform {

ALAsset::ALAsset(std::string path) : path_(std::move(path)) {}

std::shared_ptr<UIImage> ALAsset::thumbnailOfFile(const std::string& path) {
  return UIImageFittedFromFile(path, kThumbnailPixels, kThumbnailPixels);
}

std::shared_ptr<UIImage> ALAsset::fullScreenImageOfFile(const std::string& path,
                                                        CGSize screenPixels) {
  return UIImageFittedFromFile(path, screenPixels.width, screenPixels.height);
}

void ALAsset::requestFullScreenImage(ImageBlock completion) const {
  // The weak reference finds the image only while someone else still holds it. Requests made
  // before the first decode finishes each decode anew.
  if (auto shown = fullScreen_.lock()) {
    RunLoop::main().post([shown, completion = std::move(completion)] {
      if (completion) completion(shown);
    });
    return;
  }
  auto screen = UIScreen::mainScreen();
  const CGSize size = screen->bounds().size;
  // Bounds times scale gives pixels: 320 by 480 at scale 2 becomes 640 by 960.
  const CGSize pixels = CGSizeMake(size.width * screen->scale(), size.height * screen->scale());
  // The asset may be gone by the time the picture is made; its image is kept only if not.
  std::weak_ptr<const ALAsset> self = weak_from_this();
  DispatchQueue::global().async([path = path_, pixels, self, completion = std::move(completion)] {
    // Moved into the post, so that this thread holds no share of it once the main thread runs.
    RunLoop::main().post([image = fullScreenImageOfFile(path, pixels), self, completion] {
      // Stored on the main loop, where requests read it, so fullScreen_ needs no lock. A failed
      // decode leaves the earlier reference alone.
      if (auto asset = self.lock(); asset && image) asset->fullScreen_ = image;
      if (completion) completion(image);
    });
  });
}

int64_t ALAssetRepresentation::size() const {
  std::error_code error;
  const uintmax_t bytes = std::filesystem::file_size(path_, error);
  return error ? 0 : static_cast<int64_t>(bytes);
}

size_t ALAssetRepresentation::getBytes(uint8_t* buffer, int64_t offset, size_t length) const {
  if (!buffer || offset < 0) return 0;
  std::ifstream file(path_, std::ios::binary);
  if (!file.seekg(offset)) return 0;
  file.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(length));
  // Near the end the count is short: 100 bytes asked at offset 950 of a 1000-byte file give 50.
  return static_cast<size_t>(file.gcount());
}

}  // namespace platform
