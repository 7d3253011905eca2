#include "platform/media/ALAsset.h"

#include <filesystem>
#include <fstream>

#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageFitted.h"
#include "platform/uikit/UIScreen.h"

namespace platform {

ALAsset::ALAsset(std::string path) : path_(std::move(path)) {}

std::shared_ptr<UIImage> ALAsset::thumbnail() const {
  if (!thumbnail_) thumbnail_ = UIImageFittedFromFile(path_, kThumbnailPixels, kThumbnailPixels);
  return thumbnail_;
}

std::shared_ptr<UIImage> ALAsset::fullScreenImage() const {
  auto shown = fullScreen_.lock();
  if (shown) return shown;
  auto screen = UIScreen::mainScreen();
  const CGSize size = screen->bounds().size;
  shown = UIImageFittedFromFile(path_, size.width * screen->scale(), size.height * screen->scale());
  fullScreen_ = shown;
  return shown;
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
  return static_cast<size_t>(file.gcount());
}

}  // namespace platform
