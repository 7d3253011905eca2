/*
 * Registers codecs in a database by kind, payload type and sample rate, then checks what lookups
 * and removals report. Each database is zeroed and passed through JitterEqCodecDB_Reset before its
 * first JitterEqCodecDB_Add, and later expectations build on the registrations made before them.
 * Refusals come back as negated codes, compared exactly so that the causes stay distinguishable.
 * The iLBC test needs no database, since its split rule is asked for with a payload length alone.
 */
#include "module/audio_coding/jittereq/source/codec_db.h"

#include <gtest/gtest.h>

#include "module/audio_coding/jittereq/source/jittereq_error_codes.h"

namespace tessaromedia {
namespace {

// Members not set here keep their value-initialised state. The casts to int16_t limit rates to
// 32767, which covers the 8000, 12000 and 16000 used below.
JitterEqCodecDef Def(int kind, int payloadType, int rate = 8000) {
  JitterEqCodecDef def{};
  def.codecKind = kind;
  def.payloadType = static_cast<int16_t>(payloadType);
  def.sampleRate = static_cast<int16_t>(rate);
  return def;
}

TEST(JitterEqCodecDB, AddRefusesWhatItCannotServe) {
  struct Case {
    const char* what;
    JitterEqCodecDef def;
    int expected;
  };
  // Each row breaks one condition: the refused kinds use the free payload type 96 at 8000 Hz, and
  // the taken payload types come with a kind and rate that are accepted elsewhere in these tests.
  const Case cases[] = {
      {"kind 0", Def(0, 96), -CODEC_DB_UNSUPPORTED_CODEC},
      {"kind 43", Def(43, 96), -CODEC_DB_UNSUPPORTED_CODEC},
      {"kind 11 is not accepted", Def(11, 96), -CODEC_DB_UNSUPPORTED_CODEC},
      {"kind 27 is not accepted", Def(27, 96), -CODEC_DB_UNSUPPORTED_CODEC},
      {"12 kHz", Def(kJitterEqPCMU, 96, 12000), -CODEC_DB_UNSUPPORTED_FS},
      {"payload type of PCMA taken", Def(kJitterEqPCMU, 8), -CODEC_DB_PAYLOAD_TAKEN},
      {"payload type of comfort noise taken", Def(kJitterEqG729, 13), -CODEC_DB_PAYLOAD_TAKEN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new database per row keeps an addition that wrongly succeeds from affecting the next row.
    JitterEqCodecDatabase db{};
    JitterEqCodecDB_Reset(db);
    ASSERT_EQ(JitterEqCodecDB_Add(db, Def(kJitterEqPCMA, 8)), 0);
    ASSERT_EQ(JitterEqCodecDB_Add(db, Def(kJitterEqCNG, 13)), 0);
    EXPECT_EQ(JitterEqCodecDB_Add(db, c.def), c.expected);
  }
}

// The 16 kHz registration comes first, so the 8 kHz one must take over the single entry while
// payload type 98 still resolves with its own rate.
TEST(JitterEqCodecDB, ComfortNoiseKeepsOneEntryNamedByItsEightKilohertzRegistration) {
  JitterEqCodecDatabase db{};
  JitterEqCodecDB_Reset(db);
  ASSERT_EQ(JitterEqCodecDB_Add(db, Def(kJitterEqCNG, 98, 16000)), 0);
  ASSERT_EQ(JitterEqCodecDB_Add(db, Def(kJitterEqCNG, 13, 8000)), 0);
  EXPECT_EQ(db.count, 1);
  EXPECT_EQ(JitterEqCodecDB_PayloadTypeOfKind(db, kJitterEqCNG), 13);
  JitterEqCodecDef entry{};
  ASSERT_EQ(JitterEqCodecDB_EntryOfKind(db, kJitterEqCNG, entry), 0);
  EXPECT_EQ(entry.sampleRate, 8000);
  EXPECT_EQ(JitterEqCodecDB_KindOfPayloadType(db, 98), kJitterEqCNG);
  EXPECT_EQ(JitterEqCodecDB_KindOfPayloadType(db, 13), kJitterEqCNG);
  EXPECT_EQ(JitterEqCodecDB_SampleRateOfPayloadType(db, 98), 16000);
  EXPECT_EQ(JitterEqCodecDB_SampleRateOfPayloadType(db, 13), 8000);

  ASSERT_EQ(JitterEqCodecDB_Remove(db, kJitterEqCNG), 0);
  EXPECT_FALSE(JitterEqCodecDB_IsCngPayloadType(db, 98));
  EXPECT_EQ(JitterEqCodecDB_KindOfPayloadType(db, 13), -CODEC_DB_NOT_EXIST3);
}

TEST(JitterEqCodecDB, RemoveKeepsTheOthersFindable) {
  JitterEqCodecDatabase db{};
  JitterEqCodecDB_Reset(db);
  ASSERT_EQ(JitterEqCodecDB_Add(db, Def(kJitterEqPCMU, 0)), 0);
  ASSERT_EQ(JitterEqCodecDB_Add(db, Def(kJitterEqPCMA, 8)), 0);
  ASSERT_EQ(JitterEqCodecDB_Add(db, Def(kJitterEqG729, 18)), 0);
  // The first of three entries goes, so the lookups below fail if the two added after it lose
  // their payload mapping.
  ASSERT_EQ(JitterEqCodecDB_Remove(db, kJitterEqPCMU), 0);
  EXPECT_EQ(db.count, 2);
  EXPECT_EQ(JitterEqCodecDB_KindOfPayloadType(db, 8), kJitterEqPCMA);
  EXPECT_EQ(JitterEqCodecDB_KindOfPayloadType(db, 18), kJitterEqG729);
  EXPECT_EQ(JitterEqCodecDB_KindOfPayloadType(db, 0), -CODEC_DB_NOT_EXIST3);
  EXPECT_EQ(JitterEqCodecDB_Remove(db, kJitterEqPCMU), -CODEC_DB_NOT_EXIST4);
  EXPECT_EQ(JitterEqCodecDB_Remove(db, 43), -CODEC_DB_UNSUPPORTED_CODEC);
  JitterEqCodecDef entry{};
  EXPECT_EQ(JitterEqCodecDB_EntryOfKind(db, kJitterEqPCMU, entry), -CODEC_DB_NOT_EXIST1);
  EXPECT_EQ(JitterEqCodecDB_PayloadTypeOfKind(db, kJitterEqPCMU), -CODEC_DB_NOT_EXIST2);
  // Registering a kind again replaces its entry.
  ASSERT_EQ(JitterEqCodecDB_Add(db, Def(kJitterEqPCMA, 9)), 0);
  EXPECT_EQ(db.count, 2);
  EXPECT_EQ(JitterEqCodecDB_PayloadTypeOfKind(db, kJitterEqPCMA), 9);
}

TEST(JitterEqCodecDB, IlbcSplitRuleFollowsThePayloadLength) {
  struct Case {
    int length;
    int expectedResult;
    int frameBytes;
    int frameSamples;
  };
  // A 38-byte frame carries 160 samples and a 50-byte frame 240: 76 is 2 × 38, 100 is 2 × 50. 40
  // is a multiple of neither, and 38 × 13 = 494 is refused although 38 divides it.
  const Case cases[] = {
      {76, 0, 38, 160},
      {100, 0, 50, 240},
      {38 * 12, 0, 38, 160},
      {40, -AMBIGUOUS_ILBC_FRAME_SIZE, 0, 0},
      {38 * 13, -AMBIGUOUS_ILBC_FRAME_SIZE, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    JitterEqSplitRule rule{};
    EXPECT_EQ(JitterEqCodecDB_IlbcSplitRule(c.length, rule), c.expectedResult);
    if (c.expectedResult == 0) {
      EXPECT_EQ(rule.frameBytes, c.frameBytes);
      EXPECT_EQ(rule.frameSamples, c.frameSamples);
    }
  }
}

}  // namespace
}  // namespace tessaromedia
