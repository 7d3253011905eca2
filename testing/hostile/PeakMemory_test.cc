#include "testing/hostile/PeakMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace testbed {
namespace {

TEST(PeakMemoryGrowth, CountsTouchedMemoryOnly) {
  constexpr size_t kSize = size_t{96} << 20;
  const int64_t touched = PeakMemoryGrowth([] {
    std::unique_ptr<char[]> block(new char[kSize]);
    std::memset(block.get(), 1, kSize);
    EXPECT_EQ(block[kSize - 1], 1);
  });
  // Pages freed before the work began may take part of the block.
  EXPECT_GE(touched, static_cast<int64_t>(kSize) * 9 / 10);
  // The peak of the block above is gone: a small piece of work shows a small growth.
  const int64_t small = PeakMemoryGrowth([] {
    std::unique_ptr<char[]> block(new char[4096]);
    std::memset(block.get(), 1, 4096);
  });
  EXPECT_GE(small, 0);
  EXPECT_LT(small, static_cast<int64_t>(kSize / 4));
}

}  // namespace
}  // namespace testbed
