// The mixer's helpers: frame pool, period scheduler, level meter, ramps and energy.
#include <gtest/gtest.h>

#include <cmath>

#include "module/audio_conference_mixer/source/AudioFrameManipulator.h"
#include "module/audio_conference_mixer/source/MemoryPool.h"
#include "module/audio_conference_mixer/source/MixedLevelMeter.h"
#include "module/audio_conference_mixer/source/PeriodScheduler.h"
#include "module/interface/AudioFrame.h"
#include "system_wrappers/interface/Clock.h"

namespace tessaromedia {
namespace {

// Time moves only when a test changes ms, so the expected waits are exact.
class MixerHelpersFakeClock : public Clock {
 public:
  int64_t MillisecondTimestamp() override { return ms; }
  int64_t MicrosecondTimestamp() override { return ms * 1000; }
  void NtpTime(uint32_t& seconds, uint32_t& fractions) override { seconds = fractions = 0; }
  int64_t NtpTimeInMilliseconds() override { return ms; }
  int64_t ms = 5000;
};

// UpdateFrame gets a null data pointer, so the samples are written afterwards, the same value in
// each channel. The energy checks rely on energy_ still being unknown at this point.
AudioFrame Frame(int samples, int channels, int16_t value) {
  AudioFrame frame;
  frame.UpdateFrame(1, 0, nullptr, samples, 16000, AudioFrame::kNormalSpeech,
                    AudioFrame::kVadActive, channels);
  for (int i = 0; i < samples * channels; ++i) frame.data_[i] = value;
  return frame;
}

TEST(MemoryPool, GrowsByItsSizeAndFreesAboveTwiceIt) {
  MemoryPool<AudioFrame>* pool = nullptr;
  ASSERT_EQ(MemoryPool<AudioFrame>::CreateMemoryPool(pool, 50), 0);
  std::vector<AudioFrame*> out;
  // The pool starts with 50 and grows by 50 at the 51st, 101st and 151st pop.
  for (int i = 0; i < 152; ++i) {
    AudioFrame* frame = nullptr;
    ASSERT_EQ(pool->PopMemory(frame), 0);
    ASSERT_NE(frame, nullptr);
    out.push_back(frame);
  }
  // 200 frames made; all but 48 out. Returning them keeps at most 101 idle.
  EXPECT_EQ(MemoryPool<AudioFrame>::DeleteMemoryPool(pool), -1);  // frames still out
  // A refused delete must leave the caller's pointer usable, since the frames still have to be
  // returned through it.
  ASSERT_NE(pool, nullptr);
  // The failed delete has already freed the 48 idle frames, so the list refills from empty: 101 of
  // these pushes are kept and the other 51 delete their frame.
  for (AudioFrame*& frame : out) {
    ASSERT_EQ(pool->PushMemory(frame), 0);
    EXPECT_EQ(frame, nullptr);
  }
  AudioFrame* none = nullptr;
  EXPECT_EQ(pool->PushMemory(none), -1);
  AudioFrame* late = nullptr;
  EXPECT_EQ(pool->PopMemory(late), -1);  // terminating after the failed delete
  EXPECT_EQ(late, nullptr);
  // Each frame still counted as created is now idle, so the second attempt can finish.
  EXPECT_EQ(MemoryPool<AudioFrame>::DeleteMemoryPool(pool), 0);
  EXPECT_EQ(pool, nullptr);
}

TEST(PeriodScheduler, CountsLatePeriodsAsMissed) {
  MixerHelpersFakeClock clock;
  PeriodScheduler scheduler(10, clock);
  int32_t ms = -1;
  scheduler.TimeToNextUpdate(ms);
  EXPECT_EQ(ms, 0);  // before the first claim
  // The first claim sets the mark to the current time, 5000.
  scheduler.ClaimPeriod();
  clock.ms += 4;
  scheduler.TimeToNextUpdate(ms);
  EXPECT_EQ(ms, 6);
  clock.ms += 31;  // 35 ms since the mark: three periods, two missed
  // This claim takes one period itself, moves the mark from 5000 to 5030 and leaves two periods
  // owed.
  scheduler.ClaimPeriod();
  for (int claim = 0; claim < 2; ++claim) {
    scheduler.TimeToNextUpdate(ms);
    EXPECT_EQ(ms, 0);
    scheduler.ClaimPeriod();
  }
  // The clock reads 5035 and the mark 5030, so 5 of the 10 ms remain.
  scheduler.TimeToNextUpdate(ms);
  EXPECT_EQ(ms, 5);  // the mark advanced by whole periods: 30 ms
}

TEST(MixedLevelMeter, MapsThePeakEveryEleventhBlock) {
  struct Case {
    int16_t peak;
    int32_t level;
  };
  // 250 is the noise floor itself and stays at 0, while 251 is just above it. 5000 gives position
  // 5, which the table maps to 4; both extremes give position 32, the last entry.
  const Case cases[] = {{0, 0}, {250, 0}, {251, 1}, {5000, 4}, {-32768, 9}, {32767, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.peak);
    MixedLevelMeter meter;
    int16_t block[160] = {};
    // One sample is enough, because the meter looks at the peak and not at an average.
    block[17] = c.peak;
    // The first ten calls only gather the peak; the level is computed on the eleventh.
    for (int call = 0; call < 10; ++call) {
      meter.MeasureLevel(block, 160);
      ASSERT_EQ(meter.Level(), 0);
    }
    meter.MeasureLevel(block, 160);
    EXPECT_EQ(meter.Level(), c.level);
  }
}

TEST(AudioFrameManipulator, RampsAndEnergy) {
  AudioFrame in = Frame(160, 1, 10000);
  RampIn(in);
  EXPECT_EQ(in.data_[0], 0);
  // The second table entry is 0.0127, and 10000 times that is 127.
  EXPECT_EQ(in.data_[1], 127);
  EXPECT_EQ(in.data_[79], 10000);
  EXPECT_EQ(in.data_[80], 10000);
  EXPECT_EQ(in.data_[159], 10000);

  AudioFrame out = Frame(160, 1, 10000);
  RampOut(out);
  EXPECT_EQ(out.data_[0], 10000);
  EXPECT_EQ(out.data_[79], 0);
  EXPECT_EQ(out.data_[80], 0);
  EXPECT_EQ(out.data_[159], 0);

  // Stereo frames are ramped per sample frame, both channels alike, and silenced to the end.
  AudioFrame stereo = Frame(160, 2, 10000);
  RampOut(stereo);
  EXPECT_EQ(stereo.data_[0], 10000);
  EXPECT_EQ(stereo.data_[1], 10000);
  // This is the second channel of the last ramped sample frame; index 319 below is the last sample
  // of the 160 stereo frames.
  EXPECT_EQ(stereo.data_[2 * 79 + 1], 0);
  EXPECT_EQ(stereo.data_[2 * 40], stereo.data_[2 * 40 + 1]);
  EXPECT_EQ(stereo.data_[319], 0);

  // 80 samples of 100 squared make 800000; the stereo frame has twice as many samples and so twice
  // the energy.
  AudioFrame energy = Frame(80, 1, 100);
  ComputeFrameEnergy(energy);
  EXPECT_EQ(energy.energy_, 800000u);
  AudioFrame stereoEnergy = Frame(80, 2, 100);
  ComputeFrameEnergy(stereoEnergy);
  EXPECT_EQ(stereoEnergy.energy_, 1600000u);
  AudioFrame known = Frame(80, 1, 100);
  // A value that is already set must survive, even though the samples would give 800000.
  known.energy_ = 5;
  ComputeFrameEnergy(known);
  EXPECT_EQ(known.energy_, 5u);
}

}  // namespace
}  // namespace tessaromedia
