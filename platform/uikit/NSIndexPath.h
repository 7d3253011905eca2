#pragma once

#include <compare>
#include <cstdint>

// A position in a list: a section and a row (an item in a collection view). Ordered by section,
// then row. Plain value; any thread.
struct NSIndexPath {
  int64_t section = 0;
  int64_t row = 0;

  int64_t item() const { return row; }
  static NSIndexPath indexPathForRow(int64_t row, int64_t section) { return {section, row}; }
  static NSIndexPath indexPathForItem(int64_t item, int64_t section) { return {section, item}; }

  auto operator<=>(const NSIndexPath&) const = default;
  bool operator==(const NSIndexPath&) const = default;
};
