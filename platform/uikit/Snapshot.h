#pragma once

#include <memory>
#include <string>

#include "platform/uikit/CGGeometry.h"

class UIImage;
class UIView;

namespace platform::uikit {

// Draws a view tree, or a whole window, into a picture a person can look at: background
// colours, rounded corners, clipping, borders, shadows, pictures (a missing picture as a
// labelled outline), texts in their fonts (Chinese included), and what views draw themselves.
// Lays the tree out first. Main thread only.
class Snapshot {
 public:
  // The view at its bounds size, `scale` pixels per point, transparent where nothing is drawn.
  static std::shared_ptr<UIImage> imageOfView(UIView& view, CGFloat scale = 1);
  // The same as a PNG file; false when it cannot be written.
  static bool writePNG(UIView& view, const std::string& path, CGFloat scale = 1);
};

}  // namespace platform::uikit
