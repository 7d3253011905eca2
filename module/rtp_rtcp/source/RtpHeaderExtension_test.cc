/*
 * Exercises the map through its public calls: id limits and collisions, block lengths, the walk in
 * id order, and copying into a map that already has an entry. Every test builds its own maps, so
 * no state passes between them.
 */
#include "module/rtp_rtcp/source/RtpHeaderExtension.h"

#include <gtest/gtest.h>

namespace tessaromedia {
namespace {

TEST(RtpHeaderExtensionMap, RegistersIdsOneToFourteenOnce) {
  RtpHeaderExtensionMap map;
  EXPECT_EQ(map.Register(kRtpExtensionTransmissionTimeOffset, 15), -1);
  EXPECT_EQ(map.Register(kRtpExtensionTransmissionTimeOffset, 0), -1);
  EXPECT_EQ(map.Register(kRtpExtensionAudioLevel, 3), 0);
  // Id 3 is in range here, so the refusal comes from the occupied slot and not from the limits.
  EXPECT_EQ(map.Register(kRtpExtensionTransmissionTimeOffset, 3), -1) << "id taken";
  RTPExtensionType type = kRtpExtensionNone;
  EXPECT_EQ(map.GetType(3, &type), 0);
  EXPECT_EQ(type, kRtpExtensionAudioLevel) << "the first entry stays";
  EXPECT_EQ(map.GetType(4, &type), -1);
  EXPECT_EQ(type, kRtpExtensionAudioLevel) << "untouched";
  EXPECT_EQ(map.Size(), 1);
}

TEST(RtpHeaderExtensionMap, LengthsCountOnlyTheTransmissionTimeOffset) {
  RtpHeaderExtensionMap map;
  EXPECT_EQ(map.GetTotalLengthInBytes(), 0);
  ASSERT_EQ(map.Register(kRtpExtensionAudioLevel, 1), 0);
  // An audio level alone has length 0, and a zero sum gives 0 without the 4-byte block header.
  EXPECT_EQ(map.GetTotalLengthInBytes(), 0);
  ASSERT_EQ(map.Register(kRtpExtensionTransmissionTimeOffset, 2), 0);
  // The sum is 0 for the audio level, 4 for the offset and 4 for the block header.
  EXPECT_EQ(map.GetTotalLengthInBytes(), 8);
  EXPECT_EQ(map.GetLengthUntilBlockStartInBytes(kRtpExtensionTransmissionTimeOffset), 4);
  EXPECT_EQ(map.GetLengthUntilBlockStartInBytes(kRtpExtensionNone), -1);

  RtpHeaderExtensionMap offsetOnly;
  ASSERT_EQ(offsetOnly.Register(kRtpExtensionTransmissionTimeOffset, 9), 0);
  EXPECT_EQ(offsetOnly.GetTotalLengthInBytes(), 8);
}

TEST(RtpHeaderExtensionMap, WalksTypesInIdOrder) {
  RtpHeaderExtensionMap map;
  EXPECT_EQ(map.First(), kRtpExtensionNone);
  ASSERT_EQ(map.Register(kRtpExtensionTransmissionTimeOffset, 2), 0);
  // Id 1 goes in after id 2, so the expectations below hold for a walk by id and fail for one by
  // insertion order.
  ASSERT_EQ(map.Register(kRtpExtensionAudioLevel, 1), 0);
  EXPECT_EQ(map.First(), kRtpExtensionAudioLevel);
  EXPECT_EQ(map.Next(kRtpExtensionAudioLevel), kRtpExtensionTransmissionTimeOffset);
  EXPECT_EQ(map.Next(kRtpExtensionTransmissionTimeOffset), kRtpExtensionNone);

  uint8_t id = 0;
  EXPECT_EQ(map.GetId(kRtpExtensionTransmissionTimeOffset, &id), 0);
  EXPECT_EQ(id, 2);
  EXPECT_EQ(map.Deregister(kRtpExtensionAudioLevel), 0);
  EXPECT_EQ(map.Deregister(kRtpExtensionAudioLevel), -1);
  EXPECT_EQ(map.First(), kRtpExtensionTransmissionTimeOffset);
  map.Erase();
  EXPECT_EQ(map.Size(), 0);
}

TEST(RtpHeaderExtensionMap, CopyKeepsTheDestinationsEntryForATakenId) {
  RtpHeaderExtensionMap source;
  ASSERT_EQ(source.Register(kRtpExtensionAudioLevel, 1), 0);
  ASSERT_EQ(source.Register(kRtpExtensionTransmissionTimeOffset, 5), 0);
  RtpHeaderExtensionMap destination;
  ASSERT_EQ(destination.Register(kRtpExtensionTransmissionTimeOffset, 1), 0);
  // Id 1 is refused by the destination and id 5 is added, which leaves the same type under both
  // ids and a size of 2.
  source.GetCopy(&destination);
  RTPExtensionType type = kRtpExtensionNone;
  ASSERT_EQ(destination.GetType(1, &type), 0);
  EXPECT_EQ(type, kRtpExtensionTransmissionTimeOffset);
  ASSERT_EQ(destination.GetType(5, &type), 0);
  EXPECT_EQ(type, kRtpExtensionTransmissionTimeOffset);
  EXPECT_EQ(destination.Size(), 2);
}

}  // namespace
}  // namespace tessaromedia
