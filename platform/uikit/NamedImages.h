#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

class UIImage;

// Pictures by name for a caller that looks up several at once (a cell filling its row): each is
// what UIImage::imageNamed gives, with the resources folder read once, when this is made. Keep one
// only for the calls of one step. Main thread.
class NamedImages {
 public:
  // Picture names are short: hashed inline byte by byte (FNV-1a), so that even a few kept
  // pictures are found by their hash rather than by comparing every kept name.
  struct NameHash {
    size_t operator()(const std::string& name) const noexcept {
      uint64_t hash = 14695981039346656037ULL;
      for (unsigned char byte : name) hash = (hash ^ byte) * 1099511628211ULL;
      return static_cast<size_t>(hash);
    }
  };
  using Pictures = std::unordered_map<std::string, std::shared_ptr<UIImage>, NameHash>;

  NamedImages();
  std::shared_ptr<UIImage> operator()(const std::string& name) const;

  // Equal for two lookups exactly while each name gives both the same picture (the same
  // resources folder, its pictures not forgotten in between): a caller may keep what it found.
  struct Version {
    const void* folder = nullptr;
    uint64_t clears = 0;
    bool operator==(const Version&) const = default;
  };
  Version version() const;

 private:
  // The folder and its pictures by name (UIImage's cache; emptied, never removed).
  const std::string* folder_;
  Pictures* pictures_;
};
