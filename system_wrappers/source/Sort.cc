/*
 * Sorts a caller's untyped array in place and in ascending order, turning the run-time element
 * type into a typed template call. Integers of up to 32 bits go to Boost's spreadsort, while
 * 64-bit integers and floating-point values go to std::sort.
 */
#include "system_wrappers/interface/Sort.h"

#include <algorithm>
#include <boost/sort/spreadsort/integer_sort.hpp>

namespace tessaromedia {

namespace {

template <typename T>
void SpreadSort(void* data, uint32_t count) {
  T* first = static_cast<T*>(data);
  boost::sort::spreadsort::integer_sort(first, first + count);
}

// Floating-point input must hold no NaN, because std::sort needs a consistent ordering.
template <typename T>
void ComparisonSort(void* data, uint32_t count) {
  T* first = static_cast<T*>(data);
  std::sort(first, first + count);
}

}  // namespace

// The count is in elements, not bytes, and the buffer must really hold that many of the given
// type. Null gives -1 even for a count of zero.
int32_t Sort(void* data, uint32_t numOfElements, SortType type) {
  if (data == nullptr) return -1;
  switch (type) {
    case kSortInt8:
      SpreadSort<int8_t>(data, numOfElements);
      break;
    case kSortUInt8:
      SpreadSort<uint8_t>(data, numOfElements);
      break;
    case kSortInt16:
      SpreadSort<int16_t>(data, numOfElements);
      break;
    case kSortUInt16:
      SpreadSort<uint16_t>(data, numOfElements);
      break;
    case kSortInt32:
      SpreadSort<int32_t>(data, numOfElements);
      break;
    case kSortUInt32:
      SpreadSort<uint32_t>(data, numOfElements);
      break;
    case kSortInt64:
      ComparisonSort<int64_t>(data, numOfElements);
      break;
    case kSortUInt64:
      ComparisonSort<uint64_t>(data, numOfElements);
      break;
    case kSortFloat32:
      ComparisonSort<float>(data, numOfElements);
      break;
    case kSortFloat64:
      ComparisonSort<double>(data, numOfElements);
      break;
  }
  return 0;
}

}  // namespace tessaromedia
