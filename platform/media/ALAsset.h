#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class UIImage;

namespace platform {

// One picture of an album: a picture file that decoded. Its thumbnail and full-screen image are
// made from the decoded picture on first use. Main thread only.
// A picture's stored bytes as the library keeps them (a GIF's every frame, say).
class ALAssetRepresentation {
 public:
  explicit ALAssetRepresentation(std::string path) : path_(std::move(path)) {}
  // The file's size in bytes; 0 when it cannot be read.
  int64_t size() const;
  // Copies up to `length` bytes from `offset` into `buffer`; the count copied (0 past the end or
  // when the file cannot be read).
  size_t getBytes(uint8_t* buffer, int64_t offset, size_t length) const;

 private:
  std::string path_;
};

class ALAsset {
 public:
  static constexpr double kThumbnailPixels = 150;  // the longer side of a thumbnail

  ALAsset(std::string path, std::shared_ptr<UIImage> picture);

  // The file the picture came from.
  const std::string& path() const { return path_; }
  // A small version, its longer side kThumbnailPixels pixels at most.
  std::shared_ptr<UIImage> thumbnail() const;
  ALAssetRepresentation defaultRepresentation() const { return ALAssetRepresentation(path_); }
  // The picture fitted within the main screen's size in pixels (never enlarged).
  std::shared_ptr<UIImage> fullScreenImage() const;

 private:
  std::string path_;
  std::shared_ptr<UIImage> picture_;
  mutable std::shared_ptr<UIImage> thumbnail_;
  mutable std::shared_ptr<UIImage> fullScreen_;
};

}  // namespace platform
