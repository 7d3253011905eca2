/*
 * Serves picture bytes by address from memory, then from a file, then by download.
 * loadImageWithURL queues the completion under its address, and the first one queued starts the
 * work; the disk and download paths both end in finishLoad, which fills memory and then calls the
 * waiting completions. The maps and the byte count have no lock, so calls that touch them belong
 * on one thread. Load callbacks that may outlive the cache check alive_ before they use it.
 */
#include "platform/net/ImageCache.h"

#include <fstream>
#include <sstream>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/MD5.h"
#include "platform/foundation/RunLoop.h"
#include "platform/net/HTTPClient.h"

namespace platform {

namespace {

// Null means the file could not be opened; an empty file gives a non-null, empty string, which
// counts as a hit.
std::shared_ptr<const std::string> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  std::ostringstream content;
  content << in.rdbuf();
  return std::make_shared<const std::string>(content.str());
}

}  // namespace

ImageCache::ImageCache(std::filesystem::path folder, std::shared_ptr<HTTPClient> client)
    : folder_(std::move(folder)),
      client_(client ? std::move(client) : std::make_shared<HTTPClient>()),
      alive_(std::make_shared<bool>(true)) {}

ImageCache::~ImageCache() { *alive_ = false; }

ImageCache& ImageCache::sharedImageCache() {
  static ImageCache shared{std::filesystem::path()};
  return shared;
}

std::filesystem::path ImageCache::folder() const {
  return folder_.empty() ? std::filesystem::path(Folders::caches()) / "ImageCache" : folder_;
}

std::filesystem::path ImageCache::defaultCachePathForKey(const std::string& url) const {
  return folder() / MD5::hex(url);
}

std::shared_ptr<const std::string> ImageCache::imageFromMemoryCacheForKey(
    const std::string& url) const {
  auto found = memory_.find(url);
  return found == memory_.end() ? nullptr : found->second;
}

void ImageCache::loadImageWithURL(const std::string& url, Completion completion) {
  if (auto cached = imageFromMemoryCacheForKey(url)) {
    // The posted task holds the bytes themselves and not `this`, so it needs no alive_ check, and
    // a clearMemory before it runs changes nothing.
    RunLoop::main().post([completion = std::move(completion), cached] {
      if (completion) completion(cached);
    });
    return;
  }
  auto& waiting = loading_[url];
  waiting.push_back(std::move(completion));
  if (waiting.size() > 1) return;  // a load of this address is under way

  std::weak_ptr<bool> alive = alive_;
  std::filesystem::path path = defaultCachePathForKey(url);
  if (auto stored = readFile(path)) {
    RunLoop::main().post([this, alive, url, stored] {
      auto token = alive.lock();
      if (token && *token) finishLoad(url, stored);
    });
    return;
  }
  std::error_code ignored;
  std::filesystem::create_directories(folder(), ignored);
  client_->download(
      url, [path](const std::string&) { return path; },
      [this, alive, url](const std::filesystem::path& location) {
        auto token = alive.lock();
        if (token && *token) finishLoad(url, readFile(location));
      },
      [this, alive, url](const HTTPError&) {
        auto token = alive.lock();
        if (token && *token) finishLoad(url, nullptr);
      });
}

void ImageCache::finishLoad(const std::string& url, std::shared_ptr<const std::string> data) {
  if (data) storeInMemory(url, data);
  auto found = loading_.find(url);
  if (found == loading_.end()) return;
  // The list is taken out before a completion runs: one that loads the same address again then
  // starts afresh instead of growing the list being walked.
  std::vector<Completion> waiting = std::move(found->second);
  loading_.erase(found);
  for (Completion& completion : waiting) {
    if (completion) completion(data);
  }
}

void ImageCache::storeInMemory(const std::string& url, std::shared_ptr<const std::string> data) {
  // Refusing a second entry keeps each address once in memoryOrder_, which is why the lookup below
  // is used without a check. An oversized picture is refused because it would push out everything,
  // itself included.
  if (data->size() > kMemoryLimitBytes || memory_.count(url) != 0) return;
  memoryBytes_ += data->size();
  memory_.emplace(url, std::move(data));
  memoryOrder_.push_back(url);
  // With 20, 8 and 10 MiB stored in that order the sum is 38 MiB, so the 20 goes and 18 remain.
  while (memoryBytes_ > kMemoryLimitBytes && !memoryOrder_.empty()) {
    auto oldest = memory_.find(memoryOrder_.front());
    memoryBytes_ -= oldest->second->size();
    memory_.erase(oldest);
    memoryOrder_.pop_front();
  }
}

void ImageCache::clearMemory() {
  memory_.clear();
  memoryOrder_.clear();
  memoryBytes_ = 0;
}

void ImageCache::cleanDisk(std::function<void()> completion) {
  // The folder path is copied in, so the background work does not use the cache object and may
  // outlive it.
  DispatchQueue::global().async([folder = folder(), completion = std::move(completion)] {
    auto expired = std::filesystem::file_time_type::clock::now() - kMaxCacheAge;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
      std::error_code ignored;
      if (!it->is_regular_file(ignored)) continue;
      auto written = it->last_write_time(ignored);
      // A failed time query returns the smallest file time, which would look expired; the
      // `ignored` check keeps such a file.
      if (!ignored && written < expired) std::filesystem::remove(it->path(), ignored);
    }
    RunLoop::main().post([completion] {
      if (completion) completion();
    });
  });
}

}  // namespace platform
