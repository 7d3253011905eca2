// A call's video channel set against loss by the call layer itself (StartVideoLossHandling, as a
// call's start runs it), or a conference member's channel as the call layer starts one, in the
// process's video engine as the call layer finds it. Its peer is a second channel of that engine
// sending 352 x 288 at 15 pictures a second at the call's own rates, and receiving the call's
// pictures back; a relay between them loses a share of the peer's packets for 6 s once the call
// shows a first picture. The peer answers key-frame requests; it resends what is asked for only
// where its offer named NACK.

#include "servicecore/source/call/CallVideoLoss.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "module/video_coding/main/source/VCMJitterBuffer.h"
#include "platform/foundation/testing/LatenessProbe.h"
#include "platform/foundation/testing/RealTimeChecks.h"
#include "platform/foundation/testing/TemporaryFolder.h"
#include "platform/foundation/testing/UnmeasuredFigures.h"
#include "servicecore/source/call/ECCallStateMachine.h"
#include "servicecore/source/call/ECMediaLayer.h"
#include "servicecore/source/media/EngineMediaInterface.h"
#include "testing/media/CommandOutput.h"
#include "video_engine/source/ViEChannel.h"
#include "video_engine/test/VideoEngineLink.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
using Direction = testbed::UdpImpairer::Direction;

constexpr int kConferenceServerPort = 9000;  // a member channel's conference data names one

struct CallVideoLossCase {
  const char* name;
  // The called side, whose answer adds NACK whatever the offer said; otherwise the caller, whose
  // answer named none. A conference member's channel asks as the NACK switch says.
  bool nack;
  double lossRate;
  bool peerResends;
  // A conference member's channel, set up as the call layer sets one up (its conference flag, its
  // receive start), the peer standing for the conference server and the member behind it.
  bool member = false;
};

// The first value of `times` at or after `from`, or `none`.
SteadyClock::time_point CallVideoLossFirstFrom(const std::vector<SteadyClock::time_point>& times,
                                               SteadyClock::time_point from,
                                               SteadyClock::time_point none) {
  SteadyClock::time_point first = none;
  for (const SteadyClock::time_point time : times) {
    if (time >= from) first = std::min(first, time);
  }
  return first;
}

double CallVideoLossMs(SteadyClock::duration span) {
  return std::chrono::duration<double, std::milli>(span).count();
}

class CallVideoLoss : public ::testing::TestWithParam<CallVideoLossCase> {
 protected:
  void TearDown() override { media_.ECMedia_uninit_video(); }

  EngineMediaInterface media_;
};

// Every picture the call shows is one of the peer's stream decoded apart: a frame that cannot be
// made whole is not shown, nor any after it until a key frame, and every key frame that arrives
// whole is shown, held behind a frame that misses a packet at most while its resend is awaited.
// The first key frame is asked for within 0.5 s of the first packet lost. With NACK a lost number
// is asked for no more often than an answer can still come within a due frame's wait; a peer that
// resends has every loss repaired, no key frame asked for and no picture standing still for
// 1.5 s. Without resends a freeze lasts until a key frame arrives whole, as often as the loss lets
// one through (the peer makes one at most every 300 ms; printed with the share that did).
TEST_P(CallVideoLoss, NoDamagedPictureIsShownAndTheFreezesAreShort) {
  const CallVideoLossCase& call = GetParam();
  ASSERT_EQ(media_.ECMedia_init_video(), 0);
  ECMediaLayer layer(media_);
  vietest::LinkConfig config;
  config.engine = ECMediaVideoEngineForTest();
  config.width = 352;
  config.height = 288;
  config.fps = 15;
  config.startKbit = ECCallStateMachine::SetVideoCodeStartBitrate(352, 288, 15);
  config.maxKbit = config.startKbit * 3 / 2;
  config.bothWays = true;
  config.protection = vietest::LinkProtection::kNack;
  config.peerResends = call.peerResends;
  config.protectB = [&](int channel) {
    if (!call.member) {
      StartVideoLossHandling(layer, channel, call.nack);
      return 0;
    }
    const int flagged = layer.ECML_setVideoConferenceFlag(channel, "1001", "1002", "8800", "",
                                                          kConferenceServerPort, "127.0.0.1");
    StartMemberVideoReceive(layer, channel, call.nack);
    return flagged;
  };
  config.aToB.delay = std::chrono::milliseconds(5);
  config.recordEncoded = true;
  vietest::VideoEngineLink link(config);
  ASSERT_TRUE(link.ok()) << link.setUpError();
  link.b().WithChannel(link.channelB(), [](tessaromedia::ViEChannel& channel, auto&) {
    channel.EnableKeyFrameRequestCallback(true);
  });
  platform::test::TemporaryFolder folder;
  const bool nacksRead = testbed::ProgramPresent("tshark");
  ASSERT_TRUE(!nacksRead || link.rtcp().StartPcap(folder.file("rtcp.pcap")));
  link.Start();
  ASSERT_TRUE(
      vietest::WaitUntil([&] { return link.consumerB().Count() > 0; }, std::chrono::seconds(10)));
  testbed::Impairment lossy = config.aToB;
  lossy.lossRate = call.lossRate;
  platform::test::LatenessProbe probe;  // how far the machine held the process's threads back
  const SteadyClock::time_point lossFrom = SteadyClock::now();
  const auto lossFromWall = std::chrono::system_clock::now();
  link.rtp().SetImpairment(Direction::kAToB, lossy);
  std::this_thread::sleep_for(std::chrono::seconds(6));  // the call runs in real time
  link.rtp().SetImpairment(Direction::kAToB, config.aToB);
  const SteadyClock::time_point lossTo = SteadyClock::now();
  const auto lossToWall = std::chrono::system_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  probe.stop();
  link.Stop();

  const std::vector<vietest::DeliveredFrame> frames = link.consumerB().Frames();
  ASSERT_FALSE(frames.empty());
  const size_t unlike = vietest::PicturesUnlike(frames, link.DecodedDigestsA());
  const SteadyClock::time_point until = lossTo + std::chrono::seconds(1);
  const double frozenMs = vietest::LongestFrozenMs(frames, lossFrom, until);
  // The peer's packets lost, and the call's key-frame requests from the loss on.
  std::set<uint16_t> lost;
  SteadyClock::time_point firstLoss = lossTo;
  // The peer's media packets: its side also sends key-frame requests (8-byte full intra requests)
  // on its RTP port, which carry no timestamp (RFC 5761: types 64-95 are RTCP's).
  const auto peerMedia = [](const testbed::UdpImpairer::Record& record) {
    return record.direction == Direction::kAToB &&
           record.head.size() == testbed::UdpImpairer::kHeadBytes && (record.head[0] >> 6) == 2 &&
           ((record.head[1] & 0x7F) < 64 || (record.head[1] & 0x7F) > 95);
  };
  for (const testbed::UdpImpairer::Record& record : link.rtp().Records()) {
    if (!peerMedia(record) || record.fate != testbed::UdpImpairer::Fate::kLost) continue;
    firstLoss = std::min(firstLoss, record.arrived);
    lost.insert(static_cast<uint16_t>(record.head[2] << 8 | record.head[3]));
  }
  // The peer's key frames from the loss on, by RTP timestamp (its stream's offset read from its
  // first packet): whether each arrived whole, and whether it was shown.
  const std::vector<testbed::RecordedPayload> payloads = link.EncodedA();
  std::map<uint32_t, bool> keyFramesWhole;
  const std::vector<testbed::UdpImpairer::Record> records = link.rtp().Records();
  const auto firstPacket = std::find_if(records.begin(), records.end(), peerMedia);
  ASSERT_NE(firstPacket, records.end());
  ASSERT_FALSE(payloads.empty());
  auto timestampOf = [](const std::vector<uint8_t>& head) {
    return static_cast<uint32_t>(head[4] << 24 | head[5] << 16 | head[6] << 8 | head[7]);
  };
  const uint32_t offset = timestampOf(firstPacket->head) - payloads.front().timeStamp;
  for (const testbed::RecordedPayload& payload : payloads) {
    if (payload.frameType == tessaromedia::kKeyFrame) {
      keyFramesWhole[payload.timeStamp + offset] = true;
    }
  }
  for (const testbed::UdpImpairer::Record& record : records) {
    if (!peerMedia(record)) continue;
    const auto key = keyFramesWhole.find(timestampOf(record.head));
    if (key == keyFramesWhole.end()) continue;
    if (record.arrived < lossFrom) {
      keyFramesWhole.erase(key);
    } else if (record.fate != testbed::UdpImpairer::Fate::kForwarded) {
      key->second = false;
    }
  }
  // When each key frame's last packet reached the call, and when it was shown.
  std::map<uint32_t, SteadyClock::time_point> keyFrameArrived;
  for (const testbed::UdpImpairer::Record& record : records) {
    if (!peerMedia(record)) continue;
    const uint32_t timestamp = timestampOf(record.head);
    if (keyFramesWhole.count(timestamp) == 0) continue;
    keyFrameArrived[timestamp] = std::max(keyFrameArrived[timestamp], record.arrived);
  }
  std::map<uint32_t, SteadyClock::time_point> shownAt;
  for (const vietest::DeliveredFrame& frame : frames) {
    shownAt.emplace(frame.timestamp, frame.delivered);
  }
  size_t wholeKeyFrames = 0;
  size_t wholeKeyFramesNotShown = 0;
  double longestKeyFrameWaitMs = 0;
  for (const auto& [timestamp, whole] : keyFramesWhole) {
    if (!whole) continue;
    ++wholeKeyFrames;
    const auto shown = shownAt.find(timestamp);
    if (shown == shownAt.end()) {
      ++wholeKeyFramesNotShown;
      continue;
    }
    longestKeyFrameWaitMs = std::max(longestKeyFrameWaitMs,
                                     CallVideoLossMs(shown->second - keyFrameArrived[timestamp]));
  }
  const std::vector<SteadyClock::time_point> requests =
      link.decoderObserverB().KeyFrameRequestTimes();
  const SteadyClock::time_point firstRequest = CallVideoLossFirstFrom(requests, lossFrom, until);
  const size_t requestsBeforeTheLoss = static_cast<size_t>(
      std::count_if(requests.begin(), requests.end(), [&](SteadyClock::time_point made) {
        return made >= frames.front().delivered && made < firstLoss;
      }));
  const size_t requestsFromTheLoss = static_cast<size_t>(std::count_if(
      requests.begin(), requests.end(),
      [&](SteadyClock::time_point made) { return made >= firstLoss && made <= until; }));
  // How often each lost number was asked for, and how soon again.
  std::map<uint16_t, std::vector<std::chrono::system_clock::time_point>> asked;
  size_t nackPackets = 0;
  if (nacksRead) {
    link.rtcp().StopPcap();
    const std::vector<uint16_t> rtcpPorts = {link.rtcp().portA(), link.rtcp().portB()};
    for (const vietest::LinkNack& nack :
         vietest::LinkTsharkNacks(folder.file("rtcp.pcap"), rtcpPorts)) {
      if (nack.sent >= lossFromWall && nack.sent <= lossToWall) ++nackPackets;
      for (const uint16_t number : nack.numbers) {
        if (lost.count(number) != 0) asked[number].push_back(nack.sent);
      }
    }
  }
  size_t asks = 0;
  size_t mostAsks = 0;
  double shortestRepeatMs = 1e9;
  for (const auto& [number, times] : asked) {
    asks += times.size();
    mostAsks = std::max(mostAsks, times.size());
    for (size_t i = 1; i < times.size(); ++i) {
      shortestRepeatMs = std::min(shortestRepeatMs, CallVideoLossMs(times[i] - times[i - 1]));
    }
  }
  const double lossSeconds = CallVideoLossMs(lossToWall - lossFromWall) / 1000;
  printf(
      "%s: %zu pictures, %zu unlike the peer's stream; first key-frame request %.0f ms after the "
      "first loss, %zu from it on (%zu before it); %zu of %zu key frames arrived whole (%zu not "
      "shown, at most %.0f ms after arriving); longest frozen picture %.0f ms; %zu packets lost, "
      "asked for %.1f times each (at "
      "most %zu, repeats at least %.0f ms apart), %zu NACK packets (%.1f a second)%s\n",
      call.name, frames.size(), unlike, CallVideoLossMs(firstRequest - firstLoss),
      requestsFromTheLoss, requestsBeforeTheLoss, wholeKeyFrames, keyFramesWhole.size(),
      wholeKeyFramesNotShown, longestKeyFrameWaitMs, frozenMs, lost.size(),
      lost.empty() ? 0.0 : static_cast<double>(asks) / static_cast<double>(lost.size()), mostAsks,
      shortestRepeatMs, nackPackets, static_cast<double>(nackPackets) / lossSeconds,
      nacksRead ? "" : " (NACKs not read: no tshark)");

  ASSERT_FALSE(lost.empty());
  EXPECT_EQ(unlike, 0u);
  EXPECT_EQ(requestsBeforeTheLoss, 0u);
  EXPECT_EQ(wholeKeyFramesNotShown, 0u);
  if (platform::test::kRealTimeFiguresMeasured) {
    // Held behind a frame missing a packet at most while that packet's resend is awaited.
    EXPECT_LE(longestKeyFrameWaitMs,
              static_cast<double>(tessaromedia::VCMJitterBuffer::RetransmissionWaitMs(0) + 100));
  }
  if (call.peerResends) {
    if (platform::test::kRealTimeFiguresMeasured) {
      EXPECT_EQ(requestsFromTheLoss, 0u) << "every loss repaired";
      EXPECT_LT(frozenMs, 1500.0);
    }
  } else {
    ASSERT_LT(firstRequest, until) << "no key frame asked for";
    // A request made late by no more than the machine held the threads back is not measured.
    const double firstRequestMs = CallVideoLossMs(firstRequest - firstLoss);
    if (platform::test::kRealTimeFiguresMeasured &&
        platform::test::PauseMeasured(static_cast<long long>(std::ceil(firstRequestMs)), 500,
                                      probe.longest(), "the first key-frame request's delay")) {
      EXPECT_LE(firstRequestMs, 500.0);
    }
  }
  if (call.nack && nacksRead) {
    EXPECT_GT(asks, 0u);
    EXPECT_LE(mostAsks, static_cast<size_t>(tessaromedia::VCMJitterBuffer::NackAsksAllowed(0)));
  } else if (!call.nack && nacksRead) {
    EXPECT_EQ(asks, 0u);
  }
  // The NACK checks need tshark's reading of the capture; every other check above has counted.
  if (!nacksRead) GTEST_SKIP() << "the NACK asks not counted: tshark is not installed";
}

INSTANTIATE_TEST_SUITE_P(
    CallerAndCalled, CallVideoLoss,
    ::testing::Values(
        CallVideoLossCase{"caller without NACK, 10 %", false, 0.10, false},
        CallVideoLossCase{"caller without NACK, 20 %", false, 0.20, false},
        CallVideoLossCase{"called with NACK, 10 %, peer never resends", true, 0.10, false},
        CallVideoLossCase{"called with NACK, 20 %, peer never resends", true, 0.20, false},
        CallVideoLossCase{"called with NACK, 10 %, peer resends", true, 0.10, true},
        CallVideoLossCase{"conference member, 10 %", true, 0.10, false, true},
        CallVideoLossCase{"conference member, 20 %", true, 0.20, false, true}),
    [](const ::testing::TestParamInfo<CallVideoLossCase>& info) {
      return vietest::ParamName(info.param.name);
    });

}  // namespace
