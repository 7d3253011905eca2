/*
 * Compares Sort with std::sort for each element type on random arrays of several sizes, then
 * checks the answers for a null pointer and for a type value that Sort does not handle.
 */
#include "system_wrappers/interface/Sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace tessaromedia {
namespace {

// The casts make the data harsher than the drawn range suggests: for narrow types the values wrap
// and fill the whole range with many duplicates, and for unsigned types the negative draws become
// large numbers.
template <typename T>
void ExpectSortedLikeTheStandardSort(SortType type, std::mt19937& random) {
  // Ten calls share this helper, so a failure message needs the type's number to tell which call
  // it came from.
  SCOPED_TRACE(static_cast<int>(type));
  std::uniform_int_distribution<int64_t> value(-1000000, 1000000);
  for (uint32_t size : {1u, 2u, 17u, 1000u}) {
    std::vector<T> data(size);
    for (T& element : data) element = static_cast<T>(value(random));
    std::vector<T> expected = data;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Sort(data.data(), size, type), 0);
    EXPECT_EQ(data, expected) << "size " << size;
  }
}

TEST(Sort, SortsEveryElementTypeAscending) {
  // The fixed seed lets a failing array be produced again.
  std::mt19937 random(20240601);
  ExpectSortedLikeTheStandardSort<int8_t>(kSortInt8, random);
  ExpectSortedLikeTheStandardSort<uint8_t>(kSortUInt8, random);
  ExpectSortedLikeTheStandardSort<int16_t>(kSortInt16, random);
  ExpectSortedLikeTheStandardSort<uint16_t>(kSortUInt16, random);
  ExpectSortedLikeTheStandardSort<int32_t>(kSortInt32, random);
  ExpectSortedLikeTheStandardSort<uint32_t>(kSortUInt32, random);
  ExpectSortedLikeTheStandardSort<int64_t>(kSortInt64, random);
  ExpectSortedLikeTheStandardSort<uint64_t>(kSortUInt64, random);
  ExpectSortedLikeTheStandardSort<float>(kSortFloat32, random);
  ExpectSortedLikeTheStandardSort<double>(kSortFloat64, random);
}

TEST(Sort, RefusesNullAndIgnoresUnknownTypes) {
  uint8_t bytes[] = {3, 1, 2};
  EXPECT_EQ(Sort(nullptr, 3, kSortUInt8), -1);
  // This value matches no case in the switch, so the answer is still 0 and the bytes stay as they
  // were.
  EXPECT_EQ(Sort(bytes, 3, static_cast<SortType>(10)), 0);
  EXPECT_EQ(bytes[0], 3);
  EXPECT_EQ(Sort(bytes, 3, kSortUInt8), 0);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 3), (std::vector<uint8_t>{1, 2, 3}));
}

}  // namespace
}  // namespace tessaromedia
