#pragma once

#include <cstdint>

#include "platform/uikit/CGGeometry.h"

namespace platform::uikit::test {

// Scrolls a table or collection view from its top to its end a screen at a time; the cells laid
// out on the way, counted per screen.
template <class List>
int64_t scrollThrough(List& list) {
  const double page = list.bounds().size.height;
  list.setContentOffset(CGPointMake(0, 0));
  list.layoutIfNeeded();
  int64_t laidOut = static_cast<int64_t>(list.visibleCells().size());
  for (double y = page; y < list.contentSize.height; y += page) {
    list.setContentOffset(CGPointMake(0, y));
    list.layoutIfNeeded();
    laidOut += static_cast<int64_t>(list.visibleCells().size());
  }
  return laidOut;
}

}  // namespace platform::uikit::test
