/*
 * Treats a side's single bar button as the front of that side's list, so the one-button and
 * many-button forms share one state.
 */
#include "platform/uikit/UINavigationItem.h"

#include "platform/uikit/UIBarButtonItem.h"

std::shared_ptr<UIBarButtonItem> UINavigationItem::leftBarButtonItem() const {
  return leftBarButtonItems.empty() ? nullptr : leftBarButtonItems.front();
}

// Replaces the whole side, so other items there go too; null just empties it.
void UINavigationItem::setLeftBarButtonItem(std::shared_ptr<UIBarButtonItem> item) {
  leftBarButtonItems.clear();
  if (item) leftBarButtonItems.push_back(std::move(item));
}

std::shared_ptr<UIBarButtonItem> UINavigationItem::rightBarButtonItem() const {
  return rightBarButtonItems.empty() ? nullptr : rightBarButtonItems.front();
}

void UINavigationItem::setRightBarButtonItem(std::shared_ptr<UIBarButtonItem> item) {
  rightBarButtonItems.clear();
  if (item) rightBarButtonItems.push_back(std::move(item));
}
