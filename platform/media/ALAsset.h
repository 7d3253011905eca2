#pragma once

#include <memory>
#include <string>

class UIImage;

namespace platform {

// One picture of an album: a picture file that decoded. Its thumbnail and full-screen image are
// made from the decoded picture on first use. Main thread only.
class ALAsset {
 public:
  static constexpr double kThumbnailPixels = 150;  // the longer side of a thumbnail

  ALAsset(std::string path, std::shared_ptr<UIImage> picture);

  // The file the picture came from.
  const std::string& path() const { return path_; }
  // A small version, its longer side kThumbnailPixels pixels at most.
  std::shared_ptr<UIImage> thumbnail() const;
  // The picture fitted within the main screen's size in pixels (never enlarged).
  std::shared_ptr<UIImage> fullScreenImage() const;

 private:
  std::string path_;
  std::shared_ptr<UIImage> picture_;
  mutable std::shared_ptr<UIImage> thumbnail_;
  mutable std::shared_ptr<UIImage> fullScreen_;
};

}  // namespace platform
