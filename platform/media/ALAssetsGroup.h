#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class UIImage;

namespace platform {

class ALAsset;

// The kinds of album, as a mask for the library's enumeration.
enum ALAssetsGroupType : uint32_t {
  ALAssetsGroupAlbum = 1 << 1,
  ALAssetsGroupSavedPhotos = 1 << 4,
  ALAssetsGroupAll = 0xFFFFFFFF,
};

// One album of the photo library: a name and its pictures, oldest first. The library drops a
// picture whose thumbnail turns out not to decode after the album was reported. Main thread
// only.
class ALAssetsGroup {
 public:
  static constexpr std::string_view ALAssetsGroupPropertyName = "ALAssetsGroupPropertyName";
  static constexpr std::string_view ALAssetsGroupPropertyType = "ALAssetsGroupPropertyType";

  using AssetBlock =
      std::function<void(const std::shared_ptr<ALAsset>& asset, int64_t index, bool& stop)>;

  ALAssetsGroup(std::string name, ALAssetsGroupType type,
                std::vector<std::shared_ptr<ALAsset>> assets);

  // The album's name for ALAssetsGroupPropertyName, its type's number for
  // ALAssetsGroupPropertyType, "" for any other property.
  std::string valueForProperty(std::string_view property) const;
  ALAssetsGroupType type() const { return type_; }
  int64_t numberOfAssets() const { return static_cast<int64_t>(assets_.size()); }
  // The thumbnail of the newest picture; null for an empty album, or while the library is still
  // making it.
  std::shared_ptr<UIImage> posterImage() const;
  // Calls `block` once per picture, oldest first, until it sets `stop`; returns when done.
  void enumerateAssetsUsingBlock(const AssetBlock& block) const;

 private:
  friend class ALAssetsLibrary;
  void removeAsset(const ALAsset* asset);

  std::string name_;
  ALAssetsGroupType type_;
  std::vector<std::shared_ptr<ALAsset>> assets_;
};

}  // namespace platform
