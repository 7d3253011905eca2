/*
 * Keeps title attributes in two slots, selected and everything else, and falls back to the normal
 * slot while no selected ones are set.
 */
#include "platform/uikit/UIBarItem.h"

#include "platform/uikit/UIControl.h"

void UIBarItem::setTitleTextAttributes(const NSTextAttributes& attributes, unsigned state) {
  if (state & UIControlStateSelected) {
    selectedAttributes_ = attributes;
  } else {
    normalAttributes_ = attributes;
  }
}

NSTextAttributes UIBarItem::titleTextAttributesForState(unsigned state) const {
  if ((state & UIControlStateSelected) && selectedAttributes_) return *selectedAttributes_;
  return normalAttributes_.value_or(NSTextAttributes{});
}
