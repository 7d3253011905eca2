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

// Posted on the main thread, the object the album (std::shared_ptr<ALAssetsGroup>), each time the
// loading of an album reported by an enumeration changes it: a picture's thumbnail came, or a
// picture whose thumbnail does not decode was dropped.
inline constexpr const char* ALAssetsLibraryChangedNotification =
    "ALAssetsLibraryChangedNotification";

// The phone's photo library, over folders of the application home: each folder of
// albumsFolder() is an album of the picture files in it (PNG, JPEG or GIF, in name order, oldest
// first); kCameraAlbum holds the pictures the camera saved. A file is a picture when its header
// reads as one; an album holds those whose thumbnail decodes too, and drops the others as their
// thumbnails fail. Main thread only; the library reports on the main run loop.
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
  // (the other albums in name order, the camera album last), then once null. The albums are
  // listed from their files' headers on a background thread, so they come a pass or more after
  // this returns; the same thread then makes their thumbnails one by one (the album reported
  // last first, the newest picture of each first), each change of an album reported by
  // ALAssetsLibraryChangedNotification. Thumbnails of albums no one holds any more are not made.
  // A folder that cannot be listed reports `failure` instead.
  void enumerateGroupsWithTypes(uint32_t types, GroupBlock block, FailureBlock failure);
  // Saves `image` into the camera album as the newest picture (JPEG); `completion` gets the
  // file's path or the error on the main run loop.
  void writeImageToSavedPhotosAlbum(const std::shared_ptr<UIImage>& image, WriteBlock completion);

  // Every picture file of the library in the order of enumerateGroupsWithTypes (albums by name,
  // the camera album last; files by name), from the files' headers alone: those whose thumbnail
  // does not decode too.
  static std::vector<std::string> allPicturePaths();
  // The reference URL of the library's picture file at `path`:
  // "assets-library://asset/asset.<EXT>?id=<album>/<file>&ext=<EXT>" (EXT in upper case).
  static std::string assetURLForPath(const std::string& path);
  // The picture a reference URL names, reported on the main run loop: null (to `result`) when
  // the URL names no picture file of the library; `failure` is not called by this library.
  void assetForURL(const std::string& url, AssetBlock result, FailureBlock failure);

  // Called on the loading thread each time an enumeration has posted an album's report and
  // another follows, with the number of albums posted so far; a test holds the library between
  // two reports with it. Null: none.
  static void setBetweenReportsForTest(std::function<void(size_t posted)> hook);

 private:
  struct PendingThumbnail;
  // The thumbnails `groups` need, in the order they are made.
  static std::vector<PendingThumbnail> thumbnailsToMake(
      const std::vector<std::shared_ptr<ALAssetsGroup>>& groups);
  // Makes each thumbnail on the calling thread and hands it to its asset on the main thread (or
  // drops the asset from its album when it does not decode).
  static void makeThumbnails(std::vector<PendingThumbnail> pending);
};

}  // namespace platform
