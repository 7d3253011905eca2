#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class UIImage;

namespace platform {

class ALAsset;
class ALAssetsGroup;

// The phone's photo library, over folders of the application home: each folder of
// albumsFolder() is an album of the picture files in it (PNG, JPEG or GIF, in name order, oldest
// first); kCameraAlbum holds the pictures the camera saved. A file is a picture when its header
// reads as one; an album counts and shows those whose thumbnail decodes too. Main thread only;
// the library reports on the main run loop.
class ALAssetsLibrary {
 public:
  static constexpr const char* kCameraAlbum = "Camera Roll";

  using GroupBlock = std::function<void(const std::shared_ptr<ALAssetsGroup>& group, bool& stop)>;
  using FailureBlock = std::function<void(const std::string& error)>;
  using WriteBlock = std::function<void(const std::string& path, const std::string& error)>;
  using AssetBlock = std::function<void(const std::shared_ptr<ALAsset>& asset)>;

  // "<home>/Pictures".
  static std::string albumsFolder();

  // Reports, each on its own pass of the main run loop, every album whose type is in `types`
  // (the other albums in name order, the camera album last), then once null. The albums load
  // (their thumbnails decode) on a background thread, so each comes once it is ready, a pass or
  // more after this returns. A folder that cannot be listed reports `failure` instead.
  void enumerateGroupsWithTypes(uint32_t types, GroupBlock block, FailureBlock failure);
  // Saves `image` into the camera album as the newest picture (JPEG); `completion` gets the
  // file's path or the error on the main run loop.
  void writeImageToSavedPhotosAlbum(const std::shared_ptr<UIImage>& image, WriteBlock completion);

  // Every picture file of the library in the order of enumerateGroupsWithTypes (albums by name,
  // the camera album last; files by name): the picker's list, from the files' headers alone.
  static std::vector<std::string> allPicturePaths();
  // The reference URL of the library's picture file at `path`:
  // "assets-library://asset/asset.<EXT>?id=<album>/<file>&ext=<EXT>" (EXT in upper case).
  static std::string assetURLForPath(const std::string& path);
  // The picture a reference URL names, reported on the main run loop: null (to `result`) when
  // the URL names no picture file of the library; `failure` is not called by this library.
  void assetForURL(const std::string& url, AssetBlock result, FailureBlock failure);
};

}  // namespace platform
