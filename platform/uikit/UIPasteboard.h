#pragma once

#include <memory>
#include <optional>
#include <string>

class UIImage;

// The system pasteboard the copy and paste commands use. Main thread only.
class UIPasteboard {
 public:
  static std::shared_ptr<UIPasteboard> generalPasteboard();

  std::optional<std::string> string;
  std::shared_ptr<UIImage> image;
};
