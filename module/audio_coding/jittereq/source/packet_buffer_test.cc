/*
 * Exercises the packet buffer through its free functions, on a plain vector of 16-bit words that
 * the test owns and the buffer only borrows. A test lays the buffer out with Init, stores frames
 * built by Frame, then searches by timestamp or extracts by slot. It checks return codes as well
 * as the struct's own arrays and counters, which are public. Between them the tests cover the
 * layout limits, the payload round trip, refused frames, the flush on overlap and the timestamp
 * order.
 */
#include "module/audio_coding/jittereq/source/packet_buffer.h"

#include <gtest/gtest.h>

#include <vector>

#include "module/audio_coding/jittereq/source/jittereq_error_codes.h"

namespace tessaromedia {
namespace {

// The record only points into `bytes`, so the vector has to outlive the Insert call that reads it.
// Fields not set here stay zero, which makes the frame a primary copy.
JitterEqPacketRecord Frame(const std::vector<uint8_t>& bytes, uint32_t timestamp,
                           uint16_t sequenceNumber = 1) {
  JitterEqPacketRecord record{};
  record.sequenceNumber = sequenceNumber;
  record.timestamp = timestamp;
  record.payloadType = 0;
  record.payload = bytes.data();
  record.lengthBytes = static_cast<int16_t>(bytes.size());
  return record;
}

TEST(JitterEqPacketBuffer, InitRefusesBadLayouts) {
  struct Case {
    const char* what;
    int slots;
    int words;
    bool nullMemory;
  };
  // Every row breaks one rule and keeps the others: 601 slots would need 7212 of the 20000 words,
  // and 149 words would hold two slots with room to spare. In the last row 100 × 12 = 1200 words
  // pass the 150-word minimum but leave nothing for payloads.
  const Case cases[] = {
      {"one slot", 1, 1000, false},
      {"601 slots", 601, 20000, false},
      {"149 words", 2, 149, false},
      {"no memory", 10, 1000, true},
      {"slots take all the words", 100, 1200, false},
  };
  std::vector<int16_t> memory(20000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JitterEqPacketBuffer buffer{};
    EXPECT_EQ(
        JitterEqPacketBuffer_Init(buffer, c.slots, c.nullMemory ? nullptr : memory.data(), c.words),
        PBUFFER_INIT_ERROR);
  }
  JitterEqPacketBuffer buffer{};
  // The smallest accepted layout on both limits at once: two slots take 24 words and the payload
  // area gets the other 126.
  EXPECT_EQ(JitterEqPacketBuffer_Init(buffer, 2, memory.data(), 150), 0);
  EXPECT_EQ(buffer.memorySizeW16, 150 - 24);
}

TEST(JitterEqPacketBuffer, ExtractsWhatWasInsertedWithItsWaitingTime) {
  std::vector<int16_t> memory(1000);
  JitterEqPacketBuffer buffer{};
  ASSERT_EQ(JitterEqPacketBuffer_Init(buffer, 10, memory.data(), 1000), 0);
  const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5};  // odd length: stored as 3 words
  int16_t flushed = 0;
  ASSERT_EQ(JitterEqPacketBuffer_Insert(buffer, Frame(bytes, 1000, 7), flushed), 0);
  EXPECT_EQ(flushed, 0);
  // Two calls, so the frame has waited two blocks and Extract below returns 2.
  JitterEqPacketBuffer_AgeWaitingTimes(buffer);
  JitterEqPacketBuffer_AgeWaitingTimes(buffer);

  uint32_t timestamp = 0;
  int slot = -1;
  int payloadType = -1;
  // A frame exactly at the current timestamp is not old, so it survives the search even with
  // erasing on.
  ASSERT_EQ(
      JitterEqPacketBuffer_FindLowestTimestamp(buffer, 1000, true, timestamp, slot, payloadType),
      0);
  ASSERT_EQ(slot, 0);
  uint8_t out[16] = {};
  JitterEqPacketRecord record{};
  EXPECT_EQ(JitterEqPacketBuffer_Extract(buffer, slot, record, out, sizeof(out)), 2);
  EXPECT_EQ(record.lengthBytes, 5);
  EXPECT_EQ(record.sequenceNumber, 7);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 5), bytes);
  EXPECT_EQ(buffer.packetCount, 0);
  // The slot was emptied by the first Extract, so the same index now fails. The record still holds
  // length 5 from before, which makes the 0 below proof that the failing call resets it.
  EXPECT_EQ(JitterEqPacketBuffer_Extract(buffer, slot, record, out, sizeof(out)),
            -PBUFFER_NONEXISTING_PACKET);
  EXPECT_EQ(record.lengthBytes, 0);
  // Ten slots are numbered 0 to 9, so 10 is the first index out of range.
  EXPECT_EQ(JitterEqPacketBuffer_Extract(buffer, 10, record, out, sizeof(out)),
            -JITTEREQ_INTERNAL_FAULT);
}

TEST(JitterEqPacketBuffer, RefusesEmptyAndOversizedPayloadsBeforeCopying) {
  std::vector<int16_t> memory(200);
  JitterEqPacketBuffer buffer{};
  ASSERT_EQ(JitterEqPacketBuffer_Init(buffer, 2, memory.data(), 200), 0);
  int16_t flushed = 0;
  // One byte too many: the area has 200 − 24 = 176 words, or 352 bytes, and 353 bytes would need a
  // 177th word.
  const std::vector<uint8_t> tooLong(2 * buffer.memorySizeW16 + 1, 9);
  EXPECT_EQ(JitterEqPacketBuffer_Insert(buffer, Frame(tooLong, 0), flushed), -1);
  const std::vector<uint8_t> empty;
  EXPECT_EQ(JitterEqPacketBuffer_Insert(buffer, Frame(empty, 0), flushed), -1);
  EXPECT_EQ(buffer.packetCount, 0);
  // Zeroed and never passed to Init, so it has no memory to store into.
  JitterEqPacketBuffer uninitialised{};
  const std::vector<uint8_t> one = {1};
  EXPECT_EQ(JitterEqPacketBuffer_Insert(uninitialised, Frame(one, 0), flushed), -1);
}

TEST(JitterEqPacketBuffer, PayloadOverlappingTheOldestFlushesAndIsStoredAloneInSlotZero) {
  // 10 slots of 12 words, then a 40-word payload area.
  std::vector<int16_t> memory(160);
  JitterEqPacketBuffer buffer{};
  ASSERT_EQ(JitterEqPacketBuffer_Init(buffer, 10, memory.data(), 160), 0);
  // Thirty bytes are 15 words. Two such payloads fill words 0 to 29, and a third would need 30 to
  // 44 in an area of 40, so it has to go back to the start, where the first one lies.
  const std::vector<uint8_t> thirtyBytes(30, 1);
  int16_t flushed = 0;
  ASSERT_EQ(JitterEqPacketBuffer_Insert(buffer, Frame(thirtyBytes, 0), flushed), 0);
  ASSERT_EQ(JitterEqPacketBuffer_Insert(buffer, Frame(thirtyBytes, 15), flushed), 0);
  EXPECT_EQ(flushed, 0);
  const std::vector<uint8_t> next(30, 3);
  ASSERT_EQ(JitterEqPacketBuffer_Insert(buffer, Frame(next, 30), flushed), 0);
  EXPECT_EQ(flushed, 1);
  // Both earlier frames are gone, not just the one in the way.
  EXPECT_EQ(buffer.packetCount, 1);
  EXPECT_EQ(buffer.payloadTypes[0], 0);
  EXPECT_EQ(buffer.timestamps[0], 30u);
  EXPECT_EQ(buffer.locations[0], 0);
}

TEST(JitterEqPacketBuffer, LowestTimestampDiscardsRecentlyOutdatedFramesOnly) {
  std::vector<int16_t> memory(1000);
  JitterEqPacketBuffer buffer{};
  ASSERT_EQ(JitterEqPacketBuffer_Init(buffer, 10, memory.data(), 1000), 0);
  const std::vector<uint8_t> bytes(4, 0);
  int16_t flushed = 0;
  const uint32_t now = 100000;
  // Three ages relative to `now`: 100 samples old is inside the 29999 window and is dropped, 160
  // ahead is kept, and 40000 old lies outside the window and is kept too. That last frame then
  // wins as the lowest, at 60000.
  ASSERT_EQ(JitterEqPacketBuffer_Insert(buffer, Frame(bytes, now - 100), flushed), 0);
  ASSERT_EQ(JitterEqPacketBuffer_Insert(buffer, Frame(bytes, now + 160), flushed), 0);
  ASSERT_EQ(JitterEqPacketBuffer_Insert(buffer, Frame(bytes, now - 40000), flushed), 0);
  uint32_t timestamp = 0;
  int slot = -1;
  int payloadType = -1;
  ASSERT_EQ(
      JitterEqPacketBuffer_FindLowestTimestamp(buffer, now, true, timestamp, slot, payloadType), 0);
  EXPECT_EQ(buffer.discardedCount, 1);
  EXPECT_EQ(buffer.packetCount, 2);
  EXPECT_EQ(timestamp, now - 40000);
}

TEST(JitterEqPacketBuffer, LowestTimestampIsWrapAwareAndPrefersPrimaryCopies) {
  std::vector<int16_t> memory(1000);
  JitterEqPacketBuffer buffer{};
  ASSERT_EQ(JitterEqPacketBuffer_Init(buffer, 10, memory.data(), 1000), 0);
  const std::vector<uint8_t> bytes(4, 0);
  int16_t flushed = 0;
  // The redundant copy goes in first and takes slot 0, so a search that merely kept the first
  // match would return the wrong slot.
  JitterEqPacketRecord redundant = Frame(bytes, 80);
  redundant.redundancyCounter = 1;
  ASSERT_EQ(JitterEqPacketBuffer_Insert(buffer, redundant, flushed), 0);
  ASSERT_EQ(JitterEqPacketBuffer_Insert(buffer, Frame(bytes, 80), flushed), 0);
  ASSERT_EQ(JitterEqPacketBuffer_Insert(buffer, Frame(bytes, 0xFFFFFFF0u), flushed), 0);
  uint32_t timestamp = 0;
  int slot = -1;
  int payloadType = -1;
  // Just before the wrap: the frame at 2^32 − 16 comes before the two at 80.
  ASSERT_EQ(JitterEqPacketBuffer_FindLowestTimestamp(buffer, 0xFFFFFF00u, true, timestamp, slot,
                                                     payloadType),
            0);
  EXPECT_EQ(timestamp, 0xFFFFFFF0u);
  // Empties the slot by hand and keeps the count in step, so that the second search sees only the
  // two frames at 80.
  buffer.payloadTypes[slot] = -1;
  buffer.packetCount--;
  ASSERT_EQ(JitterEqPacketBuffer_FindLowestTimestamp(buffer, 0xFFFFFF00u, true, timestamp, slot,
                                                     payloadType),
            0);
  EXPECT_EQ(timestamp, 80u);
  EXPECT_EQ(slot, 1);  // the primary copy
  // Seen from 0xFFFFFF00, timestamp 80 is 336 samples ahead, not far behind, so erasing must leave
  // it alone.
  EXPECT_EQ(buffer.discardedCount, 0);
}

}  // namespace
}  // namespace tessaromedia
