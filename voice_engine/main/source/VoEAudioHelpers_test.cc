// The engine's small audio helpers: the in-band DTMF generator and its queue, the speech level
// meter, the monitor module and the saturating mixer.

#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "module/interface/AudioFrame.h"
#include "system_wrappers/interface/Clock.h"
#include "voice_engine/main/source/AudioLevel.h"
#include "voice_engine/main/source/DtmfInband.h"
#include "voice_engine/main/source/DtmfInbandQueue.h"
#include "voice_engine/main/source/MixWithSat.h"
#include "voice_engine/main/source/MonitorModule.h"
#include "voice_engine/main/test/VoETestSupport.h"

namespace tessaromedia::voe {
namespace {

using test::GoertzelPower;

// Starts a timed tone and drains the generator block by block until it reports that it has
// stopped, returning the samples joined together. The samples come at the generator's current
// rate, so a caller that wants another rate sets it first. The number of 10 ms blocks goes to
// `blocks`.
std::vector<int16_t> TimedTone(DtmfInband& generator, uint8_t event, int lengthMs,
                               int attenuationDb, int* blocks) {
  std::vector<int16_t> tone;
  EXPECT_EQ(generator.AddTone(event, lengthMs, attenuationDb), 0);
  *blocks = 0;
  // The cap of 1000 blocks, 10 s of audio, turns a tone that never ends into a failed expectation
  // instead of a hanging test.
  while (generator.IsAddingTone() && *blocks < 1000) {
    int16_t block[DtmfInband::kMaxBlockSamples];
    uint16_t count = 0;
    EXPECT_EQ(generator.Get10msTone(block, count), 0);
    tone.insert(tone.end(), block, block + count);
    ++*blocks;
  }
  return tone;
}

TEST(VoEDtmfInband, TimedToneEndsAfterItsLengthAtEachRate) {
  struct Case {
    uint16_t rate;
    size_t blockSamples;
  };
  // 100 ms makes 10 blocks at each rate; only the block size follows the rate, 8000 / 100 = 80
  // samples up to 32000 / 100 = 320.
  for (const Case& c : {Case{8000, 80}, Case{16000, 160}, Case{32000, 320}}) {
    SCOPED_TRACE(c.rate);
    DtmfInband generator(1);
    ASSERT_EQ(generator.SetSampleRate(c.rate), 0);
    int blocks = 0;
    const std::vector<int16_t> tone = TimedTone(generator, 5, 100, 10, &blocks);
    EXPECT_EQ(blocks, 10);
    EXPECT_EQ(tone.size(), 10 * c.blockSamples);
  }
}

TEST(VoEDtmfInband, EachEventCarriesItsFrequencyPair) {
  const double kLow[] = {697, 770, 852, 941};
  const double kHigh[] = {1209, 1336, 1477, 1633};
  // (low, high) row and column of events 0..15.
  const int kRow[16] = {3, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 0, 1, 2, 3};
  // Read together with kRow: event 0 is row 3, column 1, so 941 Hz with 1336 Hz; events 10 and 11
  // sit on either side of it, and 12 to 15 run down the 1633 Hz column.
  const int kColumn[16] = {1, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 2, 3, 3, 3, 3};
  for (uint8_t event = 0; event < 16; ++event) {
    SCOPED_TRACE(static_cast<int>(event));
    DtmfInband generator(1);
    int blocks = 0;
    const std::vector<int16_t> tone = TimedTone(generator, event, 200, 0, &blocks);
    double strongestLow = 0;
    int lowIndex = -1;
    double strongestHigh = 0;
    int highIndex = -1;
    for (int i = 0; i < 4; ++i) {
      // The analysis rate is 8000 because this generator was given no rate and starts at that one.
      // Another rate here would shift every frequency looked for.
      const double low = GoertzelPower(tone, kLow[i], 8000);
      const double high = GoertzelPower(tone, kHigh[i], 8000);
      if (low > strongestLow) strongestLow = low, lowIndex = i;
      if (high > strongestHigh) strongestHigh = high, highIndex = i;
    }
    EXPECT_EQ(lowIndex, kRow[event]);
    EXPECT_EQ(highIndex, kColumn[event]);
    // The low group is 3 dB under the high group.
    EXPECT_NEAR(10 * std::log10(strongestHigh / strongestLow), 3.0, 1.0);
  }
}

TEST(VoEDtmfInband, AttenuationScalesThePeak) {
  DtmfInband loud(1);
  int blocks = 0;
  std::vector<int16_t> tone = TimedTone(loud, 1, 100, 0, &blocks);
  int peak0 = 0;
  for (int16_t s : tone) peak0 = std::max(peak0, std::abs(static_cast<int>(s)));
  EXPECT_LE(peak0, 27600);
  EXPECT_GT(peak0, 20000);
  DtmfInband quiet(1);
  tone = TimedTone(quiet, 1, 100, 20, &blocks);
  int peak20 = 0;
  for (int16_t s : tone) peak20 = std::max(peak20, std::abs(static_cast<int>(s)));
  // 20 dB of attenuation is a factor of 10 in amplitude, and 1614 / 16141 is about 0.1. The
  // tolerance is absolute, so ratios from about 0.09 to 0.11 pass.
  EXPECT_NEAR(static_cast<double>(peak20) / peak0, 1614.0 / 16141.0, 0.01);
}

TEST(VoEDtmfInband, RefusesValuesOutsideItsTables) {
  DtmfInband generator(1);
  EXPECT_EQ(generator.AddTone(16, 100, 10), -1);
  EXPECT_EQ(generator.AddTone(5, 100, 37), -1);
  EXPECT_EQ(generator.AddTone(5, 100, -1), -1);
  EXPECT_EQ(generator.StartTone(200, 0), -1);
  EXPECT_EQ(generator.StartTone(1, 63), -1);
  // Refused timed and continuous requests alike must leave the generator idle.
  EXPECT_FALSE(generator.IsAddingTone());
  for (uint16_t rate : {0, 11025, 44100, 48000}) {
    SCOPED_TRACE(rate);
    EXPECT_EQ(generator.SetSampleRate(rate), -1);
    uint16_t kept = 0;
    // A refused rate leaves the previous one in force, here the 8000 a new generator starts with.
    generator.GetSampleRate(kept);
    EXPECT_EQ(kept, 8000);
  }
}

TEST(VoEDtmfInband, ContinuousToneRunsUntilStoppedAndRefusesASecondStart) {
  DtmfInband generator(1);
  ASSERT_EQ(generator.StartTone(3, 0), 0);
  EXPECT_EQ(generator.StartTone(4, 0), -1);
  int16_t block[DtmfInband::kMaxBlockSamples];
  uint16_t count = 0;
  for (int i = 0; i < 50; ++i) ASSERT_EQ(generator.Get10msTone(block, count), 0);
  EXPECT_TRUE(generator.IsAddingTone());
  // A timed tone during a continuous one changes its event; it still ends only with StopTone.
  EXPECT_EQ(generator.AddTone(7, 20, 0), 0);
  // Five blocks are 50 ms, well past the 20 ms asked for, so a tone still running shows that the
  // length was not applied.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(generator.Get10msTone(block, count), 0);
  EXPECT_TRUE(generator.IsAddingTone());
  generator.StopTone();
  EXPECT_FALSE(generator.IsAddingTone());
}

TEST(VoEDtmfInband, DelaySinceLastToneCountsSilentBlocks) {
  DtmfInband generator(1);
  generator.ResetGenerator();
  EXPECT_EQ(generator.DelaySinceLastTone(), 1000u);
  int16_t block[DtmfInband::kMaxBlockSamples];
  uint16_t count = 0;
  generator.AddTone(2, 10, 0);
  generator.Get10msTone(block, count);
  EXPECT_EQ(generator.DelaySinceLastTone(), 0u);
  // Each call stands for one 10 ms block without a tone, so 11 calls bring the delay from 0 to 110
  // ms.
  for (int i = 0; i < 11; ++i) generator.UpdateDelaySinceLastTone();
  EXPECT_EQ(generator.DelaySinceLastTone(), 110u);
}

TEST(VoEDtmfInbandQueue, KeepsTwentyEventsInOrder) {
  DtmfInbandQueue queue(1);
  EXPECT_FALSE(queue.PendingDtmf());
  uint16_t length = 77;
  uint8_t level = 7;
  // The return value is the event itself, with -1 for an empty queue; in that case the outputs
  // keep what the caller put in them.
  EXPECT_EQ(queue.NextDtmf(&length, &level), -1);
  EXPECT_EQ(length, 77);
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(queue.AddDtmf(static_cast<uint8_t>(i % 16), static_cast<uint16_t>(100 + i),
                            static_cast<uint8_t>(i)),
              0);
  }
  EXPECT_EQ(queue.AddDtmf(1, 100, 10), -1);
  // This 0 is the first event queued, not a success code.
  EXPECT_EQ(queue.NextDtmf(&length, &level), 0);
  EXPECT_EQ(length, 100);
  EXPECT_EQ(level, 0);
  // Taking one entry out frees a place for this one, which must come out last, after the 19 still
  // waiting.
  EXPECT_EQ(queue.AddDtmf(9, 300, 30), 0);
  for (int i = 1; i < 20; ++i) {
    EXPECT_EQ(queue.NextDtmf(&length, &level), i % 16);
    EXPECT_EQ(length, 100 + i);
  }
  EXPECT_EQ(queue.NextDtmf(&length, &level), 9);
  EXPECT_EQ(length, 300);
  EXPECT_FALSE(queue.PendingDtmf());
}

// A 10 ms frame at 8000 Hz, silent but for one sample, so the meter's result depends on `peak`
// alone.
AudioFrame FrameWithPeak(int16_t peak) {
  AudioFrame frame;
  std::vector<int16_t> samples(80, 0);
  samples[17] = peak;
  frame.UpdateFrame(0, 0, samples.data(), 80, 8000, AudioFrame::kNormalSpeech,
                    AudioFrame::kVadActive);
  return frame;
}

// Feeds 11 frames (one meter period) and answers the level.
int8_t LevelAfterPeriod(AudioLevel& meter, const AudioFrame& frame) {
  for (int i = 0; i < 11; ++i) meter.ComputeLevel(frame);
  return meter.Level();
}

// Each case uses a new meter, since a peak carries over into later periods. 200 and 251 lie on
// either side of the step from level 0 to 1, and -32768, whose magnitude does not fit in int16_t,
// must still reach the top level.
TEST(VoEAudioLevel, StepsByPeak) {
  struct Case {
    int16_t peak;
    int8_t level;
  };
  for (const Case& c : {Case{200, 0}, Case{251, 1}, Case{1000, 1}, Case{5000, 4}, Case{32767, 9},
                        Case{-32768, 9}}) {
    SCOPED_TRACE(c.peak);
    AudioLevel meter;
    EXPECT_EQ(LevelAfterPeriod(meter, FrameWithPeak(c.peak)), c.level);
  }
}

TEST(VoEAudioLevel, ChangesOnlyEveryEleventhFrameAndDecays) {
  AudioLevel meter;
  const AudioFrame loud = FrameWithPeak(32767);
  const AudioFrame silent = FrameWithPeak(0);
  for (int i = 0; i < 10; ++i) meter.ComputeLevel(loud);
  EXPECT_EQ(meter.Level(), 0);
  meter.ComputeLevel(loud);
  EXPECT_EQ(meter.Level(), 9);
  EXPECT_EQ(meter.LevelFullRange(), 32767);
  struct Step {
    int8_t level;
    int16_t peak;
  };
  // Each silent period leaves a quarter of the peak before it, rounded down: 32767 gives 8191,
  // then 2047, 511 and 127. The steps build on one another, so their order matters.
  for (const Step& step : {Step{5, 8191}, Step{2, 2047}, Step{1, 511}, Step{0, 127}}) {
    SCOPED_TRACE(step.peak);
    EXPECT_EQ(LevelAfterPeriod(meter, silent), step.level);
    EXPECT_EQ(meter.LevelFullRange(), step.peak);
  }
  // Clearing acts at once, without waiting for a period to end: the full-range level was still 127
  // here.
  meter.Clear();
  EXPECT_EQ(meter.Level(), 0);
  EXPECT_EQ(meter.LevelFullRange(), 0);
}

// Time stands still until a test moves `nowMs`, which makes exact millisecond expectations
// possible.
class ManualClock : public Clock {
 public:
  int64_t MillisecondTimestamp() override { return nowMs; }
  int64_t MicrosecondTimestamp() override { return nowMs * 1000; }
  void NtpTime(uint32_t& seconds, uint32_t& fractions) override {
    seconds = static_cast<uint32_t>(nowMs / 1000);
    fractions = 0;
  }
  int64_t NtpTimeInMilliseconds() override { return nowMs; }
  int64_t nowMs = 5000;
};

class CountingObserver : public MonitorObserver {
 public:
  void OnPeriodicProcess() override { ++calls; }
  int calls = 0;
};

TEST(VoEMonitorModule, CallsItsObserverEverySecond) {
  ManualClock clock;
  // The monitor reads this clock throughout the test, so the clock is declared first and destroyed
  // last.
  MonitorModule monitor(&clock);
  CountingObserver observer;
  ASSERT_EQ(monitor.RegisterObserver(observer), 0);
  CountingObserver second;
  EXPECT_EQ(monitor.RegisterObserver(second), -1);
  monitor.Process();
  EXPECT_EQ(observer.calls, 1);
  // The interval counts from the latest Process call, so after 999 ms 1 ms is left, and after 1000
  // ms none.
  EXPECT_EQ(monitor.TimeUntilNextProcess(), 1000);
  clock.nowMs += 999;
  EXPECT_EQ(monitor.TimeUntilNextProcess(), 1);
  clock.nowMs += 1;
  EXPECT_EQ(monitor.TimeUntilNextProcess(), 0);
  monitor.DeRegisterObserver();
  // Processing is due now, but with no observer registered the count stays at 1.
  monitor.Process();
  EXPECT_EQ(observer.calls, 1);
}

TEST(VoEMixWithSat, SaturatesAndConvertsChannels) {
  struct Case {
    const char* what;
    std::vector<int16_t> target;
    int targetChannels;
    std::vector<int16_t> source;
    int sourceChannels;
    std::vector<int16_t> expected;
  };
  // A mono source sample is added to both stereo samples: 10 turns 1, 2 into 11, 12. A stereo pair
  // is averaged before it is added, rounding down: -3 and -4 give -3.5, which becomes -4, where
  // integer division would give -3.
  const Case cases[] = {
      {"mono saturates up", {30000, -5}, 1, {10000, 5}, 1, {32767, 0}},
      {"mono saturates down", {-30000}, 1, {-10000}, 1, {-32768}},
      {"mono into stereo", {1, 2, 30000, -30000}, 2, {10, 10000}, 1, {11, 12, 32767, -20000}},
      {"stereo averaged into mono", {100, 0}, 1, {10, 20, -3, -4}, 2, {115, -4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int16_t> target = c.target;
    // Mixing happens in place, hence the copy of the target. The length counts source samples over
    // all channels: 4 for the stereo case, which fills 2 mono samples.
    MixWithSat(target.data(), c.targetChannels, c.source.data(), c.sourceChannels,
               static_cast<int>(c.source.size()));
    EXPECT_EQ(target, c.expected);
  }
}

}  // namespace
}  // namespace tessaromedia::voe
