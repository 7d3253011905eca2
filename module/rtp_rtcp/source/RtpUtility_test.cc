/*
 * Checks the time conversions, the byte-order helpers and the name comparison against worked
 * values. A clock with a fixed NTP time makes the timestamp exact, while the system clock is
 * compared with gettimeofday and TickTime within a tolerance. Those comparisons subtract unsigned
 * values, so a reading behind its reference wraps to a huge number and fails as well. The
 * byte-order test reuses one buffer, so the order of its steps matters.
 */
#include "module/rtp_rtcp/source/RtpUtility.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <memory>

#include "module/rtp_rtcp/source/RtpClock.h"
#include "system_wrappers/interface/TickTime.h"

namespace tessaromedia {
namespace {

constexpr uint32_t kHalfSecond = 0x80000000;  // NTP fraction of 0.5 s
constexpr uint32_t kQuarterSecond = 0x40000000;

// Gives the NTP time set at construction on every call, so the expected timestamp can be worked
// out by hand.
class FixedRtpClock : public RtpClock {
 public:
  FixedRtpClock(uint32_t secs, uint32_t frac) : secs_(secs), frac_(frac) {}
  uint32_t TimeInMilliseconds() override { return 0; }
  void CurrentNtp(uint32_t& secs, uint32_t& frac) override {
    secs = secs_;
    frac = frac_;
  }

 private:
  uint32_t secs_;
  uint32_t frac_;
};

TEST(ModuleRTPUtility, NtpToRtpAddsTheFractionsShareOfTheFrequencyAndWraps) {
  struct Case {
    const char* what;
    uint32_t secs, frac, freq, expected;
  };
  // In the last case 0x10000 x 0x10000 is 2^32, which wraps to 0 and leaves just the fraction's
  // half of 0x10000, 0x8000.
  const Case cases[] = {
      {"video clock, half a second", 1, kHalfSecond, 90000, 90000 + 45000},
      {"audio clock, a quarter second", 10, kQuarterSecond, 8000, 80000 + 2000},
      {"no fraction", 3, 0, 16000, 48000},
      {"seconds times frequency wraps at 32 bits", 0x10000, kHalfSecond, 0x10000, 0x8000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ModuleRTPUtility::NtpToRtp(c.secs, c.frac, c.freq), c.expected);
  }
}

TEST(ModuleRTPUtility, NtpToMsAddsTheFractionsMilliseconds) {
  EXPECT_EQ(ModuleRTPUtility::NtpToMs(1, kHalfSecond), 1500u);
  EXPECT_EQ(ModuleRTPUtility::NtpToMs(2, kQuarterSecond), 2250u);
  EXPECT_EQ(ModuleRTPUtility::NtpToMs(4294968, 0), 4294968000u - 4294967296u);  // wraps
}

TEST(ModuleRTPUtility, CurrentRtpTimestampReadsTheGivenClockOrTheSystemsWallClock) {
  FixedRtpClock clock(5, kHalfSecond);
  // 5 x 8000 plus half of 8000.
  EXPECT_EQ(ModuleRTPUtility::CurrentRtpTimestamp(&clock, 8000), 44000u);

  timeval now{};
  // Read before the system clock, so that the difference below is normally a small positive
  // number.
  gettimeofday(&now, nullptr);
  const uint32_t expectedMs = static_cast<uint32_t>(
      (static_cast<uint64_t>(now.tv_sec) + ModuleRTPUtility::kNtpJan1970) * 1000 +
      now.tv_usec / 1000);
  const uint32_t systemMs = ModuleRTPUtility::CurrentRtpTimestamp(nullptr, 1000);
  EXPECT_LT(systemMs - expectedMs, 1000u) << "a 1 kHz timestamp is NTP milliseconds";

  // The milliseconds are the monotonic clock's, the NTP time the wall clock's.
  std::unique_ptr<RtpClock> system(ModuleRTPUtility::NewSystemClock());
  const uint32_t monotonicMs = static_cast<uint32_t>(TickTime::MillisecondTimestamp());
  EXPECT_LT(system->TimeInMilliseconds() - monotonicMs, 1000u);
  uint32_t seconds = 0;
  uint32_t fraction = 0;
  system->CurrentNtp(seconds, fraction);
  // A difference of one is allowed, since the second may turn between the two readings.
  EXPECT_LT(seconds - (static_cast<uint32_t>(now.tv_sec) + ModuleRTPUtility::kNtpJan1970), 2u);
}

TEST(ModuleRTPUtility, BigEndianWritesPutTheMostSignificantByteFirst) {
  uint8_t buffer[5] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  ModuleRTPUtility::WriteUInt32BigEndian(buffer, 0x01020304);
  EXPECT_EQ(buffer[0], 0x01);
  EXPECT_EQ(buffer[3], 0x04);
  EXPECT_EQ(ModuleRTPUtility::ReadUInt32BigEndian(buffer), 0x01020304u);

  // The top byte 0xAA does not fit in 24 bits and is dropped; buffer[3] still holds 0x04 from the
  // 32-bit write.
  ModuleRTPUtility::WriteUInt24BigEndian(buffer, 0xAABBCCDD);
  EXPECT_EQ(buffer[0], 0xBB);
  EXPECT_EQ(buffer[2], 0xDD);
  EXPECT_EQ(buffer[3], 0x04) << "three bytes only";
  EXPECT_EQ(ModuleRTPUtility::ReadUInt24BigEndian(buffer), 0xBBCCDDu);

  // Starting at offset 3, this replaces that 0x04 and the last untouched 0xEE.
  ModuleRTPUtility::WriteUInt16BigEndian(buffer + 3, 0xFF01);
  EXPECT_EQ(buffer[3], 0xFF);
  EXPECT_EQ(buffer[4], 0x01);
  EXPECT_EQ(ModuleRTPUtility::ReadUInt16BigEndian(buffer + 3), 0xFF01);
}

TEST(ModuleRTPUtility, NamesEqualNoCaseComparesTheFirstCharactersOnly) {
  EXPECT_TRUE(ModuleRTPUtility::NamesEqualNoCase("PCMU", "pcmu", 4));
  EXPECT_TRUE(ModuleRTPUtility::NamesEqualNoCase("red", "RED/90000", 3));
  EXPECT_FALSE(ModuleRTPUtility::NamesEqualNoCase("VP8", "VP9", 3));
  // The third characters differ, terminator against 'g', so the comparison ends before the fourth.
  EXPECT_FALSE(ModuleRTPUtility::NamesEqualNoCase("cn", "cng", 4)) << "stops at the end";
}

}  // namespace
}  // namespace tessaromedia
