/*
 * Keeps pictures by source within a byte budget and drops the least recently used first. kept_
 * runs from latest to oldest use and bySource_ points into it, so list, map and byte total must
 * change together. An entry whose stamp differs from the one asked for is dropped as stale.
 */
#include "app/ChatRoom/BubblePictures.h"

#include <sys/stat.h>

#include "platform/uikit/UIImage.h"

namespace {

// Counts four bytes a pixel: 100 by 50 makes 20,000.
size_t bytesOf(const UIImage& picture) {
  return size_t(picture.pixelWidth()) * size_t(picture.pixelHeight()) * 4;
}

}  // namespace

BubblePictures& BubblePictures::shared() {
  static BubblePictures pictures;
  return pictures;
}

std::shared_ptr<UIImage> BubblePictures::find(const std::string& source,
                                              const std::string& stamp) {
  auto found = bySource_.find(source);
  if (found == bySource_.end()) return nullptr;
  if (found->second->stamp != stamp) {
    drop(found->second);
    return nullptr;
  }
  // splice relinks the node without copying it, so the iterator in bySource_ stays valid.
  kept_.splice(kept_.begin(), kept_, found->second);
  return kept_.front().picture;
}

void BubblePictures::keep(const std::string& source, const std::string& stamp,
                          std::shared_ptr<UIImage> picture) {
  if (auto found = bySource_.find(source); found != bySource_.end()) drop(found->second);
  const size_t bytes = picture ? bytesOf(*picture) : 0;
  // Without the size check, a picture above the whole budget would empty the list and still not
  // fit.
  if (!picture || bytes > kBytes) return;
  while (bytes_ + bytes > kBytes) drop(std::prev(kept_.end()));
  kept_.push_front({source, stamp, std::move(picture), bytes});
  bySource_[source] = kept_.begin();
  bytes_ += bytes;
}

void BubblePictures::clear() {
  kept_.clear();
  bySource_.clear();
  bytes_ = 0;
}

void BubblePictures::drop(std::list<Kept>::iterator kept) {
  bytes_ -= kept->bytes;
  // Comes before the list erase, which destroys the node that holds this key.
  bySource_.erase(kept->source);
  kept_.erase(kept);
}

std::string BubblePictures::stampOfFile(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return {};
  // A picture saved again replaces its file by a rename, which may keep its size and, within the
  // file clock's coarse step, its time, but not its inode.
  return std::to_string(status.st_ino) + ":" + std::to_string(status.st_size) + "@" +
         std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec);
}
