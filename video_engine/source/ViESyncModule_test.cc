/*
 * Drives the sync module against fakes and checks which delays it hands out. The fakes supply what
 * a pass measures (the coding module's delay target, the audio delay estimate and the sender
 * report times) and record the two minimum playout delays set in return. The control tests call
 * ConfigureSync, choose the inputs with Measure, run Process directly and read the recorded values
 * or the carried state. The clock is never advanced, so passes are counted here, not timed.
 */
#include "video_engine/source/ViESyncModule.h"

#include <gtest/gtest.h>

#include <map>

#include "module/rtp_rtcp/source/ModuleRtpRtcpImpl.h"
#include "module/video_coding/main/source/VideoCodingModuleImpl.h"
#include "module/video_coding/main/test/VcmTestSupport.h"
#include "voice_engine/main/source/VoEVideoSync.h"

namespace tessaromedia {
namespace {

// An NTP fraction counts 1/2^32 of a second, so one millisecond is 4294967.296 units, cut to a
// whole number. Even 999 ms gives 4290672033, which still fits in 32 bits.
constexpr uint32_t kSyncNtpFracPerMs = 4294967;

// A coding module whose delay target the test sets; keeps the minimum delay it is given.
class SyncCodingModule : public VideoCodingModuleImpl {
 public:
  explicit SyncCodingModule(testbed::SettableClock* clock) : VideoCodingModuleImpl(1, clock) {}
  int32_t Delay() const override { return delay_ms; }
  int32_t SetMinimumPlayoutDelay(uint32_t min_playout_delay_ms) override {
    minimum_delay_ms = static_cast<int>(min_playout_delay_ms);
    return 0;
  }
  int delay_ms = 0;
  // Stays -1 until the module under test sets a delay, so -1 in an expectation means that the pass
  // left the video alone.
  int minimum_delay_ms = -1;
};

// An RTP/RTCP module whose last sender report was sent at `sent_ms` and arrived at
// `arrived_ms`.
class SyncRtpModule : public ModuleRtpRtcpImpl {
 public:
  SyncRtpModule() : ModuleRtpRtcpImpl(RtpRtcp::Configuration{}) {}
  // Splits each millisecond time into NTP seconds and fraction: 1000250 ms becomes 1000 s and 250
  // * 4294967 = 1073741750.
  int32_t RemoteNTP(uint32_t* ntp_secs, uint32_t* ntp_frac, uint32_t* arrival_secs,
                    uint32_t* arrival_frac) const override {
    *ntp_secs = static_cast<uint32_t>(sent_ms / 1000);
    *ntp_frac = static_cast<uint32_t>(sent_ms % 1000) * kSyncNtpFracPerMs;
    *arrival_secs = static_cast<uint32_t>(arrived_ms / 1000);
    *arrival_frac = static_cast<uint32_t>(arrived_ms % 1000) * kSyncNtpFracPerMs;
    return 0;
  }
  int64_t sent_ms = 1000000;
  int64_t arrived_ms = 1000000;
};

class SyncVoice : public VoEVideoSync {
 public:
  int Release() override { return 0; }
  int GetPlayoutBufferSize(int&) override { return -1; }
  int SetMinimumPlayoutDelay(int channel, int delay_ms) override {
    minimum_delay[channel] = delay_ms;
    return 0;
  }
  int GetDelayEstimate(int, int& delay_ms) override {
    delay_ms = audio_delay_ms;
    return 0;
  }
  int SetInitTimestamp(int, unsigned int) override { return -1; }
  int SetInitSequenceNumber(int, short) override { return -1; }
  int GetPlayoutTimestamp(int, unsigned int&) override { return -1; }
  // Lends out a member, so the pointer is valid only while this fake lives.
  int GetRtpRtcp(int, RtpRtcp*& module) override {
    module = &audio_rtp;
    return 0;
  }
  int audio_delay_ms = 0;
  // Keyed by voice channel; a channel without an entry was never given a delay.
  std::map<int, int> minimum_delay;
  SyncRtpModule audio_rtp;
};

// The order of the members matters: the clock is built before the two objects that take its
// address, and the sync module, declared last, is destroyed before everything it refers to.
struct SyncFixture {
  testbed::SettableClock clock{50000};
  SyncCodingModule vcm{&clock};
  SyncRtpModule video_rtp;
  SyncVoice voice;
  ViESyncModule sync{3, vcm, &clock};

  // Audio and video reports sent together; the audio one arrives `network_ms` after the video's.
  void Measure(int video_target, int audio_delay, int network_ms) {
    vcm.delay_ms = video_target;
    voice.audio_delay_ms = audio_delay;
    // Both reports keep the same send time, so a positive `network_ms` makes the video's trip the
    // longer one by that amount.
    voice.audio_rtp.arrived_ms = video_rtp.arrived_ms - network_ms;
  }
};

TEST(ViESyncModule, ConfigurationWithoutAnInterfaceLeavesItUnsynchronised) {
  SyncFixture f;
  EXPECT_EQ(f.sync.ConfigureSync(2, nullptr, &f.video_rtp), -1);
  EXPECT_EQ(f.sync.VoiceChannel(), -1);
  EXPECT_EQ(f.sync.ConfigureSync(-1, nullptr, &f.video_rtp), 0);
  f.vcm.delay_ms = 100;
  f.sync.Process();
  EXPECT_EQ(f.vcm.minimum_delay_ms, -1);
  // The clock has not moved since the fixture was built, so the whole interval is still ahead
  // after an idle pass.
  EXPECT_EQ(f.sync.TimeUntilNextProcess(), 1000);
}

TEST(ViESyncModule, OneStepMovesVideoOrAudioByAtMostTheirLimits) {
  struct Case {
    const char* what;
    int video_target, audio_delay, network;
    int video_minimum;  // the coding module's minimum delay after the pass, -1 unchanged
    int audio_minimum;  // the voice channel's minimum delay, -1 unchanged
    int last_sync_delay;
  };
  // The second row's difference is 200 + 0 - 60 = 140, and half of it is 70. The fourth gives 160,
  // so half is exactly 80; the last gives 1140, whose half is cut to the 80 ms limit. The pairs
  // 39/40 and 1001/1000 test both sides of a threshold.
  const Case cases[] = {
      {"audio 80 ms ahead: video delayed by at most 80", 100, 300, 120, 100, 0, -1},
      {"video 140 ms ahead: audio delayed by half", 200, 60, 0, 200, 70, 1},
      {"audio estimate 39 ms: skipped", 200, 39, 0, -1, -1, 0},
      {"audio estimate 40 ms: used", 200, 40, 0, 200, 80, 1},
      {"network difference 1001 ms: ignored", 200, 60, 1001, -1, -1, 0},
      {"network difference 1000 ms: accepted", 200, 60, 1000, 200, 80, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new fixture for each row, because the module carries its delays from one pass to the next.
    SyncFixture f;
    ASSERT_EQ(f.sync.ConfigureSync(4, &f.voice, &f.video_rtp), 0);
    f.Measure(c.video_target, c.audio_delay, c.network);
    f.sync.Process();
    EXPECT_EQ(f.vcm.minimum_delay_ms, c.video_minimum);
    if (c.audio_minimum == -1) {
      // An empty map proves that no call was made, which a recorded delay of 0 would not.
      EXPECT_TRUE(f.voice.minimum_delay.empty());
    } else {
      EXPECT_EQ(f.voice.minimum_delay[4], c.audio_minimum);
    }
    EXPECT_EQ(f.sync.ChannelDelayForTest().last_sync_delay, c.last_sync_delay);
  }
}

TEST(ViESyncModule, DelaysStayWithinTheirBoundsOverManyPasses) {
  SyncFixture f;
  ASSERT_EQ(f.sync.ConfigureSync(4, &f.voice, &f.video_rtp), 0);
  f.Measure(100, 3000, 0);  // the audio far behind: the video is delayed step by step
  int last_video = 0;
  // At no more than 80 ms a pass, 1500 ms takes at least 19 passes, so 40 leave room to reach the
  // bound and stay there.
  for (int pass = 0; pass < 40; ++pass) {
    f.sync.Process();
    const ViESyncModule::ViESyncDelay d = f.sync.ChannelDelayForTest();
    EXPECT_LE(d.last_video_delay_ms - last_video, 80);
    EXPECT_LE(d.last_video_delay_ms, 1500);
    last_video = d.last_video_delay_ms;
  }
  EXPECT_EQ(last_video, 1500);
  // The same module goes on, so this phase starts from the 1500 ms video delay built up above,
  // with a difference of 100 + 0 - 60 = 40.
  f.Measure(100, 60, 0);  // now the video is ahead: the audio is delayed, at most to 1500 ms
  for (int pass = 0; pass < 60; ++pass) {
    f.sync.Process();
    const ViESyncModule::ViESyncDelay d = f.sync.ChannelDelayForTest();
    EXPECT_GE(d.extra_audio_delay_ms, 0);
    EXPECT_LE(d.extra_audio_delay_ms, 1500);
  }
}

}  // namespace
}  // namespace tessaromedia
