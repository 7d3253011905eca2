#include "platform/media/ALAssetsLibrary.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/foundation/Folders.h"
#include "platform/foundation/RunLoop.h"
#include "platform/media/ALAsset.h"
#include "platform/media/ALAssetsGroup.h"
#include "platform/uikit/UIImage.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

constexpr double kSavedQuality = 0.9;

struct Album {
  std::string name;
  fs::path folder;
  ALAssetsGroupType type;
};

std::vector<fs::path> sortedEntries(const fs::path& folder, bool folders, std::error_code& error) {
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code ignored;
    if (it->is_directory(ignored) == folders) entries.push_back(it->path());
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// The album's pictures, oldest first; files that do not decode are left out.
std::shared_ptr<ALAssetsGroup> loadAlbum(const Album& album) {
  std::error_code error;
  std::vector<std::shared_ptr<ALAsset>> assets;
  for (const fs::path& file : sortedEntries(album.folder, /*folders=*/false, error)) {
    auto picture = UIImage::imageWithContentsOfFile(file.string());
    if (picture) assets.push_back(std::make_shared<ALAsset>(file.string(), std::move(picture)));
  }
  return std::make_shared<ALAssetsGroup>(album.name, album.type, std::move(assets));
}

}  // namespace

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
  if (error && error != std::errc::no_such_file_or_directory) {
    RunLoop::main().post([failure = std::move(failure), text = error.message()] {
      if (failure) failure(text);
    });
    return;
  }
  if (camera) albums.push_back(*camera);
  auto shared = std::make_shared<GroupBlock>(std::move(block));
  auto stopped = std::make_shared<bool>(false);
  for (const Album& album : albums) {
    if ((album.type & types) == 0) continue;
    RunLoop::main().post([album, shared, stopped] {
      if (*stopped || !*shared) return;
      (*shared)(loadAlbum(album), *stopped);
    });
  }
  RunLoop::main().post([shared, stopped] {
    bool ignored = false;
    if (!*stopped && *shared) (*shared)(nullptr, ignored);
  });
}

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
    for (size_t number = existing.size() + 1; path.empty(); ++number) {
      std::snprintf(name, sizeof name, "IMG_%06zu.jpg", number);
      if (!fs::exists(folder / name, error)) path = (folder / name).string();
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      failure = "cannot write " + path;
      path.clear();
    }
  }
  RunLoop::main().post([completion = std::move(completion), path, failure] {
    if (completion) completion(path, failure);
  });
}

}  // namespace platform
