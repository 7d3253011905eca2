/*
 * Tests the packet history under a clock that is moved by hand. Each test builds a History
 * fixture, switched on with a few slots, stores numbered packets through Put and reads them back
 * through Get. Get folds the outcome into one number: the length found, 0 for a packet resent too
 * recently, -1 for one not held. The small rings make overwriting show after a handful of packets.
 */
#include "module/rtp_rtcp/source/RTPPacketHistory.h"

#include <gtest/gtest.h>

#include <vector>

#include "module/rtp_rtcp/test/RtpRtcpTestSupport.h"

namespace tessaromedia {
namespace {

// The number goes into bytes 2 and 3, high byte first, where an RTP header has it: 65534 is
// written as 0xFF 0xFE. `length` must be at least 4.
std::vector<uint8_t> Packet(uint16_t sequenceNumber, size_t length = 20) {
  std::vector<uint8_t> packet(length, 0xAB);
  packet[0] = 0x80;
  packet[2] = static_cast<uint8_t>(sequenceNumber >> 8);
  packet[3] = static_cast<uint8_t>(sequenceNumber);
  return packet;
}

struct History {
  explicit History(uint16_t slots) : history(clock) { history.SetStorePacketsStatus(true, slots); }
  void Put(uint16_t sequenceNumber, size_t length = 20, StorageType type = kStorageResendable) {
    const std::vector<uint8_t> packet = Packet(sequenceNumber, length);
    ASSERT_EQ(history.PutRTPPacket(packet.data(), static_cast<uint16_t>(length), 1472, type), 0);
  }
  // The stored length, -1 when not found.
  int Get(uint16_t sequenceNumber, uint32_t minInterval = 0, uint16_t bufferSize = 1500) {
    uint8_t buffer[1500];
    uint16_t length = bufferSize;
    uint32_t storedTime = 0;
    StorageType type = kStorageNone;
    if (!history.GetStoredPacket(sequenceNumber, minInterval, buffer, &length, &storedTime,
                                 &type)) {
      return -1;
    }
    return length;
  }

  // Declared before `history`, which is constructed with a reference to it and destroyed first.
  test::ManualRtpClock clock;
  RTPPacketHistory history;
};

TEST(RTPPacketHistory, RingKeepsTheNewestPacketsAndFindsThemAcrossWraps) {
  History h(4);
  for (uint16_t seq : {10, 11, 12, 13, 14}) h.Put(seq);
  EXPECT_EQ(h.Get(10), -1) << "overwritten by 14";
  for (uint16_t seq : {11, 12, 13, 14}) EXPECT_EQ(h.Get(seq), 20) << seq;

  History wrapped(4);
  for (uint16_t seq : {65534, 65535, 0, 1}) wrapped.Put(seq);
  for (uint16_t seq : {65534, 65535, 0, 1}) EXPECT_EQ(wrapped.Get(seq), 20) << seq;

  History partial(4);
  partial.Put(5);
  // Number 0 is asked for because a slot whose number merely starts at zero would match it.
  EXPECT_EQ(partial.Get(0), -1) << "a slot never written holds nothing";
}

TEST(RTPPacketHistory, RefusesWhatDoesNotFit) {
  History h(4);
  h.Put(1, 200);
  EXPECT_EQ(h.Get(1, 0, 100), -1) << "the caller's buffer is too short";
  const std::vector<uint8_t> tooLong = Packet(2, 1473);
  EXPECT_EQ(h.history.PutRTPPacket(tooLong.data(), 1473, 1472, kStorageResendable), -1);
  h.Put(3, 20, kStorageNone);
  EXPECT_EQ(h.Get(3), -1) << "not stored";
}

TEST(RTPPacketHistory, RecentlyResentPacketsComeBackEmpty) {
  History h(8);
  h.Put(1);
  h.Put(2);
  h.history.UpdateResendTime(1);
  h.clock.AdvanceMs(30);
  EXPECT_EQ(h.Get(1, 50), 0) << "resent 30 ms ago";
  EXPECT_EQ(h.Get(2, 50), 20) << "never resent";
  // 30 + 20 ms makes exactly 50, which is no longer less than the interval.
  h.clock.AdvanceMs(20);
  EXPECT_EQ(h.Get(1, 50), 20);
}

TEST(RTPPacketHistory, OffStoresNothingAndTurningOnTwiceKeepsTheSize) {
  History h(2);
  h.history.SetStorePacketsStatus(true, 100);
  for (uint16_t seq : {1, 2, 3}) h.Put(seq);
  EXPECT_EQ(h.Get(1), -1) << "still two slots";
  h.history.SetStorePacketsStatus(false, 0);
  EXPECT_FALSE(h.history.StoringPackets());
  h.Put(4);
  EXPECT_EQ(h.Get(4), -1);
}

TEST(RTPPacketHistory, ResendTimesWorkAcrossTheMillisecondWrap) {
  History h(4);
  // Brings the clock to 0xFFFFFFFA, so the 10 ms added below carry it over the wrap.
  h.clock.AdvanceMs(0xFFFFFFFFu - h.clock.TimeInMilliseconds() - 5);
  h.Put(7);
  h.clock.AdvanceMs(10);  // the clock now reads 4
  EXPECT_EQ(h.Get(7, 50), 20) << "never resent, whatever the clock reads";
  h.history.UpdateResendTime(7);
  EXPECT_EQ(h.Get(7, 50), 0);
}

}  // namespace
}  // namespace tessaromedia
