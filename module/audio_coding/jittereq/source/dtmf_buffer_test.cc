/*
 * Feeds hand-built event payloads into the store and steps a playout timestamp block by block,
 * counting how long a tone is reported. The block counts are exact, so they pin down both the
 * merging of packets and the moment an event leaves the store.
 */
#include "module/audio_coding/jittereq/source/dtmf_buffer.h"

#include <gtest/gtest.h>

#include "module/audio_coding/jittereq/source/jittereq_error_codes.h"

namespace tessaromedia {
namespace {

// Packs the fields with the duration's high byte first. A failed ASSERT here returns from the
// helper alone; the calling test is marked failed but goes on.
void Insert(JitterEqDtmfStore& store, int event, bool end, int volume, int duration,
            uint32_t timestamp) {
  const uint8_t payload[4] = {
      static_cast<uint8_t>(event), static_cast<uint8_t>((end ? 0x80 : 0) | volume),
      static_cast<uint8_t>(duration >> 8), static_cast<uint8_t>(duration & 0xFF)};
  ASSERT_EQ(JitterEqDtmf_Insert(store, payload, 4, timestamp), 0);
}

TEST(JitterEqDtmfStore, InitAndInsertRefuseWhatTheyCannotTake) {
  JitterEqDtmfStore store{};
  EXPECT_EQ(JitterEqDtmf_Init(store, 12000, 560), -DTMF_DEC_PARAMETER_ERROR);
  EXPECT_EQ(JitterEqDtmf_Init(store, 8000, -1), -DTMF_DEC_PARAMETER_ERROR);
  ASSERT_EQ(JitterEqDtmf_Init(store, 48000, 560), 0);
  EXPECT_EQ(store.frameLength, 480);
  const uint8_t five[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(JitterEqDtmf_Insert(store, five, 5, 0), -DTMF_INSERT_ERROR);
  Insert(store, 16, false, 10, 400, 0);  // accepted and ignored
  Insert(store, 3, false, 37, 400, 0);
  EXPECT_EQ(store.count, 0);
}

TEST(JitterEqDtmfStore, PlaysAnEventForItsDurationAcrossTheTimestampWrap) {
  JitterEqDtmfStore store{};
  ASSERT_EQ(JitterEqDtmf_Init(store, 8000, 560), 0);
  const uint32_t start = 0xFFFFFF60u;  // the event spans the wrap
  // Three packets with one start and growing durations must merge into a single entry, whose end
  // becomes 0xFFFFFF60 + 400 = 240 after the wrap.
  Insert(store, 5, false, 10, 160, start);
  Insert(store, 5, false, 10, 320, start);
  Insert(store, 5, true, 10, 400, start);
  EXPECT_EQ(store.count, 1);
  int16_t event = -1;
  int16_t volume = -1;
  int blocks = 0;
  EXPECT_EQ(JitterEqDtmf_Current(store, start - 80, event, volume), 0);
  // The limit of 20 blocks stops the loop if the event never leaves the store. The fifth block
  // ends exactly at the event's end with the end bit seen, which removes the entry.
  for (uint32_t t = start; store.count > 0 && blocks < 20; t += 80, ++blocks) {
    ASSERT_EQ(JitterEqDtmf_Current(store, t, event, volume), 80);
    EXPECT_EQ(event, 5);
    EXPECT_EQ(volume, 10);
  }
  EXPECT_EQ(blocks, 5);  // 400 samples
}

TEST(JitterEqDtmfStore, AnUnfinishedEventOutlastsItsNewsByTheMaximumOverrun) {
  JitterEqDtmfStore store{};
  ASSERT_EQ(JitterEqDtmf_Init(store, 8000, 560), 0);
  // No end bit is ever sent, so the end stays at 1160 and only the overrun limit can finish the
  // tone.
  Insert(store, 1, false, 0, 160, 1000);
  int16_t event = -1;
  int16_t volume = -1;
  int blocks = 0;
  for (uint32_t t = 1000; store.count > 0 && blocks < 100; t += 80, ++blocks) {
    ASSERT_EQ(JitterEqDtmf_Current(store, t, event, volume), 80);
  }
  // Two blocks of the event, eight more while the overrun grows from 0 to 560 samples, and the
  // block at 640 that ends it.
  EXPECT_EQ(blocks, 11);
}

}  // namespace
}  // namespace tessaromedia
