#include "platform/media/ALAsset.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "platform/uikit/UIGraphics.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIScreen.h"

namespace platform {

namespace {

// `picture` drawn into at most `maxWidth` x `maxHeight` pixels, keeping its proportions; the
// picture itself when it fits already.
std::shared_ptr<UIImage> fitted(const std::shared_ptr<UIImage>& picture, double maxWidth,
                                double maxHeight) {
  const double width = static_cast<double>(picture->pixelWidth());
  const double height = static_cast<double>(picture->pixelHeight());
  const double factor = std::min(maxWidth / width, maxHeight / height);
  if (factor >= 1) return picture;
  const CGSize size = CGSizeMake(std::max(1.0, std::floor(width * factor)),
                                 std::max(1.0, std::floor(height * factor)));
  UIGraphicsBeginImageContextWithOptions(size, /*opaque=*/false, /*scale=*/1);
  picture->drawInRect(CGRectMake(0, 0, size.width, size.height));
  auto image = UIGraphicsGetImageFromCurrentImageContext();
  UIGraphicsEndImageContext();
  return image ? image : picture;
}

}  // namespace

ALAsset::ALAsset(std::string path, std::shared_ptr<UIImage> picture)
    : path_(std::move(path)), picture_(std::move(picture)) {}

std::shared_ptr<UIImage> ALAsset::thumbnail() const {
  if (!thumbnail_) thumbnail_ = fitted(picture_, kThumbnailPixels, kThumbnailPixels);
  return thumbnail_;
}

std::shared_ptr<UIImage> ALAsset::fullScreenImage() const {
  if (!fullScreen_) {
    auto screen = UIScreen::mainScreen();
    const CGSize size = screen->bounds().size;
    fullScreen_ = fitted(picture_, size.width * screen->scale(), size.height * screen->scale());
  }
  return fullScreen_;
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
