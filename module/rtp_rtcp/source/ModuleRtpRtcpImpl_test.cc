#include "module/rtp_rtcp/source/ModuleRtpRtcpImpl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "module/interface/RTPVideoHeader.h"
#include "module/interface/VideoCodec.h"
#include "module/rtp_rtcp/source/BitrateController.h"
#include "module/rtp_rtcp/source/RemoteBitrateEstimatorImpl.h"
#include "module/rtp_rtcp/test/ClockWrapTestSupport.h"
#include "module/rtp_rtcp/test/ModulePair.h"
#include "module/rtp_rtcp/test/VideoTestSupport.h"
#include "system_wrappers/test/SettableClock.h"
#include "testing/media/RtpPeer.h"

namespace tessaromedia {
namespace {

using test::ModulePair;
using test::Read16;
using test::Read32;
using testbed::BuildRtp;
using testbed::RtpFields;

TEST(ModuleRtpRtcpImpl, ProcessIsDueFiveMillisecondsAfterItsLastRun) {
  ModulePair pair;
  pair.a->Process();
  EXPECT_EQ(pair.a->TimeUntilNextProcess(), 5);
  pair.clock.AdvanceMs(7);
  EXPECT_EQ(pair.a->TimeUntilNextProcess(), -2);
}

TEST(ModuleRtpRtcpImpl, TellsRtpFromRtcpAndRefusesMalformedPackets) {
  ModulePair pair;
  pair.a->SetSSRC(0x11111111);
  const std::vector<uint8_t> rr = testbed::BuildRtcpReceiverReport(0x2222);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t result;
  };
  const Case cases[] = {
      {"7 bytes", {0x80, 0, 0, 1, 0, 0, 0}, -1},
      {"version 1", {0x40, 0x60, 0, 1, 0, 0, 0, 0}, -1},
      {"byte 1 = 200 is RTCP (SR, too short)", {0x80, 200, 0, 1, 0, 0, 0, 0}, 0},
      {"an RR", rr, 0},
      {"RTCP not starting with a header", {0x80, 201, 0xFF, 0xFF, 0, 0, 0, 0}, 0},
      {"byte 1 = 96: RTP of an unknown type", BuildRtp({false, 96, 1, 0, 0x3333, {}, {}, 0, {1}}),
       -1},
      {"byte 1 = 224: RTP with marker, type 96", BuildRtp({true, 96, 1, 0, 0x3333, {}, {}, 0, {1}}),
       -1},
      {"RTP cut inside its CSRCs", {0x83, 0x00, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pair.a->IncomingPacket(c.bytes.data(), static_cast<uint16_t>(c.bytes.size())),
              c.result);
  }
  EXPECT_EQ(pair.a->IncomingPacket(nullptr, 20), -1);
}

TEST(ModuleRtpRtcpImpl, TransferUnitAndOverheadSetTheLargestPacket) {
  ModulePair pair;
  EXPECT_EQ(pair.a->SetMaxTransferUnit(1501), -1);
  EXPECT_EQ(pair.a->SetMaxTransferUnit(1500), 0);
  EXPECT_EQ(pair.a->MaxPayloadLength(), 1472);
  EXPECT_EQ(pair.a->SetTransportOverhead(false, false, 0), 0);
  EXPECT_EQ(pair.a->MaxPayloadLength(), 1472);
  EXPECT_EQ(pair.a->SetTransportOverhead(true, true, 10), 0);
  EXPECT_EQ(pair.a->MaxPayloadLength(), 1472 - 42);
  EXPECT_EQ(pair.a->MaxDataPayloadLength(), 1472 - 42 - 12);
}

TEST(ModuleRtpRtcpImpl, KeepaliveTakesOnlyTypesMediaIsNeverSentWith) {
  ModulePair pair;
  pair.a->SetSendREDPayloadType(127);
  struct Case {
    const char* what;
    int8_t payloadType;
    uint16_t interval;
    int32_t result;
  };
  const Case cases[] = {
      {"interval 999 ms", 120, 999, -1}, {"interval 60001 ms", 120, 60001, -1},
      {"negative type", -1, 5000, -1},   {"registered for sending (PCMU)", 0, 5000, -1},
      {"comfort noise", 13, 5000, -1},   {"telephone-event", 106, 5000, -1},
      {"the RED type", 127, 5000, -1},   {"an unused type", 20, 5000, 0},
      {"interval 1000 ms", 20, 1000, 0}, {"interval 60000 ms", 20, 60000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pair.a->SetRTPKeepaliveStatus(true, c.payloadType, c.interval), c.result);
  }
  bool enabled = false;
  int8_t payloadType = 0;
  uint16_t interval = 0;
  pair.a->RTPKeepaliveStatus(&enabled, &payloadType, &interval);
  EXPECT_TRUE(enabled);
  EXPECT_EQ(payloadType, 20);
  EXPECT_EQ(interval, 60000);
}

TEST(ModuleRtpRtcpImpl, KeepaliveIsSentAfterTheIntervalWithoutMedia) {
  ModulePair pair;
  ASSERT_EQ(pair.a->SetRTPKeepaliveStatus(true, 20, 1000), 0);
  pair.Run(900);
  ASSERT_EQ(pair.SendFrameA(0), 0);
  pair.transportA.Clear();
  pair.Run(995);
  EXPECT_TRUE(pair.transportA.Rtp().empty()) << "media postpones the keep-alive";
  pair.Run(20);
  const std::vector<test::SentPacket> rtp = pair.transportA.Rtp();
  ASSERT_EQ(rtp.size(), 1u);
  EXPECT_EQ(rtp[0].bytes.size(), 12u);
  EXPECT_EQ(rtp[0].bytes[1], 20);
}

TEST(ModuleRtpRtcpImpl, SendNackWaitsForTheRoundTripBeforeRepeatingAList) {
  ModulePair pair;
  pair.a->SetNACKStatus(kNackRtcp);
  const uint16_t list[] = {10, 11, 12};
  EXPECT_EQ(pair.a->SendNACK(list, 0), -1) << "nothing to ask for";
  EXPECT_EQ(pair.a->SendNACK(list, 3), 0);
  EXPECT_EQ(pair.transportA.Rtcp().size(), 1u);
  pair.clock.AdvanceMs(100);
  EXPECT_EQ(pair.a->SendNACK(list, 3), 0);
  EXPECT_EQ(pair.transportA.Rtcp().size(), 1u) << "without a round trip the wait is 100 ms";
  pair.clock.AdvanceMs(1);
  EXPECT_EQ(pair.a->SendNACK(list, 3), 0);
  EXPECT_EQ(pair.transportA.Rtcp().size(), 2u);
  const uint16_t other[] = {10, 11, 13};
  EXPECT_EQ(pair.a->SendNACK(other, 3), 0);
  EXPECT_EQ(pair.transportA.Rtcp().size(), 3u) << "another list end goes at once";

  std::vector<uint16_t> tooMany(257);
  pair.a->SetKeyFrameRequestMethod(kKeyFrameReqPliRtcp);
  EXPECT_EQ(pair.a->SendNACK(tooMany.data(), 257), -1);
  const std::vector<test::SentPacket> rtcp = pair.transportA.Rtcp();
  ASSERT_EQ(rtcp.size(), 4u) << "a key frame is asked for instead";
  pair.b->SetNACKStatus(kNackOff);
  EXPECT_EQ(pair.b->SendNACK(list, 3), -1);
}

TEST(ModuleRtpRtcpImpl, NackWaitFollowsTheAverageRoundTrip) {
  ModulePair pair;
  pair.a->SetSendingStatus(true);
  pair.b->SetSendingStatus(true);
  pair.b->SetNACKStatus(kNackRtcp);
  // Frames both ways, then reports: each side learns a round trip.
  for (uint32_t i = 0; i < 10; ++i) {
    pair.SendFrameA(i * 160);
    pair.b->SendOutgoingData(kAudioFrameSpeech, 0, i * 160, std::vector<uint8_t>(160).data(), 160);
    pair.Pump();
  }
  // 100 ms each way: deliveries are held back while the clock runs.
  pair.a->SendRTCP(kRtcpFlagReport);
  pair.clock.AdvanceMs(100);
  pair.transportA.DeliverTo(*pair.b);
  pair.b->SendRTCP(kRtcpFlagReport);
  pair.clock.AdvanceMs(100);
  pair.transportB.DeliverTo(*pair.a);
  uint16_t rtt = 0;
  ASSERT_EQ(pair.a->RTT(pair.b->SSRC(), &rtt, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(rtt, 200);
  // A answers B's report at once; it reaches B 100 ms after B sent it.
  pair.a->SendRTCP(kRtcpFlagReport);
  pair.transportA.DeliverTo(*pair.b);
  ASSERT_EQ(pair.b->RTT(pair.a->SSRC(), &rtt, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(rtt, 100);

  pair.transportB.Clear();
  const uint16_t list[] = {3, 4};
  ASSERT_EQ(pair.b->SendNACK(list, 2), 0);
  pair.clock.AdvanceMs(155);  // 5 + 1.5 x 100
  ASSERT_EQ(pair.b->SendNACK(list, 2), 0);
  EXPECT_EQ(pair.transportB.Rtcp().size(), 1u);
  pair.clock.AdvanceMs(1);
  ASSERT_EQ(pair.b->SendNACK(list, 2), 0);
  EXPECT_EQ(pair.transportB.Rtcp().size(), 2u);
}

TEST(ModuleRtpRtcpImpl, DeadOrAliveReportsOncePerPeriod) {
  ModulePair pair;
  EXPECT_EQ(pair.b->SetPeriodicDeadOrAliveStatus(true, 0), -1);
  bool enabled = true;
  uint8_t seconds = 9;
  pair.b->PeriodicDeadOrAliveStatus(enabled, seconds);
  EXPECT_FALSE(enabled);
  EXPECT_EQ(seconds, 0);
  ASSERT_EQ(pair.b->SetPeriodicDeadOrAliveStatus(true, 2), 0);
  pair.Run(2000);
  EXPECT_TRUE(pair.callbacksB.Events("alive").empty());
  pair.SendFrameA(0);
  pair.Pump();
  pair.Run(5);
  EXPECT_EQ(pair.callbacksB.Events("alive"), std::vector<std::string>{"alive 2"});
  pair.Run(2000);
  EXPECT_EQ(pair.callbacksB.Events("alive"), (std::vector<std::string>{"alive 2", "alive 0"}));
}

TEST(ModuleRtpRtcpImpl, SendingStatusSendsOneByeWhenStopping) {
  ModulePair pair;
  EXPECT_EQ(pair.a->SetSendingStatus(true), 0);
  EXPECT_EQ(pair.a->SetSendingStatus(true), 0);
  EXPECT_TRUE(pair.transportA.Rtcp().empty());
  const uint32_t ssrc = pair.a->SSRC();
  EXPECT_EQ(pair.a->SetSendingStatus(false), 0);
  const std::vector<test::SentPacket> rtcp = pair.transportA.Rtcp();
  ASSERT_EQ(rtcp.size(), 1u);
  // RR (no SDES without a CNAME), BYE with the old SSRC.
  const std::vector<uint8_t>& bytes = rtcp[0].bytes;
  ASSERT_EQ(bytes.size(), 8u + 8u);
  EXPECT_EQ(bytes[9], 203);
  EXPECT_EQ(Read32(bytes, 12), ssrc);
  EXPECT_NE(pair.a->SSRC(), ssrc) << "the next stream is a new source";
  EXPECT_EQ(pair.a->SetSendingStatus(false), 0);
  EXPECT_EQ(pair.transportA.Rtcp().size(), 1u);
}

TEST(ModuleRtpRtcpImpl, CollisionWithTheOwnSsrcRenewsItOncePerSendingChange) {
  ModulePair pair;
  pair.a->SetSendingStatus(true);
  const uint32_t own = pair.a->SSRC();
  // The first stream after start is followed at once, and collides.
  const std::vector<uint8_t> packet = BuildRtp({false, 0, 1, 160, own, {}, {}, 0, {1, 2}});
  EXPECT_EQ(pair.a->IncomingPacket(packet.data(), static_cast<uint16_t>(packet.size())), 0);
  const uint32_t renewed = pair.a->SSRC();
  EXPECT_NE(renewed, own);
  std::vector<test::SentPacket> rtcp = pair.transportA.Rtcp();
  ASSERT_EQ(rtcp.size(), 1u);
  EXPECT_EQ(Read32(rtcp[0].bytes, 4), own) << "the BYE goes under the old SSRC";

  // A second collision, once packets of the new SSRC are followed (the first stream went silent),
  // is not handled.
  for (uint16_t seq : {5, 6, 7}) {
    pair.clock.AdvanceMs(60);
    const std::vector<uint8_t> next =
        BuildRtp({false, 0, seq, 160u * seq, renewed, {}, {}, 0, {1}});
    pair.a->IncomingPacket(next.data(), static_cast<uint16_t>(next.size()));
  }
  EXPECT_EQ(pair.a->RemoteSSRC(), renewed);
  EXPECT_EQ(pair.a->SSRC(), renewed);
  EXPECT_EQ(pair.transportA.Rtcp().size(), 1u);
}

TEST(ModuleRtpRtcpImpl, ReportDueGivesTheEstimatorTheLargestRoundTrip) {
  ModulePair pair;
  test::RecordingBitrateEstimator estimator;
  RtpRtcp::Configuration configuration;
  configuration.audio = true;
  configuration.clock = &pair.clock;
  configuration.remoteBitrateEstimator = &estimator;
  test::RecordingTransport transport;
  configuration.outgoingTransport = &transport;
  std::unique_ptr<RtpRtcp> module(RtpRtcp::CreateRtpRtcp(configuration));
  module->SetRTCPStatus(kRtcpCompound);
  module->SetSendingStatus(true);
  pair.clock.AdvanceMs(2501);
  module->Process();
  ASSERT_EQ(estimator.rtts, std::vector<uint32_t>{200}) << "no estimate yet";
  EXPECT_EQ(transport.Rtcp().size(), 1u);
}

TEST(ModuleRtpRtcpImpl, SimulcastDefaultModuleSpreadsOverItsChildren) {
  test::ManualRtpClock clock;
  auto make = [&clock](ModuleRtpRtcpImpl* parent, test::RecordingTransport* transport) {
    RtpRtcp::Configuration configuration;
    configuration.clock = &clock;
    configuration.defaultModule = parent;
    configuration.outgoingTransport = transport;
    return std::unique_ptr<ModuleRtpRtcpImpl>(
        static_cast<ModuleRtpRtcpImpl*>(RtpRtcp::CreateRtpRtcp(configuration)));
  };
  test::RecordingTransport transports[3];
  std::unique_ptr<ModuleRtpRtcpImpl> parent = make(nullptr, nullptr);
  std::unique_ptr<ModuleRtpRtcpImpl> children[3];
  VideoCodec codec{};
  codec.codecType = kVideoCodecVP8;
  std::strcpy(codec.plName, "VP8");
  codec.plType = 120;
  codec.maxBitrate = 2000;
  codec.numberOfSimulcastStreams = 3;
  codec.simulcastStream[0].maxBitrate = 100;
  codec.simulcastStream[1].maxBitrate = 300;
  codec.simulcastStream[2].maxBitrate = 1000;
  for (int i = 0; i < 3; ++i) {
    children[i] = make(parent.get(), &transports[i]);
    ASSERT_EQ(children[i]->RegisterSendPayload(codec), 0);
  }
  ASSERT_EQ(parent->RegisterSendPayload(codec), 0);
  parent->SetTargetSendBitrate(700000);
  // The rate counters start their first interval.
  clock.AdvanceMs(10);
  for (auto& child : children) child->Process();

  // Empty frames drive padding, sized by each child's share of the rate.
  RTPVideoHeader header{};
  header.simulcastIdx = 2;
  EXPECT_EQ(parent->SendOutgoingData(kFrameEmpty, 120, 0, nullptr, 0, nullptr, &header), 0);
  EXPECT_TRUE(transports[0].Rtp().empty());
  EXPECT_TRUE(transports[1].Rtp().empty());
  const std::vector<test::SentPacket> padding = transports[2].Rtp();
  ASSERT_FALSE(padding.empty());
  size_t bytes = 0;
  for (const test::SentPacket& packet : padding) bytes += packet.bytes.back();
  EXPECT_EQ(bytes, 300000u / 8 / 30 / 32 * 32 + 0u) << "a start-up share of 300 kbit/s";
  header.simulcastIdx = 3;
  EXPECT_EQ(parent->SendOutgoingData(kFrameEmpty, 120, 0, nullptr, 0, nullptr, &header), -1);
  EXPECT_EQ(parent->SendOutgoingData(kFrameEmpty, 120, 0, nullptr, 0, nullptr, nullptr), -1);

  header.simulcastIdx = 0;
  EXPECT_EQ(parent->SendOutgoingData(kFrameEmpty, 120, 0, nullptr, 0, nullptr, &header), 0);
  size_t firstBytes = 0;
  for (const test::SentPacket& packet : transports[0].Rtp()) firstBytes += packet.bytes.back();
  EXPECT_EQ(firstBytes, 416u) << "100 kbit/s: 416 bytes, two packets of 224 and 192";

  // Rates sent: the largest child per output, not the sum.
  clock.AdvanceMs(200);
  for (auto& child : children) child->Process();
  uint32_t total = 0;
  uint32_t nack = 7;
  parent->BitrateSent(&total, nullptr, nullptr, &nack);
  uint32_t largest = 0;
  for (auto& child : children) {
    uint32_t childTotal = 0;
    child->BitrateSent(&childTotal, nullptr, nullptr, nullptr);
    largest = std::max(largest, childTotal);
  }
  EXPECT_GT(largest, 0u);
  EXPECT_EQ(total, largest);
  EXPECT_EQ(nack, 0u);
  for (auto& child : children) child.reset();
}

// Both bandwidth loops of a one-way video call, in memory, each module on the system's RTP clock
// over a media clock of its side (monotonic from `startMs`): A sends B VP8-shaped frames of
// 1 Mbit/s, B estimates the path and sends the estimate back as REMB, A's bitrate controller
// takes the REMB and B's reports and runs on a clock of its own, as in the engine. Every step is
// driven by the caller.
struct BandwidthLoops : public RemoteBitrateObserver, public BitrateObserver {
  explicit BandwidthLoops(uint32_t startMs)
      : mediaClockA(startMs),
        mediaClockB(startMs),
        moduleClockA(mediaClockA),
        moduleClockB(mediaClockB),
        estimator(this),
        controller(BitrateController::CreateBitrateController(&controllerClock, true)),
        rtcpObserver(controller->CreateRtcpBandwidthObserver()),
        pair(/*audio=*/false, startMs, [this](int32_t id, RtpRtcp::Configuration& configuration) {
          configuration.clock = id == 1 ? &moduleClockA : &moduleClockB;
          if (id == 1) configuration.bandwidthCallback = rtcpObserver.get();
          if (id == 2) configuration.remoteBitrateEstimator = &estimator;
        }) {
    for (RtpRtcp* module : {pair.a.get(), pair.b.get()}) {
      test::RegisterVideoPayloads(*module);
      module->SetSendingStatus(true);
    }
    pair.a->SetSSRC(0x1111);
    pair.b->SetSSRC(0x2222);
    pair.b->SetREMBStatus(true);
    controller->SetBitrateObserver(this, 1000000, 50000, 2000000);
  }

  // RemoteBitrateObserver: B's estimate goes out as its REMB.
  void UpdateBitrateEstimate(uint32_t ssrc, uint32_t bitrate) override {
    remb = bitrate;
    rembs.push_back({elapsedMs_, bitrate});
    pair.b->SetREMBData(bitrate, 1, &ssrc);
  }
  // BitrateObserver: A's encoder rate.
  void OnNetworkChanged(uint32_t bitrate, uint8_t, uint32_t) override { encoderRate = bitrate; }

  void SendFrame(uint32_t index) {
    const std::vector<uint8_t> frame = test::Vp8Frame(5000, index == 0, index);
    RTPVideoHeader header{};
    header.codec = kRTPVideoVP8;
    header.codecHeader.VP8.InitRTPVideoHeaderVP8();
    pair.a->SendOutgoingData(index == 0 ? kVideoFrameKey : kVideoFrameDelta,
                             test::kVp8PayloadType, index * 3600, frame.data(),
                             static_cast<uint32_t>(frame.size()), nullptr, &header);
  }
  // Moves time on, then hands each side what the other sent 50 ms earlier; of A's RTP every
  // `loseEvery`-th packet is lost (0: none).
  void Step(uint32_t ms, int loseEvery) {
    mediaClockA.AdvanceMs(ms);
    mediaClockB.AdvanceMs(ms);
    controllerClock.nowMs += ms;
    elapsedMs_ += ms;
    pair.a->Process();
    pair.b->Process();
    controller->Process();
    for (const test::SentPacket& packet : pair.transportA.Packets()) {
      if (!packet.rtcp && loseEvery > 0 && ++rtpSent_ % loseEvery == 0) continue;
      inFlight_.push_back({elapsedMs_ + kOneWayMs, pair.b.get(), packet.bytes});
    }
    for (const test::SentPacket& packet : pair.transportB.Packets()) {
      inFlight_.push_back({elapsedMs_ + kOneWayMs, pair.a.get(), packet.bytes});
    }
    for (const auto& [transport, times] :
         {std::pair{&pair.transportA, &rtcpSentA}, std::pair{&pair.transportB, &rtcpSentB}}) {
      for (const test::SentPacket& packet : transport->Rtcp()) {
        times->push_back({elapsedMs_, HasNack(packet.bytes)});
      }
    }
    pair.transportA.Clear();
    pair.transportB.Clear();
    while (!inFlight_.empty() && inFlight_.front().dueMs <= elapsedMs_) {
      const InFlight& packet = inFlight_.front();
      packet.to->IncomingPacket(packet.bytes.data(), static_cast<uint16_t>(packet.bytes.size()));
      inFlight_.pop_front();
    }
  }

  test::WallSteppingClock mediaClockA;
  test::WallSteppingClock mediaClockB;
  RtpSystemClock moduleClockA;
  RtpSystemClock moduleClockB;
  test::SettableClock controllerClock;  // the controller's own, apart from the modules' clock
  RemoteBitrateEstimatorImpl estimator;
  std::unique_ptr<BitrateController> controller;
  std::unique_ptr<RtcpBandwidthObserver> rtcpObserver;
  ModulePair pair;  // made after, and gone before, what its modules are given
  uint32_t remb = 0;
  uint32_t encoderRate = 0;
  struct Rtcp {
    uint64_t ms;  // since the start
    bool nack;
  };
  std::vector<Rtcp> rtcpSentA;
  std::vector<Rtcp> rtcpSentB;
  std::vector<std::pair<uint64_t, uint32_t>> rembs;  // (ms since the start, B's estimate)

 private:
  // Whether a compound RTCP packet holds a generic NACK (transport feedback, format 1).
  static bool HasNack(const std::vector<uint8_t>& compound) {
    for (size_t at = 0; at + 4 <= compound.size();
         at += 4 * (size_t{Read16(compound, at + 2)} + 1)) {
      if (compound[at + 1] == 205 && (compound[at] & 0x1F) == 1) return true;
    }
    return false;
  }

  struct InFlight {
    uint64_t dueMs;
    RtpRtcp* to;
    std::vector<uint8_t> bytes;
  };
  static constexpr uint64_t kOneWayMs = 50;

  uint64_t rtpSent_ = 0;
  uint64_t elapsedMs_ = 0;
  std::deque<InFlight> inFlight_;
};

struct CallSecond {
  uint32_t remb;         // B's estimate
  uint32_t encoderRate;  // what A's controller gives the encoder
  std::string line;      // everything both sides show
};

// 100 s of the call from `startMs`: A's RTP loses one packet in five from 30 s to 60 s and A is
// silent from 80 s to 83 s (B times the stream out and reports it dead). Both sides at the end of
// every second.
std::vector<CallSecond> CallAcrossTime(uint32_t startMs) {
  BandwidthLoops call(startMs);
  call.pair.b->SetPacketTimeout(1000, 0);
  call.pair.b->SetPeriodicDeadOrAliveStatus(true, 1);
  call.pair.a->SetRTPKeepaliveStatus(true, 20, 1000);
  std::vector<CallSecond> seconds;
  uint32_t frame = 0;
  for (uint32_t ms = 0; ms < 100000; ms += 5) {
    const bool silent = ms >= 80000 && ms < 83000;
    if (ms % 40 == 0 && !silent) call.SendFrame(frame++);
    call.Step(5, ms >= 30000 && ms < 60000 ? 5 : 0);
    if ((ms + 5) % 1000 != 0) continue;
    uint16_t rttA = 0;
    uint16_t rttB = 0;
    call.pair.a->RTT(0x2222, &rttA, nullptr, nullptr, nullptr);
    call.pair.b->RTT(0x1111, &rttB, nullptr, nullptr, nullptr);
    std::string line = "remb " + std::to_string(call.remb) + ", rate " +
                       std::to_string(call.encoderRate) + ", rtt " + std::to_string(rttA) + "/" +
                       std::to_string(rttB) + ", rtcp " +
                       std::to_string(call.pair.callbacksA.Events("rr").size()) + "/" +
                       std::to_string(call.pair.callbacksB.Events("sr").size());
    for (const std::string& event : call.pair.callbacksB.Events()) {
      if (event.rfind("timeout", 0) == 0 || event.rfind("alive", 0) == 0) line += ", " + event;
    }
    seconds.push_back({call.remb, call.encoderRate, line});
    call.pair.callbacksA.Clear();
    call.pair.callbacksB.Clear();
  }
  return seconds;
}

std::vector<std::string> Lines(const std::vector<CallSecond>& seconds) {
  std::vector<std::string> lines;
  for (const CallSecond& second : seconds) lines.push_back(second.line);
  return lines;
}

TEST(ModuleRtpRtcpImpl, AVideoCallAcrossTheClockWrapGoesAsAwayFromIt) {
  const std::vector<CallSecond> away = CallAcrossTime(1000000);
  ASSERT_EQ(away.size(), 100u);
  for (const CallSecond& second : away) {
    EXPECT_LE(second.remb, 1600000u) << second.line;
  }
  EXPECT_GE(away[29].remb, 800000u) << "B's estimate follows the stream";
  EXPECT_LT(away[59].encoderRate, away[29].encoderRate / 2) << "the loss lowers A's rate";
  EXPECT_GT(away[79].encoderRate, away[59].encoderRate) << "and it grows back";
  EXPECT_NE(away[81].line.find("timeout"), std::string::npos) << "B times the silence out";
  test::ExpectTheSameAcrossTheWrap([](uint32_t startMs) { return Lines(CallAcrossTime(startMs)); },
                                   Lines(away),
                                   {{"wrap at 2 s", 0u - 2000},
                                    {"wrap in the loss", 0u - 45000},
                                    {"wrap in the silence", 0u - 81500}});
}

// The longest time between two of `sent` (ms) within [fromMs, toMs).
uint64_t LongestGap(const std::vector<BandwidthLoops::Rtcp>& sent, bool nacksOnly, uint64_t fromMs,
                    uint64_t toMs) {
  uint64_t longest = 0;
  uint64_t last = fromMs;
  for (const BandwidthLoops::Rtcp& packet : sent) {
    if (packet.ms < fromMs || packet.ms >= toMs || (nacksOnly && !packet.nack)) continue;
    longest = std::max(longest, packet.ms - last);
    last = packet.ms;
  }
  return std::max(longest, toMs - last);
}

// What both sides of the call sent over 90 s when the wall clock of one side stepped by `stepMs`
// at 20 s, while B asked every 100 ms from 15 s to 25 s for a packet it misses: RTCP of each
// side, B's REMB values, A's round trip at the end of each second and the least and largest it
// measured.
struct SteppedCall {
  std::vector<BandwidthLoops::Rtcp> rtcpA;
  std::vector<BandwidthLoops::Rtcp> rtcpB;
  std::vector<std::pair<uint64_t, uint32_t>> rembs;
  std::vector<uint16_t> rttA;
  uint16_t minRttA = 0;
  uint16_t maxRttA = 0;
};
constexpr uint64_t kStepAtMs = 20000;
constexpr uint64_t kSteppedCallMs = 90000;

SteppedCall CallWithTheWallClockStepped(bool onA, int64_t stepMs) {
  BandwidthLoops call(1000000);
  call.pair.b->SetNACKStatus(kNackRtcp);
  const uint16_t missing[] = {7};
  SteppedCall seen;
  uint32_t frame = 0;
  for (uint64_t ms = 0; ms < kSteppedCallMs; ms += 5) {
    if (ms == kStepAtMs) (onA ? call.mediaClockA : call.mediaClockB).StepWallMs(stepMs);
    if (ms % 40 == 0) call.SendFrame(frame++);
    if (ms >= 15000 && ms < 25000 && ms % 100 == 0) call.pair.b->SendNACK(missing, 1);
    call.Step(5, 0);
    if ((ms + 5) % 1000 == 0) {
      uint16_t rtt = 0;
      call.pair.a->RTT(0x2222, &rtt, nullptr, nullptr, nullptr);
      seen.rttA.push_back(rtt);
    }
  }
  call.pair.a->RTT(0x2222, nullptr, nullptr, &seen.minRttA, &seen.maxRttA);
  seen.rtcpA = call.rtcpSentA;
  seen.rtcpB = call.rtcpSentB;
  seen.rembs = call.rembs;
  return seen;
}

TEST(ModuleRtpRtcpImpl, RtcpKeepsItsPaceWhenTheWallClockSteps) {
  // A video report goes out at most 1.5 report intervals (1 s) after the one before.
  constexpr uint64_t kLongestReportGapMs = 1500 + 100;
  const struct {
    const char* what;
    bool onA;
    int64_t stepMs;
  } steps[] = {{"A's wall clock 60 s back", true, -60000},
               {"A's wall clock 60 s forward", true, 60000},
               {"B's wall clock 60 s back", false, -60000},
               {"B's wall clock 60 s forward", false, 60000}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    const SteppedCall call = CallWithTheWallClockStepped(step.onA, step.stepMs);
    for (const auto& [what, sent] :
         {std::pair{"A's RTCP", &call.rtcpA}, std::pair{"B's RTCP", &call.rtcpB}}) {
      EXPECT_LE(LongestGap(*sent, false, 2000, kStepAtMs), kLongestReportGapMs) << what;
      EXPECT_LE(LongestGap(*sent, false, kStepAtMs, kSteppedCallMs), kLongestReportGapMs) << what;
    }
    // Without a round trip a NACK of the same packet is repeated after 100 ms: every 200 ms here.
    EXPECT_LE(LongestGap(call.rtcpB, true, 15000, 25000), 200u) << "B's NACK";

    // The round trip is 100 ms throughout (50 ms each way), whichever wall-clock time stamped
    // the SR that a report answers.
    for (size_t second = 2; second < call.rttA.size(); ++second) {
      EXPECT_NEAR(call.rttA[second], 100, 10) << "A's round trip at " << second + 1 << " s";
    }
    EXPECT_GE(call.minRttA, 100);
    EXPECT_LE(call.maxRttA, 110);
    // B's estimate follows A's 1 Mbit/s stream and never jumps: each REMB within a tenth of the
    // one before.
    ASSERT_FALSE(call.rembs.empty());
    for (size_t i = 1; i < call.rembs.size(); ++i) {
      const auto& [ms, bitrate] = call.rembs[i];
      const double before = call.rembs[i - 1].second;
      EXPECT_LE(bitrate, before * 1.1) << "REMB at " << ms << " ms";
      EXPECT_GE(bitrate, before * 0.9) << "REMB at " << ms << " ms";
    }
  }
}

}  // namespace
}  // namespace tessaromedia
