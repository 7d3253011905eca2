/*
 * Turns folders on disk into albums and reports them on the main run loop. An enumeration lists
 * the folders on the caller's thread; one background task then reads the headers, posts the albums
 * one by one and afterwards decodes thumbnails, posting each result back. While decoding, that
 * task keeps only weak pointers and path copies, and albums change on the main thread alone.
 * Saving a picture and finding one by URL do their file work on the caller's thread and post only
 * the answer.
 */
#include "platform/media/ALAssetsLibrary.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/ALAsset.h"
#include "platform/media/ALAssetsGroup.h"
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIImageFitted.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

constexpr double kSavedQuality = 0.9;

std::mutex g_hookLock;
std::function<void(size_t)> g_betweenReports;

void betweenReports(size_t posted) {
  std::function<void(size_t)> hook;
  {
    // The hook is copied under the lock and called outside it, so one that blocks for long does
    // not also block setBetweenReportsForTest.
    std::lock_guard<std::mutex> lock(g_hookLock);
    hook = g_betweenReports;
  }
  if (hook) hook(posted);
}

struct Album {
  std::string name;
  fs::path folder;
  ALAssetsGroupType type;
};

// Gives the subfolders, or with `folders` false everything else, sorted because a directory
// iterator has no fixed order. Names compare as text, so 10.jpg comes before 2.jpg. On failure
// `error` is set and the entries read so far are returned; success clears it.
std::vector<fs::path> sortedEntries(const fs::path& folder, bool folders, std::error_code& error) {
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code ignored;
    if (it->is_directory(ignored) == folders) entries.push_back(it->path());
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// Whether the file's header reads as a picture's; nothing is decoded.
bool isPictureFile(const fs::path& file) {
  return UIImagePixelSizeOfFile(file.string()).has_value();
}

// The album's pictures, oldest first, from their files' headers; files whose header is no
// picture's are left out.
std::shared_ptr<ALAssetsGroup> listAlbum(const Album& album) {
  std::error_code error;
  std::vector<std::shared_ptr<ALAsset>> assets;
  for (const fs::path& file : sortedEntries(album.folder, /*folders=*/false, error)) {
    if (isPictureFile(file)) assets.push_back(std::make_shared<ALAsset>(file.string()));
  }
  return std::make_shared<ALAssetsGroup>(album.name, album.type, std::move(assets));
}

// One enumeration's block and whether it asked to stop. The block is called and released on
// the main thread only.
struct Enumeration {
  explicit Enumeration(ALAssetsLibrary::GroupBlock block) : block(std::move(block)) {}
  ALAssetsLibrary::GroupBlock block;
  std::atomic<bool> stopped{false};

  void report(const std::shared_ptr<ALAssetsGroup>& group) {
    // After a stop, the albums already posted and the closing null are withheld too.
    if (stopped || !block) return;
    bool stop = false;
    block(group, stop);
    if (stop && group) stopped = true;
  }
};

}  // namespace

// A picture whose thumbnail the loading thread makes: it holds neither its album nor its asset,
// which live and die on the main thread.
struct ALAssetsLibrary::PendingThumbnail {
  std::weak_ptr<ALAssetsGroup> group;
  std::weak_ptr<ALAsset> asset;
  // Copied, so that the loading thread can decode without touching the asset.
  std::string path;
};

std::vector<ALAssetsLibrary::PendingThumbnail> ALAssetsLibrary::thumbnailsToMake(
    const std::vector<std::shared_ptr<ALAssetsGroup>>& groups) {
  std::vector<PendingThumbnail> pending;
  // Both walks run backwards: albums A (1) and B (1, 2) give B/2, B/1, A/1.
  for (auto group = groups.rbegin(); group != groups.rend(); ++group) {
    const auto& assets = (*group)->assets_;
    for (auto asset = assets.rbegin(); asset != assets.rend(); ++asset) {
      pending.push_back({*group, *asset, (*asset)->path()});
    }
  }
  return pending;
}

void ALAssetsLibrary::makeThumbnails(std::vector<PendingThumbnail> pending) {
  for (PendingThumbnail& picture : pending) {
    // Only asks whether they live: locking here could leave this thread with the last reference,
    // destroying the album on it. Either may still die while the picture decodes, so the posted
    // closure checks again.
    if (picture.group.expired() || picture.asset.expired()) continue;
    auto thumbnail = ALAsset::thumbnailOfFile(picture.path);
    RunLoop::main().post([group = std::move(picture.group), asset = std::move(picture.asset),
                          thumbnail = std::move(thumbnail)]() mutable {
      auto album = group.lock();
      auto held = asset.lock();
      if (!album || !held) return;
      if (thumbnail) {
        held->thumbnail_ = std::move(thumbnail);
      } else {
        album->removeAsset(held.get());
      }
      NotificationCenter::defaultCenter().postNotificationName(ALAssetsLibraryChangedNotification,
                                                               album);
    });
  }
}

void ALAssetsLibrary::setBetweenReportsForTest(std::function<void(size_t posted)> hook) {
  std::lock_guard<std::mutex> lock(g_hookLock);
  g_betweenReports = std::move(hook);
}

std::string ALAssetsLibrary::albumsFolder() { return Folders::home() + "/Pictures"; }

void ALAssetsLibrary::enumerateGroupsWithTypes(uint32_t types, GroupBlock block,
                                               FailureBlock failure) {
  const fs::path root = albumsFolder();
  std::error_code error;
  std::vector<Album> albums;
  std::optional<Album> camera;
  for (const fs::path& folder : sortedEntries(root, /*folders=*/true, error)) {
    const std::string name = folder.filename().string();
    if (name == kCameraAlbum) {
      camera = Album{name, folder, ALAssetsGroupSavedPhotos};
    } else {
      albums.push_back({name, folder, ALAssetsGroupAlbum});
    }
  }
  // A missing albums folder counts as an empty library, which goes on to report null alone. Other
  // errors are posted rather than called, so that `failure` runs after this method has returned.
  if (error && error != std::errc::no_such_file_or_directory) {
    RunLoop::main().post([failure = std::move(failure), text = error.message()] {
      if (failure) failure(text);
    });
    return;
  }
  if (camera) albums.push_back(*camera);
  // Keeps the albums whose bit is in the mask: with `types` 16 the camera album (1 << 4) stays,
  // while an ordinary one (1 << 1) gives 2 & 16 = 0 and goes.
  std::erase_if(albums, [types](const Album& album) { return (album.type & types) == 0; });
  // The albums are listed from their files' headers on a background thread and reported at
  // once, each on its own pass; the end is posted from the last album's pass, so that it comes
  // on the very next pass. The same thread then makes the thumbnails, one by one, so that the
  // main run loop stays free meanwhile (a grid shows each tile as its thumbnail comes). Each
  // report holds the enumeration and its album; the loading thread keeps neither, so that they
  // die on the main thread.
  auto enumeration = std::make_shared<Enumeration>(std::move(block));
  DispatchQueue::global().async([albums = std::move(albums), enumeration]() mutable {
    std::vector<std::shared_ptr<ALAssetsGroup>> groups;
    for (const Album& album : albums) groups.push_back(listAlbum(album));
    // Must come before the first post: it reads each album's asset list, which removeAsset may
    // change on the main thread afterwards, and the steps below move the albums out of `groups`.
    std::vector<PendingThumbnail> pending = thumbnailsToMake(groups);
    // Written as i + 1 < size() because size() - 1 would wrap round with no albums. Of three
    // albums, 0 and 1 are posted here and the last one below.
    for (size_t i = 0; i + 1 < groups.size(); ++i) {
      RunLoop::main().post(
          [group = std::move(groups[i]), enumeration] { enumeration->report(group); });
      betweenReports(i + 1);
    }
    // With no albums `last` is null, and its pass only posts the end.
    std::shared_ptr<ALAssetsGroup> last = groups.empty() ? nullptr : std::move(groups.back());
    groups.clear();
    RunLoop::main().post([last = std::move(last), enumeration = std::move(enumeration)] {
      if (last) enumeration->report(last);
      RunLoop::main().post([enumeration] { enumeration->report(nullptr); });
    });
    makeThumbnails(std::move(pending));
  });
}

// Encodes and writes the file before returning; only the call of `completion` is posted.
void ALAssetsLibrary::writeImageToSavedPhotosAlbum(const std::shared_ptr<UIImage>& image,
                                                   WriteBlock completion) {
  const fs::path folder = fs::path(albumsFolder()) / kCameraAlbum;
  std::error_code error;
  fs::create_directories(folder, error);
  std::string path;
  std::string failure;
  const std::vector<uint8_t> bytes = UIImageJPEGRepresentation(image, kSavedQuality);
  if (bytes.empty()) failure = "the picture has no pixels";
  if (error) failure = error.message();
  if (failure.empty()) {
    const std::vector<fs::path> existing = sortedEntries(folder, /*folders=*/false, error);
    char name[32];
    // Starts one past the number of files and counts up over names in use: with only
    // IMG_000002.jpg there, 2 is taken and 3 is used. Leading zeros keep name order equal to
    // number order up to 999999.
    for (size_t number = existing.size() + 1; path.empty(); ++number) {
      std::snprintf(name, sizeof name, "IMG_%06zu.jpg", number);
      if (!fs::exists(folder / name, error)) path = (folder / name).string();
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      failure = "cannot write " + path;
      // Emptied so that `completion` gets either a path or an error, not both.
      path.clear();
    }
  }
  RunLoop::main().post([completion = std::move(completion), path, failure] {
    if (completion) completion(path, failure);
  });
}

namespace {

constexpr std::string_view kAssetURLPrefix = "assets-library://asset/asset.";
constexpr std::string_view kIdField = "?id=";
constexpr std::string_view kExtField = "&ext=";

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The library file a URL names, only when it lies inside the albums folder.
std::optional<fs::path> pathForURL(const std::string& url) {
  if (!url.starts_with(kAssetURLPrefix)) return std::nullopt;
  const size_t id = url.find(kIdField);
  // The last field is sought, so a file called a&ext=b.png keeps its whole name.
  const size_t ext = url.rfind(kExtField);
  if (id == std::string::npos || ext == std::string::npos || ext < id) return std::nullopt;
  const std::string relative = url.substr(id + kIdField.size(), ext - id - kIdField.size());
  // Both paths are resolved, so ".." and symbolic links are gone before the comparison. A
  // `relative` of ../Other/a.png becomes a file beside the albums folder and parts from the root
  // at its last component.
  const fs::path root = fs::weakly_canonical(ALAssetsLibrary::albumsFolder());
  const fs::path file = fs::weakly_canonical(root / relative);
  // Compares whole path components, so a sibling folder Pictures2 does not pass for Pictures.
  const auto [rootEnd, fileAt] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
  if (rootEnd != root.end() || relative.empty()) return std::nullopt;
  std::error_code error;
  if (!fs::is_regular_file(file, error)) return std::nullopt;
  return file;
}

}  // namespace

// Works on the calling thread, and gives an empty list when there is no albums folder. The order
// is built as in enumerateGroupsWithTypes, so the two must change together.
std::vector<std::string> ALAssetsLibrary::allPicturePaths() {
  const fs::path root = albumsFolder();
  std::error_code error;
  std::vector<fs::path> folders;
  std::optional<fs::path> camera;
  for (const fs::path& folder : sortedEntries(root, /*folders=*/true, error)) {
    if (folder.filename() == kCameraAlbum) {
      camera = folder;
    } else {
      folders.push_back(folder);
    }
  }
  if (camera) folders.push_back(*camera);
  std::vector<std::string> paths;
  for (const fs::path& folder : folders) {
    for (const fs::path& file : sortedEntries(folder, /*folders=*/false, error)) {
      if (isPictureFile(file)) paths.push_back(file.string());
    }
  }
  return paths;
}

std::string ALAssetsLibrary::assetURLForPath(const std::string& path) {
  const fs::path file(path);
  std::string extension = file.extension().string();
  // extension() includes the dot, so .png becomes PNG; the guard is needed because substr(1)
  // throws on an empty string.
  if (!extension.empty()) extension = upper(extension.substr(1));
  const std::string relative =
      fs::path(path).lexically_relative(fs::path(albumsFolder())).generic_string();
  return std::string(kAssetURLPrefix) + extension + std::string(kIdField) + relative +
         std::string(kExtField) + extension;
}

void ALAssetsLibrary::assetForURL(const std::string& url, AssetBlock result,
                                  FailureBlock /*failure*/) {
  std::shared_ptr<ALAsset> asset;
  if (std::optional<fs::path> file = pathForURL(url); file && isPictureFile(*file)) {
    asset = std::make_shared<ALAsset>(file->string());
  }
  RunLoop::main().post([result = std::move(result), asset] {
    if (result) result(asset);
  });
}

}  // namespace platform
