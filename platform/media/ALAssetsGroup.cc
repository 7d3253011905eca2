/*
 * Holds one album's pictures in a vector kept oldest first, so the poster is the last element's
 * thumbnail and removing a picture leaves the others in order.
 */
#include "platform/media/ALAssetsGroup.h"

#include "platform/media/ALAsset.h"

namespace platform {

ALAssetsGroup::ALAssetsGroup(std::string name, ALAssetsGroupType type,
                             std::vector<std::shared_ptr<ALAsset>> assets)
    : name_(std::move(name)), type_(type), assets_(std::move(assets)) {}

std::string ALAssetsGroup::valueForProperty(std::string_view property) const {
  if (property == ALAssetsGroupPropertyName) return name_;
  if (property == ALAssetsGroupPropertyType) return std::to_string(static_cast<uint32_t>(type_));
  return "";
}

std::shared_ptr<UIImage> ALAssetsGroup::posterImage() const {
  return assets_.empty() ? nullptr : assets_.back()->thumbnail();
}

// Matches by address, so an asset the album no longer holds changes nothing.
void ALAssetsGroup::removeAsset(const ALAsset* asset) {
  std::erase_if(assets_, [asset](const std::shared_ptr<ALAsset>& held) { return held.get() == asset; });
}

void ALAssetsGroup::enumerateAssetsUsingBlock(const AssetBlock& block) const {
  bool stop = false;
  // An index is the picture's present place, so it can shift once an older picture has been
  // dropped.
  for (size_t i = 0; i < assets_.size() && !stop; ++i) {
    block(assets_[i], static_cast<int64_t>(i), stop);
  }
}

}  // namespace platform
