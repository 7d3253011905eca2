/*
 * Keeps the state of the one edit menu, whose visibility is decided when it is set and cleared
 * when an item is chosen.
 */
#include "platform/uikit/UIMenuController.h"

UIMenuController& UIMenuController::sharedMenuController() {
  static UIMenuController menu;
  return menu;
}

void UIMenuController::setTargetRect(CGRect rect, const std::shared_ptr<UIView>& view) {
  targetRect_ = rect;
  targetView_ = view;
}

void UIMenuController::setMenuVisible(bool visible, bool /*animated*/) {
  // Checked at this call only: losing the target or the items later does not clear the flag.
  visible_ = visible && !targetView_.expired() && !menuItems.empty();
}

bool UIMenuController::performItem(const std::string& title) {
  if (!visible_) return false;
  for (const auto& item : menuItems) {
    if (!item || item->title != title) continue;
    // The item is kept alive while it runs: its action may clear the items.
    std::shared_ptr<UIMenuItem> chosen = item;
    // Hidden before the action runs, so an action that shows the menu again leaves it visible.
    visible_ = false;
    if (chosen->action) chosen->action();
    return true;
  }
  return false;
}

void UIMenuController::resetForTest() {
  menuItems.clear();
  targetRect_ = CGRect();
  targetView_.reset();
  visible_ = false;
}
