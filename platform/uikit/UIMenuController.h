#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/CGGeometry.h"

class UIView;

// One entry of the edit menu: its title and what a tap on it does.
struct UIMenuItem {
  UIMenuItem(std::string itemTitle, std::function<void()> itemAction)
      : title(std::move(itemTitle)), action(std::move(itemAction)) {}
  std::string title;
  std::function<void()> action;
};

// The shared edit menu (copy, delete, ...) that points at a rectangle of a view. Headless: it
// keeps its items, target and visibility; a test chooses an item with `performItem`, which hides
// the menu and then runs the item's action, as a tap would. Main thread only.
class UIMenuController {
 public:
  static UIMenuController& sharedMenuController();

  std::vector<std::shared_ptr<UIMenuItem>> menuItems;

  // The rectangle (in `view`'s coordinates) the menu points at; the view is held weakly.
  void setTargetRect(CGRect rect, const std::shared_ptr<UIView>& view);
  CGRect targetRect() const { return targetRect_; }
  std::shared_ptr<UIView> targetView() const { return targetView_.lock(); }

  bool isMenuVisible() const { return visible_; }
  // Showing needs a target view that is still alive and at least one item.
  void setMenuVisible(bool visible, bool animated);

  // A tap on the visible menu's item titled `title`: false when the menu is hidden or has none.
  bool performItem(const std::string& title);

  // Back to no items, no target, hidden (between tests).
  void resetForTest();

 private:
  CGRect targetRect_;
  std::weak_ptr<UIView> targetView_;
  bool visible_ = false;
};
