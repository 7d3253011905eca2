#include "module/rtp_rtcp/source/RemoteRateControl.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tessaromedia {
namespace {

RateControlInput Input(BandwidthUsage usage, uint32_t incoming) {
  RateControlInput input;
  input._bwState = usage;
  input._incomingBitRate = incoming;
  input._noiseVar = 0;
  return input;
}

// One input and one rate computation at `nowMs`.
uint32_t Step(RemoteRateControl& control, BandwidthUsage usage, uint32_t incoming,
              int64_t nowMs) {
  const RateControlInput input = Input(usage, incoming);
  control.Update(&input, nowMs);
  return control.UpdateRate(nowMs);
}

// A control that took `rate` as its first estimate at 1100 ms.
RemoteRateControl Initialised(uint32_t rate) {
  RemoteRateControl control;
  Step(control, kBwNormal, rate, 0);
  Step(control, kBwUnderusing, rate, 1100);  // under-use holds: no increase yet
  return control;
}

TEST(RemoteRateControl, TakesTheIncomingRateAfterASecondOfIt) {
  RemoteRateControl control;
  const struct {
    uint32_t incoming;
    int64_t ms;
    bool valid;
  } steps[] = {{0, 0, false}, {0, 100, false}, {500000, 200, false}, {500000, 1200, false},
               {500000, 1300, true}};
  for (const auto& step : steps) {
    const RateControlInput input = Input(kBwUnderusing, step.incoming);
    control.Update(&input, step.ms);
    EXPECT_EQ(control.HasValidEstimate(), step.valid) << step.ms;
  }
  EXPECT_EQ(control.LatestEstimate(), 500000u);
}

TEST(RemoteRateControl, DecreaseTakesBetaOfTheIncomingRateOnce) {
  struct Case {
    const char* what;
    uint32_t incoming;
    uint32_t expected;
  };
  const Case cases[] = {
      {"below the minimum", 20000, 30000},
      {"0.9 of the incoming rate", 800000, 720000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RemoteRateControl control = Initialised(1000000);
    EXPECT_EQ(Step(control, kBwOverusing, c.incoming, 2000), c.expected);
    // A second over-use step holds: the decrease ended in HOLD.
    EXPECT_EQ(Step(control, kBwUnderusing, c.incoming, 2100), c.expected);
  }
}

TEST(RemoteRateControl, WaitingOverUseIsKeptWithTheNewerRate) {
  RemoteRateControl control = Initialised(1000000);
  const RateControlInput overuse = Input(kBwOverusing, 600000);
  const RateControlInput normal = Input(kBwNormal, 800000);
  control.Update(&overuse, 2000);
  control.Update(&normal, 2010);
  EXPECT_EQ(control.UpdateRate(2020), 720000u);
}

TEST(RemoteRateControl, IncreaseGrowsWithTimeButNeverPastItsLimits) {
  // The first increase after a hold adds only the additive step.
  RemoteRateControl control = Initialised(500000);
  EXPECT_EQ(Step(control, kBwNormal, 500000, 2000), 501000u);
  const uint32_t later = Step(control, kBwNormal, 500000, 3000);
  EXPECT_GT(later, 501000u * 1.005);
  EXPECT_LT(later, 501000u * 1.3 * 1.3 + 1000);

  // Far above what arrives it stays put (sanity limit).
  RemoteRateControl held = Initialised(300000);
  EXPECT_EQ(Step(held, kBwNormal, 200000, 2000), 300000u);
  EXPECT_EQ(Step(held, kBwNormal, 200000, 3000), 300000u);

  // After a long pause the growth factor is huge: the rate stops at 30 Mbit/s.
  RemoteRateControl paused = Initialised(25000000);
  Step(paused, kBwNormal, 25000000, 2000);
  EXPECT_EQ(Step(paused, kBwNormal, 25000000, 2000 + 1000LL * 1000 * 1000),
            RemoteRateControl::kMaxBitRate);
}

TEST(RemoteRateControl, APauseOfAnyLengthKeepsTheRateWithinItsLimits) {
  struct Case {
    const char* what;
    int64_t pauseMs;
  };
  const Case pauses[] = {
      {"a second", 1000},
      {"an hour", 3600LL * 1000},
      {"50 hours", 180000LL * 1000},
      {"24.8 days", INT32_MAX},
      {"a century", 100LL * 365 * 24 * 3600 * 1000},
  };
  for (bool nearMax : {true, false}) {
    for (const Case& pause : pauses) {
      SCOPED_TRACE(std::string(pause.what) + (nearMax ? ", near the maximum" : ", no maximum"));
      RemoteRateControl control = Initialised(1000000);
      // Over-use remembers a maximum, near which the stream then stays; without it the control
      // keeps growing into the unknown.
      Step(control, nearMax ? kBwOverusing : kBwNormal, 1000000, 2000);
      const uint32_t before = Step(control, kBwNormal, 900000, 3000);
      const uint32_t after = Step(control, kBwNormal, 900000, 3000 + pause.pauseMs);
      EXPECT_GE(after, before) << "a pause lowers nothing";
      EXPECT_GE(after, RemoteRateControl::kMinBitRate);
      EXPECT_LE(after, RemoteRateControl::kMaxBitRate);
      // And it goes on as before.
      const uint32_t next = Step(control, kBwNormal, 900000, 4000 + pause.pauseMs);
      EXPECT_GE(next, after);
      EXPECT_LE(next, 1350000u);
    }
  }
}

}  // namespace
}  // namespace tessaromedia
