/*
 * Checks that copying and growing keep a fragmentation header's arrays in step with its count.
 * Both tests start from the same two-entry header, in which only the second entry gets values, so
 * a loop or copy that stops one entry short shows up.
 */
#include "module/interface/RTPFragmentationHeader.h"

#include <gtest/gtest.h>

namespace tessaromedia {
namespace {

RTPFragmentationHeader TwoFragments() {
  RTPFragmentationHeader header;
  header.VerifyAndAllocateFragmentationHeader(2);
  header.fragmentationOffset[1] = 40;
  header.fragmentationLength[1] = 60;
  header.fragmentationPlType[1] = 97;
  // The arrays are held by unique_ptr, so the header leaves by move or elision; it cannot be
  // copied this way, which is why CopyFrom exists.
  return header;
}

TEST(RTPFragmentationHeader, CopyFromAllocatesTheArraysTheCopyLacks) {
  const RTPFragmentationHeader from = TwoFragments();
  struct Case {
    const char* what;
    uint16_t size;  // of the header copied into
  };
  // Sizes 0 and 5 differ from the source's 2 and take the branch that drops the arrays; size 2
  // skips it, so only the null check in Copy allocates there.
  const Case cases[] = {{"an empty header", 0}, {"a larger header", 5}, {"one as large", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RTPFragmentationHeader to;
    to.fragmentationVectorSize = c.size;  // a count without arrays
    to.CopyFrom(from);
    ASSERT_EQ(to.fragmentationVectorSize, 2);
    ASSERT_NE(to.fragmentationOffset, nullptr);
    ASSERT_NE(to.fragmentationLength, nullptr);
    ASSERT_NE(to.fragmentationPlType, nullptr);
    EXPECT_EQ(to.fragmentationOffset[1], 40u);
    EXPECT_EQ(to.fragmentationLength[1], 60u);
    EXPECT_EQ(to.fragmentationPlType[1], 97);
  }
}

TEST(RTPFragmentationHeader, GrowingKeepsTheEntriesAndZeroesTheNewOnes) {
  RTPFragmentationHeader header = TwoFragments();
  header.VerifyAndAllocateFragmentationHeader(4);
  EXPECT_EQ(header.fragmentationVectorSize, 4);
  EXPECT_EQ(header.fragmentationOffset[1], 40u);
  EXPECT_EQ(header.fragmentationLength[3], 0u);
  header.VerifyAndAllocateFragmentationHeader(1);
  EXPECT_EQ(header.fragmentationVectorSize, 4) << "never shrinks";
}

}  // namespace
}  // namespace tessaromedia
