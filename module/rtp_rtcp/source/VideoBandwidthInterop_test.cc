// Both bandwidth loops over real UDP, on manual clocks: B's over-use estimate goes to A as REMB,
// A's bitrate controller turns REMB and loss into the rate of a source that makes VP8-shaped
// frames, and the link between them changes its capacity.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "module/rtp_rtcp/source/BitrateController.h"
#include "module/rtp_rtcp/source/RemoteBitrateEstimatorImpl.h"
#include "module/rtp_rtcp/test/UdpModuleSide.h"
#include "module/rtp_rtcp/test/VideoTestSupport.h"
#include "module/udp_transport/test/UdpTransportTestSupport.h"
#include "platform/foundation/ManualClock.h"
#include "system_wrappers/test/SettableClock.h"
#include "testing/media/UdpImpairer.h"

namespace tessaromedia {
namespace {

using Direction = testbed::UdpImpairer::Direction;
using VideoBandwidthInteropFate = testbed::UdpImpairer::Fate;
using Record = testbed::UdpImpairer::Record;

constexpr int64_t kStepMs = 5;
constexpr int64_t kFrameMs = 40;  // 25 frames a second, on the 5 ms steps

// Plays the video engine's REMB object: each estimate becomes B's REMB data.
class RembObject : public RemoteBitrateObserver {
 public:
  void UpdateBitrateEstimate(uint32_t ssrc, uint32_t bitrate) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (module_ != nullptr) module_->SetREMBData(bitrate, 1, &ssrc);
    latest_ = bitrate;
  }
  void Attach(RtpRtcp* module) {
    std::lock_guard<std::mutex> hold(lock_);
    module_ = module;
  }
  uint32_t Latest() {
    std::lock_guard<std::mutex> hold(lock_);
    return latest_;
  }

 private:
  std::mutex lock_;
  RtpRtcp* module_ = nullptr;  // Guarded by lock_.
  uint32_t latest_ = 0;        // Guarded by lock_.
};

// Makes one VP8-shaped frame every 33 ms at the rate the controller last gave it.
class RateDrivenSource : public BitrateObserver {
 public:
  void OnNetworkChanged(uint32_t bitrate, uint8_t, uint32_t) override {
    std::lock_guard<std::mutex> hold(lock_);
    bitrate_ = bitrate;
  }
  uint32_t Bitrate() {
    std::lock_guard<std::mutex> hold(lock_);
    return bitrate_;
  }
  std::vector<uint8_t> NextFrame() {
    const size_t bytes = std::max<size_t>(100, Bitrate() / 8 * kFrameMs / 1000);
    return test::Vp8Frame(bytes, false, ++frames_);
  }

 private:
  std::mutex lock_;
  uint32_t bitrate_ = 0;  // Guarded by lock_.
  uint32_t frames_ = 0;
};

testbed::Impairment Link(uint64_t bitsPerSecond) {
  testbed::Impairment link;
  link.rateBitsPerSecond = bitsPerSecond;
  link.delay = std::chrono::milliseconds(20);
  link.queueLimitBytes = 60000;
  return link;
}

testbed::Impairment Back() {
  testbed::Impairment back;
  back.delay = std::chrono::milliseconds(20);
  return back;
}

struct BandwidthCall {
  BandwidthCall()
      : controllerClock(1000000),
        clock(1000000),
        estimator(&remb),
        controller(BitrateController::CreateBitrateController(&controllerClock, true)),
        rtcpObserver(controller->CreateRtcpBandwidthObserver()),
        a(1, /*audio=*/false, clock, 11,
          [](RtpRtcp::Configuration& c, void* self) {
            c.bandwidthCallback = static_cast<BandwidthCall*>(self)->rtcpObserver.get();
          },
          this),
        b(2, /*audio=*/false, clock, 22,
          [](RtpRtcp::Configuration& c, void* self) {
            c.remoteBitrateEstimator = &static_cast<BandwidthCall*>(self)->estimator;
          },
          this) {
    test::RegisterVideoPayloads(*a.module);
    test::RegisterVideoPayloads(*b.module);
    remb.Attach(b.module.get());
    b.module->SetREMBStatus(true);
    controller->SetBitrateObserver(&source, 1000000, 50000, 3000000);
    ports = test::FreePorts(4, /*consecutive=*/true);
    if (ports.size() != 4 || !a.Listen(ports[0]) || !b.Listen(ports[2])) return;
    relay = std::make_unique<testbed::UdpImpairer>(
        testbed::UdpImpairer::Endpoint{"127.0.0.1", ports[0]},
        testbed::UdpImpairer::Endpoint{"127.0.0.1", ports[2]}, Link(2000000), Back(), 99,
        relayClock);
    // RTP and RTCP of both sides cross the relay (RTCP arriving on the RTP sockets is read as
    // RTCP).
    ok = relay->ok() &&
         a.udp->InitializeSendSockets("127.0.0.1", relay->portA(), relay->portA()) == 0 &&
         b.udp->InitializeSendSockets("127.0.0.1", relay->portB(), relay->portB()) == 0;
    a.module->SetSendingStatus(true);
    b.module->SetSendingStatus(true);
  }
  ~BandwidthCall() {
    relay.reset();
    remb.Attach(nullptr);
  }

  // Waits until the relay took all both sides sent and each side has every datagram due for it.
  // Records before `cursor_` are settled: lost, dropped, or forwarded and sent.
  bool Settle() {
    const size_t fromA = a.tap->Size();
    const size_t fromB = b.tap->Size();
    size_t dueTo[2] = {0, 0};  // datagrams that left the relay towards B (0) and A (1)
    const platform::Clock::TimePoint now = relayClock.now();
    const bool relayed = relay->WaitFor([&](const std::vector<Record>& all) {
      while (cursor_ < all.size()) {
        const Record& record = all[cursor_];
        const int side = record.direction == Direction::kAToB ? 0 : 1;
        if (record.fate == VideoBandwidthInteropFate::kForwarded) {
          if (record.due > now) break;
          if (record.sent == 0) return false;
          ++settledDue_[side];
        }
        ++settledSeen_[side];
        ++cursor_;
      }
      size_t seen[2] = {settledSeen_[0], settledSeen_[1]};
      dueTo[0] = settledDue_[0];
      dueTo[1] = settledDue_[1];
      for (size_t i = cursor_; i < all.size(); ++i) {
        const Record& record = all[i];
        const int side = record.direction == Direction::kAToB ? 0 : 1;
        ++seen[side];
        if (record.fate != VideoBandwidthInteropFate::kForwarded || record.due > now) continue;
        if (record.sent == 0) return false;
        ++dueTo[side];
      }
      return seen[0] >= fromA && seen[1] >= fromB;
    });
    return relayed && b.input.WaitFor(dueTo[0], 0) && a.input.WaitFor(dueTo[1], 0);
  }

  void Step() {
    clock.AdvanceMs(kStepMs);
    controllerClock.nowMs += kStepMs;
    relayClock.advance(std::chrono::milliseconds(kStepMs));
    a.module->Process();
    b.module->Process();
    controller->Process();
  }

  RembObject remb;
  RateDrivenSource source;
  test::SettableClock controllerClock;
  test::ManualRtpClock clock;
  platform::ManualClock relayClock;
  RemoteBitrateEstimatorImpl estimator;
  std::unique_ptr<BitrateController> controller;
  std::unique_ptr<RtcpBandwidthObserver> rtcpObserver;
  test::UdpSide a;
  test::UdpSide b;
  std::vector<uint16_t> ports;
  std::unique_ptr<testbed::UdpImpairer> relay;
  bool ok = false;

 private:
  size_t cursor_ = 0;
  size_t settledSeen_[2] = {0, 0};
  size_t settledDue_[2] = {0, 0};
};

struct Second {
  uint32_t estimate;     // B's REMB estimate at its end
  uint64_t sentBits;     // A's RTP bits in it
  double queueDelayMs;   // the longest queueing delay at the relay
  size_t drops;          // datagrams the queue dropped
  bool overuse;          // B's detector saw over-use at some step
};

TEST(VideoBandwidthInterop, EstimateFollowsTheLinkDownAndBackUp) {
  BandwidthCall call;
  ASSERT_TRUE(call.ok);
  constexpr int kSeconds = 120;
  std::vector<Second> seconds(kSeconds, Second{0, 0, 0, 0, false});
  // Each estimate change with the time it was seen and whether over-use was seen since the
  // previous one.
  struct Change {
    int64_t ms;
    uint32_t estimate;
    bool overuseSince;
  };
  std::vector<Change> changes;
  int64_t firstOveruseAfterDrop = -1;
  bool overuseSinceChange = false;
  uint32_t timestamp = 0;
  size_t recordsSeen = 0;
  for (int64_t ms = 0; ms < kSeconds * 1000; ms += kStepMs) {
    if (ms == 30000) call.relay->SetImpairment(Direction::kAToB, Link(500000));
    if (ms == 60000) call.relay->SetImpairment(Direction::kAToB, Link(2000000));
    if (ms % kFrameMs == 0) {
      const std::vector<uint8_t> frame = call.source.NextFrame();
      RTPVideoHeader header{};
      header.codec = kRTPVideoVP8;
      header.codecHeader.VP8.InitRTPVideoHeaderVP8();
      timestamp += 90 * kFrameMs;
      ASSERT_EQ(call.a.module->SendOutgoingData(kVideoFrameDelta, test::kVp8PayloadType,
                                                timestamp, frame.data(),
                                                static_cast<uint32_t>(frame.size()), nullptr,
                                                &header),
                0);
    }
    call.Step();
    ASSERT_TRUE(call.Settle()) << "at " << ms << " ms";
    Second& second = seconds[static_cast<size_t>(ms / 1000)];
    const bool overuse =
        call.estimator.HypothesisForTest(call.a.module->SSRC()) == kBwOverusing;
    second.overuse = second.overuse || overuse;
    overuseSinceChange = overuseSinceChange || overuse;
    if (overuse && ms >= 30000 && firstOveruseAfterDrop < 0) firstOveruseAfterDrop = ms;
    const uint32_t estimate = call.remb.Latest();
    if (changes.empty() || changes.back().estimate != estimate) {
      changes.push_back({ms, estimate, overuseSinceChange});
      overuseSinceChange = overuse;
    }
    second.estimate = estimate;
    const std::vector<Record> records = call.relay->RecordsFrom(recordsSeen);
    recordsSeen += records.size();
    for (const Record& record : records) {
      if (record.direction != Direction::kAToB) continue;
      Second& at = seconds[static_cast<size_t>(ms / 1000)];
      at.sentBits += record.bytes * 8;
      if (record.fate == VideoBandwidthInteropFate::kQueueDropped) ++at.drops;
      if (record.fate == VideoBandwidthInteropFate::kForwarded) {
        at.queueDelayMs = std::max(
            at.queueDelayMs,
            std::chrono::duration<double, std::milli>(record.due - record.arrived).count() - 20);
      }
    }
  }
  for (int s = 0; s < kSeconds; ++s) {
    const Second& second = seconds[static_cast<size_t>(s)];
    std::printf("%3d s: estimate %7u, sent %7llu bit/s, queue %6.1f ms, drops %zu%s\n", s,
                second.estimate, static_cast<unsigned long long>(second.sentBits),
                second.queueDelayMs, second.drops, second.overuse ? ", over-use" : "");
  }
  // The drop at 30 s: over-use within a second, REMB at most 500 kbit/s within 4 s, A sending
  // at most 550 kbit/s within 5 s.
  ASSERT_GE(firstOveruseAfterDrop, 30000);
  EXPECT_LE(firstOveruseAfterDrop, 31000);
  int64_t rembLowAt = -1;
  for (const Change& change : changes) {
    if (change.ms >= 30000 && change.estimate <= 500000) {
      rembLowAt = change.ms;
      break;
    }
  }
  ASSERT_GE(rembLowAt, 0);
  EXPECT_LE(rembLowAt, 34000);
  for (int s = 35; s < 60; ++s) {
    EXPECT_LE(seconds[static_cast<size_t>(s)].sentBits, 550000u) << "second " << s;
  }
  // After the return at 60 s: no decrease without over-use, past 1.6 Mbit/s within 60 s.
  uint32_t highest = 0;
  for (size_t i = 1; i < changes.size(); ++i) {
    if (changes[i].ms < 61000) continue;
    if (changes[i].estimate < changes[i - 1].estimate) {
      EXPECT_TRUE(changes[i].overuseSince) << "a decrease at " << changes[i].ms << " ms";
    }
    highest = std::max(highest, changes[i].estimate);
  }
  EXPECT_GE(highest, 1600000u);
}

}  // namespace
}  // namespace tessaromedia
