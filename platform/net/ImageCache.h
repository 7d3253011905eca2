#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class HTTPClient;

// The image download-and-cache component: the bytes of a picture by its address, from memory,
// else from the disk store (one file per address, named by the MD5 of the address), else
// downloaded once and stored. Concurrent loads of one address share one download. A failed
// download stores nothing. The memory cache keeps the most recently stored pictures up to
// kMemoryLimitBytes.
//
// Main thread: loads, and every completion (on the main run loop). The disk clean-up runs on the
// shared background queue.
class ImageCache {
 public:
  // The picture's bytes, or null when it could not be had.
  using Completion = std::function<void(std::shared_ptr<const std::string> data)>;

  static constexpr std::chrono::hours kMaxCacheAge = std::chrono::hours(24 * 7);
  static constexpr size_t kMemoryLimitBytes = 32 * 1024 * 1024;

  // A store in `folder` that downloads with `client` (a client of its own when null).
  explicit ImageCache(std::filesystem::path folder, std::shared_ptr<HTTPClient> client = nullptr);
  ~ImageCache();
  ImageCache(const ImageCache&) = delete;
  ImageCache& operator=(const ImageCache&) = delete;

  // The application's cache: the "ImageCache" folder of the caches folder of the current
  // application home.
  static ImageCache& sharedImageCache();
  std::filesystem::path folder() const;

  // Calls `completion` on the main run loop, never inside this call.
  void loadImageWithURL(const std::string& url, Completion completion);

  std::shared_ptr<const std::string> imageFromMemoryCacheForKey(const std::string& url) const;
  std::filesystem::path defaultCachePathForKey(const std::string& url) const;

  // Removes from disk the pictures stored longer than kMaxCacheAge ago, in the background; the
  // memory cache is left alone. `completion` (may be empty) runs on the main run loop afterwards.
  void cleanDisk(std::function<void()> completion = {});
  void clearMemory();
  // Addresses whose load has not reported yet.
  size_t loadsUnderWay() const { return loading_.size(); }

 private:
  void storeInMemory(const std::string& url, std::shared_ptr<const std::string> data);
  void finishLoad(const std::string& url, std::shared_ptr<const std::string> data);

  std::filesystem::path folder_;  // empty: the shared cache's folder of the current home
  std::shared_ptr<HTTPClient> client_;
  std::map<std::string, std::shared_ptr<const std::string>> memory_;
  std::deque<std::string> memoryOrder_;  // oldest first
  size_t memoryBytes_ = 0;
  std::map<std::string, std::vector<Completion>> loading_;  // address -> waiting completions
  std::shared_ptr<bool> alive_;  // completions posted after destruction see false
};

}  // namespace platform
