#include "module/audio_device/main/source/RecordingRing.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace tessaromedia {
namespace {

constexpr uint32_t kBlock = 160;  // 10 ms at 16 kHz

std::vector<int16_t> Ramp(int16_t first, size_t count) {
  std::vector<int16_t> samples(count);
  std::iota(samples.begin(), samples.end(), first);
  return samples;
}

TEST(RecordingRing, CallbacksOf256FramesFillSlotsInSequence) {
  RecordingRing ring;
  const std::vector<int16_t> input = Ramp(0, 512);
  ASSERT_EQ(ring.Insert(input.data(), 256, kBlock), 0u);
  EXPECT_EQ(ring.Length(0), 160u);
  EXPECT_EQ(ring.Sequence(0), 0u);
  EXPECT_EQ(ring.Length(1), 96u);
  EXPECT_EQ(ring.Sequence(1), 1u);
  ASSERT_EQ(ring.Insert(input.data() + 256, 256, kBlock), 0u);
  EXPECT_EQ(ring.Length(1), 160u);
  EXPECT_EQ(ring.Length(2), 160u);
  EXPECT_EQ(ring.Sequence(2), 2u);
  EXPECT_EQ(ring.Length(3), 32u);
  EXPECT_EQ(ring.Sequence(3), 3u);
  EXPECT_EQ(ring.Total(), 512u);
  // Delivered in capture order, each block continuing the last.
  for (int expected = 0; expected < 3; ++expected) {
    const int slot = ring.OldestFull(kBlock);
    ASSERT_EQ(slot, expected);
    EXPECT_EQ(ring.Samples(slot)[0], expected * 160);
    EXPECT_EQ(ring.Samples(slot)[159], expected * 160 + 159);
    ring.Release(slot);
  }
  EXPECT_EQ(ring.OldestFull(kBlock), -1);
  EXPECT_EQ(ring.Total(), 32u);
}

TEST(RecordingRing, TheOlderSlotGoesFirstWhateverItsIndex) {
  RecordingRing ring;
  const std::vector<int16_t> input = Ramp(0, 8 * kBlock);
  ASSERT_EQ(ring.Insert(input.data(), 8 * kBlock, kBlock), 0u);
  for (int slot = 0; slot < 7; ++slot) ring.Release(slot);
  // Slot 7 holds block 7; the next block opens slot 0 with a later number.
  ASSERT_EQ(ring.Insert(input.data(), kBlock, kBlock), 0u);
  EXPECT_GT(ring.Sequence(0), ring.Sequence(7));
  EXPECT_EQ(ring.OldestFull(kBlock), 7);
  ring.Release(7);
  EXPECT_EQ(ring.OldestFull(kBlock), 0);
}

TEST(RecordingRing, AFullRingDropsTheRestAndKeepsItsBlocks) {
  RecordingRing ring;
  const std::vector<int16_t> input = Ramp(1, 21 * kBlock);
  EXPECT_EQ(ring.Insert(input.data(), 20 * kBlock + 100, kBlock), 100u);
  EXPECT_EQ(ring.Total(), 20 * kBlock);
  EXPECT_EQ(ring.Samples(ring.OldestFull(kBlock))[0], 1);
  // A block size of 0 (a device rate of 0) never fills a slot: everything is dropped at once.
  RecordingRing empty;
  EXPECT_EQ(empty.Insert(input.data(), 256, 0), 256u);
  EXPECT_EQ(empty.OldestFull(0), -1);
}

TEST(RecordingRing, WaitingAudioBehindTheDeliveredBlock) {
  RecordingRing ring;
  const std::vector<int16_t> input(2 * kBlock);
  ASSERT_EQ(ring.Insert(input.data(), 2 * kBlock, kBlock), 0u);
  // 320 samples at 16 kHz: one block waits, 10 ms; with a hardware part of 27 ms the recording
  // delay is 37 ms.
  EXPECT_EQ(ring.WaitingMs(kBlock, 16000), 10u);
  EXPECT_EQ(27 + ring.WaitingMs(kBlock, 16000), 37u);
  ring.Release(ring.OldestFull(kBlock));
  EXPECT_EQ(ring.WaitingMs(kBlock, 16000), 0u);
}

}  // namespace
}  // namespace tessaromedia
