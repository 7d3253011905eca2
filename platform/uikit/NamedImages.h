#pragma once

#include <memory>
#include <string>
#include <unordered_map>

class UIImage;

// Pictures by name for a caller that looks up several at once (a cell filling its row): each is
// what UIImage::imageNamed gives, with the resources folder read once, when this is made. Keep one
// only for the calls of one step. Main thread.
class NamedImages {
 public:
  NamedImages();
  std::shared_ptr<UIImage> operator()(const std::string& name) const;

 private:
  // The folder and its pictures by name (UIImage's cache; emptied, never removed).
  const std::string* folder_;
  std::unordered_map<std::string, std::shared_ptr<UIImage>>* pictures_;
};
