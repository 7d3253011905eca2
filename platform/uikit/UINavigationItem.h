#pragma once

#include <memory>
#include <string>
#include <vector>

class UIBarButtonItem;
class UIView;

// What a screen shows in the navigation bar while it is on top: a title or a title view, the
// buttons on each side and the back button the next screen shows. Main thread only.
class UINavigationItem {
 public:
  UINavigationItem() = default;
  explicit UINavigationItem(std::string itemTitle) : title(std::move(itemTitle)) {}

  std::string title;
  std::shared_ptr<UIView> titleView;
  std::shared_ptr<UIBarButtonItem> backBarButtonItem;
  bool hidesBackButton = false;
  bool leftItemsSupplementBackButton = false;

  // The first of the items on each side (the one nearest the edge).
  std::shared_ptr<UIBarButtonItem> leftBarButtonItem() const;
  void setLeftBarButtonItem(std::shared_ptr<UIBarButtonItem> item);
  std::shared_ptr<UIBarButtonItem> rightBarButtonItem() const;
  void setRightBarButtonItem(std::shared_ptr<UIBarButtonItem> item);
  std::vector<std::shared_ptr<UIBarButtonItem>> leftBarButtonItems;
  std::vector<std::shared_ptr<UIBarButtonItem>> rightBarButtonItems;
};
