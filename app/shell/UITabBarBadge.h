#pragma once

#include <cstdint>

class UITabBar;

// The category UITabBar(badge): the red unread mark of a tab-bar item, an image view "tab_nav_msg"
// of 10 x 10 points with the tag 888 + the item index, added to the tab bar. Free functions, as
// the category's methods. Main thread only.
namespace UITabBarBadge {

inline constexpr int64_t kMarkTagBase = 888;
inline constexpr const char* kMarkImage = "tab_nav_msg";
inline constexpr int kItemCount = 5;

// Removes any mark of `index`, then adds one at x = ceil(width x (index + 0.6) / 5),
// y = ceil(height x 0.1), computed in single precision.
void showBadgeOnItemIndex(UITabBar& tabBar, int64_t index);
void hideBadgeOnItemIndex(UITabBar& tabBar, int64_t index);
// Removes every subview whose tag is 888 + `index`.
void removeBadgeOnItemIndex(UITabBar& tabBar, int64_t index);

}  // namespace UITabBarBadge
