#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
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

// A caller's fixed pictures by name kept from one use to the next (a screen's pictures at each
// launch): looked up again only when a name or the pictures by name (their version) change. The
// names are texts that live as long as the program (literals), told apart by where they are.
// `adjust` makes what is kept of each picture found (a rendering-mode variant, say). Main thread.
template <size_t N>
class KeptNamedImages {
 public:
  using Kept = std::array<std::shared_ptr<UIImage>, N>;

  template <class Adjust>
  const Kept& get(const std::array<const char*, N>& names, const Adjust& adjust) {
    const NamedImages pictures;
    if (version_ == pictures.version() && names_ == names) return kept_;
    for (size_t i = 0; i < N; ++i) kept_[i] = adjust(pictures(names[i]));
    names_ = names;
    version_ = pictures.version();
    return kept_;
  }
  const Kept& get(const std::array<const char*, N>& names) {
    return get(names, [](std::shared_ptr<UIImage> picture) { return picture; });
  }

 private:
  std::array<const char*, N> names_{};
  std::optional<NamedImages::Version> version_;
  Kept kept_;
};
