#pragma once

#include <optional>
#include <string>

#include "platform/uikit/UIBarItem.h"

// A tab's entry in the tab bar: image and selected image (drawn in their own colours when made
// with the original rendering mode), title and badge. Main thread only.
class UITabBarItem : public UIBarItem {
 public:
  UITabBarItem() = default;
  UITabBarItem(std::string title, std::shared_ptr<UIImage> image,
               std::shared_ptr<UIImage> selectedImage);

  std::shared_ptr<UIImage> selectedImage;
  // Shown in a red mark at the image's top right; none when absent.
  std::optional<std::string> badgeValue;
  UIOffset titlePositionAdjustment;
};
