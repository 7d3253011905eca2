#pragma once

#include "platform/uikit/CGGeometry.h"

// Edge insets and offsets of the view toolkit. Plain values; any thread.

struct UIEdgeInsets {
  CGFloat top = 0;
  CGFloat left = 0;
  CGFloat bottom = 0;
  CGFloat right = 0;
  bool operator==(const UIEdgeInsets&) const = default;
};

struct UIOffset {
  CGFloat horizontal = 0;
  CGFloat vertical = 0;
  bool operator==(const UIOffset&) const = default;
};

inline constexpr UIEdgeInsets UIEdgeInsetsZero{};
inline constexpr UIOffset UIOffsetZero{};

inline UIEdgeInsets UIEdgeInsetsMake(CGFloat top, CGFloat left, CGFloat bottom, CGFloat right) {
  return UIEdgeInsets{top, left, bottom, right};
}
inline UIOffset UIOffsetMake(CGFloat horizontal, CGFloat vertical) {
  return UIOffset{horizontal, vertical};
}
inline bool UIEdgeInsetsEqualToEdgeInsets(UIEdgeInsets a, UIEdgeInsets b) { return a == b; }

// The rectangle shrunk by the insets (negative insets grow it).
inline CGRect UIEdgeInsetsInsetRect(CGRect rect, UIEdgeInsets insets) {
  return CGRectMake(rect.origin.x + insets.left, rect.origin.y + insets.top,
                    rect.size.width - insets.left - insets.right,
                    rect.size.height - insets.top - insets.bottom);
}
