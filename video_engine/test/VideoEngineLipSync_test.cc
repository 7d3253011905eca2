// Lip sync between a voice and a video stream of one call: engine pair A (voice and video) sends
// to engine pair B through delaying relays. A's audio carries a click and its video a white
// flash at the same capture instant every 2 s; B notes the click's playout block and when the
// flash is due on screen. With B's video engine joined to its voice engine the sync module evens out the
// paths' delays; without one (as the call layer runs it) the offset stays.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/foundation/testing/RealTimeChecks.h"
#include "platform/foundation/testing/UnmeasuredFigures.h"
#include "testing/media/DrivenAudioDevice.h"
#include "testing/media/UdpImpairer.h"
#include "video_engine/test/VideoEngineLink.h"
#include "voice_engine/main/source/VoEBase.h"
#include "voice_engine/main/source/VoiceEngine.h"

namespace vietest {
namespace {

using LipSyncClock = std::chrono::steady_clock;

constexpr int kLipSyncRate = 16000;
constexpr int kLipSyncBlock = kLipSyncRate / 100;
constexpr int kLipSyncPeriodBlocks = 200;  // a click every 2 s
constexpr auto kLipSyncPeriod = std::chrono::seconds(2);
constexpr auto kLipSyncSettle = std::chrono::seconds(15);
constexpr auto kLipSyncRun = std::chrono::seconds(21);

// 2 s of silence that starts with a 10 ms 1 kHz click.
std::vector<int16_t> LipSyncClickLoop() {
  std::vector<int16_t> samples(static_cast<size_t>(kLipSyncBlock * kLipSyncPeriodBlocks), 0);
  for (int i = 0; i < kLipSyncBlock; ++i) {
    samples[static_cast<size_t>(i)] = static_cast<int16_t>(
        std::lround(16000 * std::sin(2 * 3.14159265358979 * 1000 * i / kLipSyncRate)));
  }
  return samples;
}

// A voice engine on a driven device at real-time pace with one channel.
struct LipSyncVoice {
  LipSyncVoice()
      : device(kLipSyncRate),
        engine(tessaromedia::VoiceEngine::Create()),
        base(tessaromedia::VoEBase::GetInterface(engine)) {}
  ~LipSyncVoice() {
    device.StopPacing();
    base->Terminate();
    base->Release();
    tessaromedia::VoiceEngine::Delete(engine);
  }
  bool SetUp(uint16_t rtpPort, uint16_t rtcpPort, uint16_t destinationRtp,
             uint16_t destinationRtcp) {
    if (base->Init(&device) != 0) return false;
    channel = base->CreateChannel();
    return channel >= 0 && base->SetLocalReceiver(channel, rtpPort, rtcpPort, "127.0.0.1") == 0 &&
           base->SetSendDestination(channel, destinationRtp, "127.0.0.1", -1, destinationRtcp) ==
               0 &&
           base->StartReceive(channel) == 0 && base->StartPlayout(channel) == 0;
  }
  testbed::DrivenAudioDevice device;
  tessaromedia::VoiceEngine* engine;
  tessaromedia::VoEBase* base;
  int channel = -1;
};

// When each click was captured at A and played at B: the first block of each loud run.
std::vector<LipSyncClock::time_point> ClickTimes(
    const std::vector<int16_t>& samples,
    const std::vector<testbed::DrivenAudioDevice::Block>& blocks) {
  std::vector<LipSyncClock::time_point> times;
  size_t quiet = kLipSyncPeriodBlocks;
  for (size_t b = 0; b < blocks.size() && (b + 1) * kLipSyncBlock <= samples.size(); ++b) {
    int peak = 0;
    for (size_t i = b * kLipSyncBlock; i < (b + 1) * kLipSyncBlock; ++i) {
      peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
    }
    if (peak > 4000) {
      if (quiet >= kLipSyncPeriodBlocks / 2) times.push_back(blocks[b].tickedAt);
      quiet = 0;
    } else {
      ++quiet;
    }
  }
  return times;
}

double LipSyncMs(LipSyncClock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

// How long after it was due the relay let a datagram leave at worst: how far the machine held
// the relay's thread, and with it the path's packets, back.
std::chrono::microseconds LongestLateLeave(const testbed::UdpImpairer& relay) {
  std::chrono::microseconds longest{0};
  for (const testbed::UdpImpairer::Record& record : relay.Records()) {
    if (record.sent == 0) continue;
    longest = std::max(
        longest, std::chrono::duration_cast<std::chrono::microseconds>(record.left - record.due));
  }
  return longest;
}

struct LipSyncCase {
  const char* name;
  std::chrono::milliseconds videoDelay;
  std::chrono::milliseconds audioDelay;
  bool joined;  // B's video engine knows its voice engine
};

class VideoEngineLipSync : public ::testing::TestWithParam<LipSyncCase> {};

TEST_P(VideoEngineLipSync, FlashAndClickMeetAtTheReceiver) {
  if (!kRealTimeFiguresMeasured) {
    GTEST_SKIP() << "real-time figures are not measured under a sanitizer";
  }
  const LipSyncCase& sync = GetParam();
  LipSyncVoice voiceA;
  LipSyncVoice voiceB;
  const std::vector<uint16_t> portsA = tessaromedia::test::FreePorts(2, /*consecutive=*/true);
  const std::vector<uint16_t> portsB = tessaromedia::test::FreePorts(2, /*consecutive=*/true);
  ASSERT_EQ(portsA.size(), 2u);
  ASSERT_EQ(portsB.size(), 2u);
  testbed::Impairment delayed;
  delayed.delay = sync.audioDelay;
  testbed::UdpImpairer audioRtp({"127.0.0.1", portsA[0]}, {"127.0.0.1", portsB[0]}, delayed,
                                testbed::Impairment{}, 3);
  testbed::UdpImpairer audioRtcp({"127.0.0.1", portsA[1]}, {"127.0.0.1", portsB[1]}, delayed,
                                 testbed::Impairment{}, 4);
  ASSERT_TRUE(audioRtp.ok() && audioRtcp.ok());
  ASSERT_TRUE(voiceA.SetUp(portsA[0], portsA[1], audioRtp.portA(), audioRtcp.portA()));
  ASSERT_TRUE(voiceB.SetUp(portsB[0], portsB[1], audioRtp.portB(), audioRtcp.portB()));
  voiceA.device.SetSource(LipSyncClickLoop(), /*loop=*/true);

  // The flashes fall on the clicks' capture instants: every 2 s from A's first captured block.
  LipSyncClock::time_point firstBlock{};
  LipSyncClock::time_point nextFlash = LipSyncClock::time_point::max();
  LinkConfig config;
  config.aToB.delay = sync.videoDelay;
  config.rtcpAToB.delay = sync.videoDelay;  // reports travel with their stream
  config.flash = [&](LipSyncClock::time_point captured) {
    if (captured + std::chrono::milliseconds(17) < nextFlash) return false;
    nextFlash += kLipSyncPeriod;
    return true;
  };
  VideoEngineLink link(config);
  ASSERT_TRUE(link.ok()) << link.setUpError();
  if (sync.joined) {
    ASSERT_EQ(link.b().base().SetVoiceEngine(voiceB.engine), 0);
    ASSERT_EQ(link.b().base().ConnectAudioChannel(link.channelB(), voiceB.channel), 0);
  } else {
    // As the call layer runs it: no voice engine, so the channels cannot be joined.
    ASSERT_EQ(link.b().base().SetVoiceEngine(nullptr), 0);
    EXPECT_EQ(link.b().base().ConnectAudioChannel(link.channelB(), voiceB.channel), -1);
  }
  ASSERT_EQ(voiceA.base->StartSend(voiceA.channel), 0);
  voiceB.device.StartPacing();
  voiceA.device.StartPacing();
  ASSERT_TRUE(WaitUntil([&] { return !voiceA.device.CapturedBlocks().empty(); }));
  firstBlock = voiceA.device.CapturedBlocks().front().tickedAt;
  nextFlash = firstBlock + kLipSyncPeriod;
  const auto started = link.Start();

  // The sync module's delays, sampled while the call runs: the audio delay it asks for and the
  // video delay it sets change by at most 80 ms a pass.
  int largestStep = 0;
  int largestDelay = 0;
  tessaromedia::ViESyncModule::ViESyncDelay last{};
  while (LipSyncClock::now() < started + kLipSyncRun) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    link.b().WithChannel(link.channelB(), [&](tessaromedia::ViEChannel& channel,
                                              tessaromedia::ViEEncoder&) {
      const auto now = channel.SyncDelayForTest();
      largestStep =
          std::max({largestStep, std::abs(now.extra_audio_delay_ms - last.extra_audio_delay_ms),
                    std::abs(now.last_video_delay_ms - last.last_video_delay_ms)});
      largestDelay = std::max({largestDelay, now.extra_audio_delay_ms, now.last_video_delay_ms});
      last = now;
    });
  }
  link.sourceA().Stop();
  voiceA.device.StopPacing();
  voiceB.device.StopPacing();

  const std::vector<LipSyncClock::time_point> flashes = link.sourceA().FlashTimes();
  std::vector<LipSyncClock::time_point> shown;
  for (const DeliveredFrame& frame : link.consumerB().Frames()) {
    // The first picture of each run of white ones, when a renderer shows it: at its render
    // time, where the video's delay is applied, or on arrival when it comes late.
    const LipSyncClock::time_point at = std::max(frame.delivered, frame.due);
    if (frame.white && (shown.empty() || at - shown.back() > std::chrono::seconds(1))) {
      shown.push_back(at);
    }
  }
  std::vector<LipSyncClock::time_point> clickCaptured;
  for (const auto& block : voiceA.device.CapturedBlocks()) {
    if (block.index % kLipSyncPeriodBlocks == 0) clickCaptured.push_back(block.tickedAt);
  }
  const std::vector<LipSyncClock::time_point> clickPlayed =
      ClickTimes(voiceB.device.Played(), voiceB.device.PlayedBlocks());

  // Per flash: how much later than its click's the flash's path is.
  std::vector<std::pair<double, double>> offsets;  // (ms since the start, offset ms)
  for (size_t n = 0; n < flashes.size(); ++n) {
    const auto seen = std::find_if(shown.begin(), shown.end(), [&](auto time) {
      return time > flashes[n] && time < flashes[n] + kLipSyncPeriod;
    });
    if (seen == shown.end()) continue;
    const auto click =
        std::min_element(clickCaptured.begin(), clickCaptured.end(), [&](auto x, auto y) {
          return std::abs(LipSyncMs(x - flashes[n])) < std::abs(LipSyncMs(y - flashes[n]));
        });
    if (click == clickCaptured.end()) break;
    const auto played = std::find_if(clickPlayed.begin(), clickPlayed.end(), [&](auto time) {
      return time > *click && time < *click + kLipSyncPeriod;
    });
    if (played == clickPlayed.end()) continue;
    const double videoMs = LipSyncMs(*seen - flashes[n]);
    const double audioMs = LipSyncMs(*played - *click);
    offsets.emplace_back(LipSyncMs(flashes[n] - started), videoMs - audioMs);
    printf("%s: flash at %.0f ms shown after %.0f ms, click played after %.0f ms: %.0f ms\n",
           sync.name, offsets.back().first, videoMs, audioMs, videoMs - audioMs);
  }
  printf("%s: largest delay step %d ms, largest delay %d ms\n", sync.name, largestStep,
         largestDelay);
  ASSERT_GE(offsets.size(), 8u);
  const double settle = LipSyncMs(kLipSyncSettle);
  // A machine that holds the audio back moves the paths' delays by as much: the offsets are
  // measured when both devices kept their pace, and the relays that carry both streams too (their
  // threads, unlike the devices', run at ordinary priority).
  const char* const figures = sync.joined ? "the offsets after settling and the sync module's steps"
                                          : "the offsets' steadiness";
  const bool keptPace =
      platform::test::AudioKeptPace(
          std::max(voiceA.device.LongestLateTick(), voiceB.device.LongestLateTick()), figures) &&
      platform::test::RelaysKeptPace(
          std::max({LongestLateLeave(audioRtp), LongestLateLeave(audioRtcp),
                    LongestLateLeave(link.rtp()), LongestLateLeave(link.rtcp())}),
          figures);
  if (sync.joined) {
    if (keptPace) {
      for (const auto& [at, offset] : offsets) {
        if (at >= settle) {
          EXPECT_LE(std::abs(offset), 80.0) << "flash at " << at << " ms";
        }
      }
      EXPECT_LE(largestStep, 80);
    }
    EXPECT_LE(largestDelay, 1500);
  } else if (keptPace) {
    // Nothing evens the paths out: the offset stays where it started.
    for (const auto& [at, offset] : offsets) {
      EXPECT_NEAR(offset, offsets.front().second, 80.0) << "flash at " << at << " ms";
    }
  }
  if (sync.joined) link.b().base().SetVoiceEngine(nullptr);
  link.Stop();
}

std::string LipSyncCaseName(const ::testing::TestParamInfo<LipSyncCase>& info) {
  return ParamName(info.param.name);
}

INSTANTIATE_TEST_SUITE_P(Unjoined, VideoEngineLipSync,
                         ::testing::Values(LipSyncCase{"without a voice engine",
                                                       std::chrono::milliseconds(300),
                                                       std::chrono::milliseconds(0), false}),
                         LipSyncCaseName);

INSTANTIATE_TEST_SUITE_P(
    Joined, VideoEngineLipSync,
    ::testing::Values(LipSyncCase{"video 300 ms behind", std::chrono::milliseconds(300),
                                  std::chrono::milliseconds(0), true},
                      LipSyncCase{"audio 300 ms behind", std::chrono::milliseconds(0),
                                  std::chrono::milliseconds(300), true}),
    LipSyncCaseName);

}  // namespace
}  // namespace vietest
