#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <string>

class UIImage;

// The pictures of the chat's picture bubbles as they were decoded for them, by what each came
// from (a file, or a thumbnail's address) and that source's stamp (a file's inode, size and time,
// so that a file written again is decoded again): kept across layouts of a row and across returns to a
// chat, so that a bubble shows its picture at once instead of its placeholder while it decodes
// anew. Keeps the pictures used most recently, up to kBytes of pixels; a picture larger than that
// is not kept. Main thread only.
class BubblePictures {
 public:
  static constexpr size_t kBytes = size_t{8} << 20;

  static BubblePictures& shared();

  // The picture kept for `source` as stamped; null when none is.
  std::shared_ptr<UIImage> find(const std::string& source, const std::string& stamp);
  void keep(const std::string& source, const std::string& stamp, std::shared_ptr<UIImage> picture);
  void clear();

  // The stamp of the file at `path` as it is now: empty when there is none.
  static std::string stampOfFile(const std::string& path);

 private:
  struct Kept {
    std::string source, stamp;
    std::shared_ptr<UIImage> picture;
    size_t bytes = 0;
  };
  void drop(std::list<Kept>::iterator kept);

  std::list<Kept> kept_;  // the most recently used first
  std::map<std::string, std::list<Kept>::iterator> bySource_;
  size_t bytes_ = 0;
};
