#include "module/rtp_rtcp/source/TransmissionBucket.h"

#include <gtest/gtest.h>

namespace tessaromedia {
namespace {

// The first packet leaves without budget; later ones need the total with 20 % grace and some of
// the interval's budget, whose debt carries over.
TEST(TransmissionBucket, FirstPacketIsFreeAndLaterOnesWaitForTheBudgets) {
  TransmissionBucket bucket;
  EXPECT_EQ(bucket.GetNextPacket(), -1) << "empty";
  bucket.Fill(1, 1000);
  EXPECT_EQ(bucket.GetNextPacket(), 1) << "free first packet";
  bucket.Fill(2, 1300);
  bucket.Fill(3, 1000);
  EXPECT_EQ(bucket.GetNextPacket(), -1) << "no budget yet";
  bucket.UpdateBytesPerInterval(10, 800);  // 1050 bytes each
  EXPECT_EQ(bucket.GetNextPacket(), 2) << "1300 x 0.8 fits 1050";
  EXPECT_EQ(bucket.GetNextPacket(), -1) << "the interval is in debt (-250)";
  bucket.UpdateBytesPerInterval(10, 800);  // 800 bytes each
  EXPECT_EQ(bucket.GetNextPacket(), 3) << "1000 x 0.8 fits 800 exactly";
  bucket.Fill(4, 2000);                    // budgets at -200
  bucket.UpdateBytesPerInterval(10, 800);  // 850 each
  EXPECT_EQ(bucket.GetNextPacket(), -1) << "1600 is above 850";
  bucket.UpdateBytesPerInterval(10, 800);  // the total grows to 1900 while a packet waits
  EXPECT_EQ(bucket.GetNextPacket(), 4);
  EXPECT_TRUE(bucket.Empty());
}

}  // namespace
}  // namespace tessaromedia
