#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/NSAttributedString.h"
#include "platform/uikit/UIGeometry.h"

class UIImage;

// What navigation-bar buttons and tab-bar items share: a title, an image, a tag. Main thread only.
class UIBarItem {
 public:
  virtual ~UIBarItem() = default;

  std::string title;
  std::shared_ptr<UIImage> image;
  UIEdgeInsets imageInsets;
  int64_t tag = 0;
  bool enabled = true;
  bool isEnabled() const { return enabled; }
  // Text attributes per control state (normal and selected are the ones drawn).
  void setTitleTextAttributes(const NSTextAttributes& attributes, unsigned state);
  NSTextAttributes titleTextAttributesForState(unsigned state) const;

 private:
  std::optional<NSTextAttributes> normalAttributes_;
  std::optional<NSTextAttributes> selectedAttributes_;
};
