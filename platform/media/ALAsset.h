#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/uikit/CGGeometry.h"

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
// the size it is shown at, never on the main thread: the thumbnail by the library's loading
// thread after the album is reported (ALAssetsLibraryChangedNotification tells when it comes),
// then kept (the grid shows it again and again); the full-screen image on each request that
// finds the previous one no longer shown, so that an album holds no large picture. Main thread
// only, but for the library, which makes an asset on its loading thread before handing it over.
class ALAsset : public std::enable_shared_from_this<ALAsset> {
 public:
  static constexpr double kThumbnailPixels = 150;  // the longer side of a thumbnail

  using ImageBlock = std::function<void(const std::shared_ptr<UIImage>& image)>;

  explicit ALAsset(std::string path);

  // The file the picture came from.
  const std::string& path() const { return path_; }
  // A small version, upright, its longer side kThumbnailPixels pixels at most, once the library
  // has made it; null before, and for an asset no album enumeration holds.
  std::shared_ptr<UIImage> thumbnail() const { return thumbnail_; }
  ALAssetRepresentation defaultRepresentation() const { return ALAssetRepresentation(path_); }
  // The picture fitted within the main screen's size in pixels (never enlarged), decoded on a
  // background thread and handed to `completion` on the main run loop: null when the file does
  // not decode. The image made for an earlier request comes on the next pass while it is still
  // in use.
  void requestFullScreenImage(ImageBlock completion) const;

  // The thumbnail of the picture file at `path`, made on the calling thread (any); null when it
  // does not decode.
  static std::shared_ptr<UIImage> thumbnailOfFile(const std::string& path);
  // The full-screen image of the picture file at `path`, made on the calling thread (any) for
  // `screenPixels`, the main screen's size in pixels; null when it does not decode.
  static std::shared_ptr<UIImage> fullScreenImageOfFile(const std::string& path,
                                                        CGSize screenPixels);

 private:
  friend class ALAssetsLibrary;

  std::string path_;
  std::shared_ptr<UIImage> thumbnail_;
  mutable std::weak_ptr<UIImage> fullScreen_;
};

}  // namespace platform
