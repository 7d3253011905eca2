#pragma once

#include <cstdint>

namespace tessaromedia {

// The element types Sort knows.
enum SortType {
  kSortInt8 = 0,
  kSortUInt8 = 1,
  kSortInt16 = 2,
  kSortUInt16 = 3,
  kSortInt32 = 4,
  kSortUInt32 = 5,
  kSortInt64 = 6,
  kSortUInt64 = 7,
  kSortFloat32 = 8,
  kSortFloat64 = 9
};

// Sorts `numOfElements` elements of `type` at `data` ascending, in place. -1 for null data; 0
// otherwise (an unknown type sorts nothing).
int32_t Sort(void* data, uint32_t numOfElements, SortType type);

}  // namespace tessaromedia
