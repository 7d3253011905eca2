#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class UIImage;

namespace platform {

class ALAssetsGroup;

// The phone's photo library, over folders of the application home: each folder of
// albumsFolder() is an album of the picture files in it (PNG or JPEG, in name order, oldest
// first); kCameraAlbum holds the pictures the camera saved. A file that does not decode is no
// picture: it is neither counted nor shown. Main thread only; the library reports on the main
// run loop.
class ALAssetsLibrary {
 public:
  static constexpr const char* kCameraAlbum = "Camera Roll";

  using GroupBlock = std::function<void(const std::shared_ptr<ALAssetsGroup>& group, bool& stop)>;
  using FailureBlock = std::function<void(const std::string& error)>;
  using WriteBlock = std::function<void(const std::string& path, const std::string& error)>;

  // "<home>/Pictures".
  static std::string albumsFolder();

  // Reports, each on its own pass of the main run loop, every album whose type is in `types`
  // (the other albums in name order, the camera album last), then once null. A folder that
  // cannot be listed reports `failure` instead.
  void enumerateGroupsWithTypes(uint32_t types, GroupBlock block, FailureBlock failure);
  // Saves `image` into the camera album as the newest picture (JPEG); `completion` gets the
  // file's path or the error on the main run loop.
  void writeImageToSavedPhotosAlbum(const std::shared_ptr<UIImage>& image, WriteBlock completion);
};

}  // namespace platform
