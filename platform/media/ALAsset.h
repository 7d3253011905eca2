#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class UIImage;

namespace platform {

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

// One picture of an album: a picture file, known from its header. What it shows is decoded at
// the size it is shown at: the thumbnail on first use, then kept (the grid shows it again and
// again); the full-screen image on each use that finds the previous one no longer shown, so that
// an album holds no large picture. Main thread only, but for the library, which makes an asset
// and its thumbnail on its loading thread before handing it over.
class ALAsset {
 public:
  static constexpr double kThumbnailPixels = 150;  // the longer side of a thumbnail

  explicit ALAsset(std::string path);

  // The file the picture came from.
  const std::string& path() const { return path_; }
  // A small version, upright, its longer side kThumbnailPixels pixels at most; null when the
  // file does not decode.
  std::shared_ptr<UIImage> thumbnail() const;
  ALAssetRepresentation defaultRepresentation() const { return ALAssetRepresentation(path_); }
  // The picture fitted within the main screen's size in pixels (never enlarged); null when the
  // file does not decode.
  std::shared_ptr<UIImage> fullScreenImage() const;

 private:
  std::string path_;
  mutable std::shared_ptr<UIImage> thumbnail_;
  mutable std::weak_ptr<UIImage> fullScreen_;
};

}  // namespace platform
