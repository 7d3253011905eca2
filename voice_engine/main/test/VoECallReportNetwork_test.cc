// Two paced engines through an impairing relay (5 % loss, 50 ms delay and 0-20 ms jitter each
// way on RTP, 50 ms each way on RTCP): the call statistics, the traffic counters and the call
// report against the relay's records, a 2 s outage seen by dead-or-alive detection and by a 1 s
// time-out notice.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/testing/RealTimeChecks.h"
#include "platform/foundation/testing/UnmeasuredFigures.h"
#include "testing/media/UdpImpairer.h"
#include "voice_engine/main/source/VoECallReport.h"
#include "voice_engine/main/source/VoEErrors.h"
#include "voice_engine/main/source/VoENetwork.h"
#include "voice_engine/main/source/VoERTP_RTCP.h"
#include "voice_engine/main/test/VoETestSupport.h"

namespace tessaromedia {
namespace {

using testbed::UdpImpairer;

struct ReportSide {
  ReportSide()
      : network(VoENetwork::GetInterface(engine.engine)),
        rtp(VoERTP_RTCP::GetInterface(engine.engine)),
        report(static_cast<VoiceEngineImpl*>(engine.engine)) {}
  ~ReportSide() {
    engine.device.StopPacing();
    rtp->Release();
    network->Release();
  }
  test::DrivenEngine engine;
  VoENetwork* network;
  VoERTP_RTCP* rtp;
  VoECallReport* report;
  int channel = -1;
};

// What the jitter is taken of: the packets' transit to the moments they left the relay, or only
// how late the relay's thread sent each (from its due time), the host's share of the figure.
enum class ReportJitterOf { kTransit, kLateness };

// The RFC 3550 interarrival jitter, in 8 kHz timestamp units, of the forwarded RTP packets of a
// direction at the moments they left the relay (the receiver's arrival order), in-order packets
// only, up to sequence number `last` (the last one a receiver's report covered).
double ReportRelayJitter(std::vector<UdpImpairer::Record> records, UdpImpairer::Direction direction,
                         uint16_t last, ReportJitterOf of = ReportJitterOf::kTransit) {
  std::stable_sort(records.begin(), records.end(),
                   [](const UdpImpairer::Record& x, const UdpImpairer::Record& y) {
                     return x.left < y.left;
                   });
  double jitter = 0;
  bool first = true;
  double previousTransit = 0;
  uint16_t highest = 0;
  for (const auto& record : records) {
    if (record.direction != direction || record.fate != UdpImpairer::Fate::kForwarded ||
        record.head.size() < 12) {
      continue;
    }
    const uint16_t sequence = static_cast<uint16_t>((record.head[2] << 8) | record.head[3]);
    if (!first && static_cast<int16_t>(sequence - highest) <= 0) continue;
    if (static_cast<int16_t>(sequence - last) > 0) continue;
    highest = sequence;
    const uint32_t timestamp = (uint32_t{record.head[4]} << 24) | (uint32_t{record.head[5]} << 16) |
                               (uint32_t{record.head[6]} << 8) | record.head[7];
    const double leftSamples =
        std::chrono::duration<double>(record.left.time_since_epoch()).count() * 8000.0;
    const double transit =
        of == ReportJitterOf::kTransit
            ? leftSamples - timestamp
            : std::chrono::duration<double>(record.left - record.due).count() * 8000.0;
    if (!first) jitter += (std::fabs(transit - previousTransit) - jitter) / 16.0;
    first = false;
    previousTransit = transit;
  }
  return jitter;
}

// The longest time the relay held a datagram of `direction` (from its arrival to its sending):
// the set delay and what the relay's own wake-ups added to it.
double ReportLongestHoldMs(const std::vector<UdpImpairer::Record>& records,
                           UdpImpairer::Direction direction) {
  double longest = 0;
  for (const auto& record : records) {
    if (record.direction != direction || record.sent == 0) continue;
    longest = std::max(
        longest, std::chrono::duration<double, std::milli>(record.left - record.arrived).count());
  }
  return longest;
}

// Whether `figure` is `base` plus bytes + 42 for each of the first k datagrams of `direction`
// that the relay forwarded (in the order they left it), for some k of at least `atLeast`: RTCP goes
// on while the figure is read, so the receiver may have counted more than an earlier record held.
bool ReportCountsAPrefix(int64_t figure, int64_t base, std::vector<UdpImpairer::Record> records,
                         UdpImpairer::Direction direction, size_t atLeast) {
  std::stable_sort(records.begin(), records.end(),
                   [](const UdpImpairer::Record& x, const UdpImpairer::Record& y) {
                     return x.left < y.left;
                   });
  int64_t counted = base;
  size_t k = 0;
  for (const auto& record : records) {
    if (record.direction != direction || record.sent == 0) continue;
    if (k >= atLeast && counted == figure) return true;
    counted += static_cast<int64_t>(record.bytes) + 42;
    ++k;
  }
  return k >= atLeast && counted == figure;
}

// The datagrams of `direction` the relay has handed to its socket.
size_t ReportSentCount(const std::vector<UdpImpairer::Record>& records,
                       UdpImpairer::Direction direction) {
  return static_cast<size_t>(
      std::count_if(records.begin(), records.end(), [&](const UdpImpairer::Record& record) {
        return record.direction == direction && record.sent > 0;
      }));
}

TEST(VoECallReportNetwork, FiguresFollowTheImpairedPath) {
  ReportSide a;
  ReportSide b;
  ASSERT_EQ(a.engine.Init(), 0);
  ASSERT_EQ(b.engine.Init(), 0);
  const std::vector<uint16_t> ports = test::FreePorts(4, true);
  ASSERT_EQ(ports.size(), 4u);
  testbed::Impairment media;
  media.lossRate = 0.05;
  media.delay = std::chrono::milliseconds(50);
  media.jitter = std::chrono::milliseconds(20);
  testbed::Impairment control;
  control.delay = std::chrono::milliseconds(50);
  UdpImpairer rtpRelay({"127.0.0.1", ports[0]}, {"127.0.0.1", ports[2]}, media, media, 46);
  UdpImpairer rtcpRelay({"127.0.0.1", static_cast<uint16_t>(ports[0] + 1)},
                        {"127.0.0.1", static_cast<uint16_t>(ports[2] + 1)}, control, control, 47);
  ASSERT_TRUE(rtpRelay.ok());
  ASSERT_TRUE(rtcpRelay.ok());

  test::RecordingObserver observer;
  ASSERT_EQ(b.engine.base->RegisterVoiceEngineObserver(observer), 0);
  struct : DeadOrAliveObserver {
    void OnPeriodicDeadOrAlive(int, bool) override {}
  } deadOrAlive;
  for (ReportSide* side : {&a, &b}) {
    side->channel = side->engine.base->CreateChannel();
    ASSERT_GE(side->channel, 0);
  }
  ASSERT_EQ(a.engine.base->SetLocalReceiver(a.channel, ports[0], ports[0] + 1, "127.0.0.1"), 0);
  ASSERT_EQ(b.engine.base->SetLocalReceiver(b.channel, ports[2], ports[2] + 1, "127.0.0.1"), 0);
  ASSERT_EQ(a.engine.base->SetSendDestination(a.channel, rtpRelay.portA(), "127.0.0.1", -1,
                                              rtcpRelay.portA()),
            0);
  ASSERT_EQ(b.engine.base->SetSendDestination(b.channel, rtpRelay.portB(), "127.0.0.1", -1,
                                              rtcpRelay.portB()),
            0);
  for (ReportSide* side : {&a, &b}) {
    ASSERT_EQ(side->engine.base->StartReceive(side->channel), 0);
    ASSERT_EQ(side->engine.base->StartPlayout(side->channel), 0);
    ASSERT_EQ(side->engine.base->StartSend(side->channel), 0);
    side->engine.device.SetSource(std::vector<int16_t>(1600, 3000), true);
    side->engine.device.StartPacing();
  }

  // Round trips need a sender report answered both ways; the report shows them meanwhile.
  StatValues delays;
  ASSERT_TRUE(test::WaitUntil(
      [&] {
        a.report->GetRoundTripTimeSummary(a.channel, delays);
        return delays.avg > 0;
      },
      std::chrono::seconds(20)));
  CallStatistics statsA;
  ASSERT_EQ(a.rtp->GetRTPStatistics(a.channel, statsA), 0);
  const std::string path = testing::TempDir() + "voe_call_report_network.txt";
  ASSERT_EQ(a.report->WriteReportToFile(path.c_str()), 0);
  {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string report = text.str();
    int minMs = 0, maxMs = 0;
    ASSERT_NE(report.find("  min:"), std::string::npos) << report;
    ASSERT_EQ(std::sscanf(report.c_str() + report.find("  min:"), "  min:%d [ms]\n  max:%d",
                          &minMs, &maxMs),
              2)
        << report;
    // A round trip is the relay's two holds (50 ms each as set, from the moment a datagram
    // reached the relay's socket to its sending: a relay thread that woke late adds to them) plus
    // four socket hand-offs, which the relay cannot see. Two of them wake an end's socket thread,
    // which a busy machine holds back as far as the ends' devices (one process, one priority).
    // Each end times a report from its arrival, so waits while the report is handled do not
    // count: the figure is the path the relay made and the ends' wake-ups within 10 ms, 100 +-
    // 10 ms on a machine at rest. The report's shortest round trip is its first; the statistics
    // give the last.
    const std::vector<UdpImpairer::Record> controlRecords = rtcpRelay.Records();
    const double linkMs =
        ReportLongestHoldMs(controlRecords, UdpImpairer::Direction::kAToB) +
        ReportLongestHoldMs(controlRecords, UdpImpairer::Direction::kBToA);
    std::printf("round trip: statistics %d ms, report %d-%d ms; the relay held RTCP up to %.1f ms "
                "both ways together\n",
                statsA.rttMs, minMs, maxMs, linkMs);
    // The upper bound is a real-time figure: under a sanitizer every thread wakes late, the
    // ends' socket threads at each of the four hand-offs as the relay's. A machine that held
    // the ends back by more than two audio blocks (the whole machine stalls beside a busy
    // process per core) leaves it unmeasured.
    const std::chrono::microseconds endsLate =
        std::max(a.engine.device.LongestLateTick(), b.engine.device.LongestLateTick());
    const double longestMs = linkMs + 2 * static_cast<double>(endsLate.count()) / 1000 + 10;
    // Milliseconds are truncated on the way: a round trip reads at most 1 ms short.
    EXPECT_GE(statsA.rttMs, 99);
    EXPECT_GE(minMs, 99);
    if (platform::test::kRealTimeFiguresMeasured &&
        platform::test::AudioKeptPace(endsLate, "the round trip's upper bound")) {
      EXPECT_LE(statsA.rttMs, longestMs);
      EXPECT_LE(minMs, longestMs);
    }
    EXPECT_LE(minMs, statsA.rttMs);
    EXPECT_GE(maxMs, statsA.rttMs);
    std::remove(path.c_str());
  }

  // A stops; B's figures against what the relay did to A's packets.
  ASSERT_EQ(a.engine.base->StopSend(a.channel), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the relay's last datagrams
  const std::vector<UdpImpairer::Record> rtpRecords = rtpRelay.Records();
  const std::vector<UdpImpairer::Record> rtcpRecords = rtcpRelay.Records();
  uint32_t forwarded = 0;
  uint32_t lost = 0;
  uint64_t firstForwarded = UINT64_MAX;
  uint64_t lastForwarded = 0;
  int64_t receivedAtB = 0;
  int64_t sentPayloadA = 0;
  for (const auto& record : rtpRecords) {
    if (record.direction != UdpImpairer::Direction::kAToB) continue;
    sentPayloadA += static_cast<int64_t>(record.bytes) - 12 + 54;
    if (record.fate == UdpImpairer::Fate::kForwarded) {
      ++forwarded;
      receivedAtB += static_cast<int64_t>(record.bytes) + 42;
      firstForwarded = std::min(firstForwarded, record.index);
      lastForwarded = record.index;
    }
  }
  for (const auto& record : rtpRecords) {
    if (record.direction == UdpImpairer::Direction::kAToB &&
        record.fate != UdpImpairer::Fate::kForwarded && record.index > firstForwarded &&
        record.index < lastForwarded) {
      ++lost;
    }
  }
  EXPECT_GT(lost, 0u);
  // The module's loss figures are those of its last report, which B sends every few seconds.
  CallStatistics stats;
  EXPECT_TRUE(test::WaitUntil(
      [&] {
        b.rtp->GetRTPStatistics(b.channel, stats);
        return stats.cumulativeLost == lost;
      },
      std::chrono::seconds(15)))
      << stats.cumulativeLost << " lost of " << lost;
  EXPECT_EQ(stats.packetsReceived, forwarded);
  // B's figures are those of its last report, which need not come after A's last packet: the
  // relay's jitter is taken up to the last packet the report covered.
  const auto reported = static_cast<uint16_t>(stats.extendedMax);
  const double relayJitter = ReportRelayJitter(rtpRecords, UdpImpairer::Direction::kAToB, reported);
  const double hostJitter = ReportRelayJitter(rtpRecords, UdpImpairer::Direction::kAToB, reported,
                                              ReportJitterOf::kLateness);
  std::printf("jitter: B %u, the relay's %.1f, of which its thread's lateness %.1f\n",
              stats.jitterSamples, relayJitter, hostJitter);
  // Both are the state of the same 1/16 filter over the same packets, the relay's from the
  // moments the packets left it. The
  // receiver's own thread wakes late as the relay's does on the same host, which only adds to its
  // figure: as much again as the relay's lateness adds to the relay's (about 5 samples on a quiet
  // host, 35 at a load of 20), and its millisecond clock up to 8 samples.
  EXPECT_GT(stats.jitterSamples, relayJitter * 0.8);
  EXPECT_LT(stats.jitterSamples, (relayJitter + hostJitter) * 1.2 + 8);
  int64_t start = 0, mobileSent = 0, mobileReceived = 0, wifiSent = 0, wifiReceived = 0;
  ASSERT_EQ(b.network->getNetworkStatistic(b.channel, start, mobileSent, mobileReceived, wifiSent,
                                           wifiReceived),
            0);
  // A still sends its receiver reports: B's figure holds what the relay forwarded up to the read.
  EXPECT_TRUE(ReportCountsAPrefix(mobileReceived, receivedAtB, rtcpRelay.Records(),
                                  UdpImpairer::Direction::kAToB,
                                  ReportSentCount(rtcpRecords, UdpImpairer::Direction::kAToB)))
      << mobileReceived << " received: " << receivedAtB << " of RTP, "
      << ReportSentCount(rtcpRecords, UdpImpairer::Direction::kAToB)
      << " RTCP datagrams recorded before";
  ASSERT_EQ(a.network->getNetworkStatistic(a.channel, start, mobileSent, mobileReceived, wifiSent,
                                           wifiReceived),
            0);
  EXPECT_EQ(mobileSent, sentPayloadA);

  // A 2 s outage: one time-out notice, one on resumption, and dead detections. A's stream flows
  // again before B watches it: A has been quiet since its stop, for more than the time-out, which
  // would give a notice of its own. A sends again as a new source (its stop gave it a new SSRC
  // and numbers), which B holds back for a while before it takes it: B watches once it has.
  ASSERT_EQ(a.engine.base->StartSend(a.channel), 0);
  unsigned int restartedSsrc = 0;
  ASSERT_EQ(a.rtp->GetLocalSSRC(a.channel, restartedSsrc), 0);
  ASSERT_TRUE(test::WaitUntil(
      [&] {
        unsigned int followed = 0;
        return b.rtp->GetRemoteSSRC(b.channel, followed) == 0 && followed == restartedSsrc;
      },
      std::chrono::seconds(5)));
  // And five packets (100 ms) on, which B takes as they come.
  const size_t relayedAtTaking = ReportSentCount(rtpRelay.Records(), UdpImpairer::Direction::kAToB);
  ASSERT_TRUE(test::WaitUntil(
      [&] {
        return ReportSentCount(rtpRelay.Records(), UdpImpairer::Direction::kAToB) >=
               relayedAtTaking + 5;
      },
      std::chrono::seconds(5)));
  ASSERT_EQ(b.network->RegisterDeadOrAliveObserver(b.channel, deadOrAlive), 0);
  ASSERT_EQ(b.network->SetPeriodicDeadOrAliveStatus(b.channel, true, 1), 0);
  ASSERT_EQ(b.network->SetPacketTimeoutNotification(b.channel, true, 1), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  testbed::Impairment outage = media;
  outage.lossRate = 1.0;
  rtpRelay.SetImpairment(UdpImpairer::Direction::kAToB, outage);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  rtpRelay.SetImpairment(UdpImpairer::Direction::kAToB, media);
  ASSERT_TRUE(observer.WaitFor(kVePacketReceiptRestarted));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  int timeouts = 0;
  int restarts = 0;
  std::string notices;
  for (const auto& call : observer.Calls()) {
    timeouts += call.code == kVeReceivePacketTimeout ? 1 : 0;
    restarts += call.code == kVePacketReceiptRestarted ? 1 : 0;
    notices += " " + std::to_string(call.code);
  }
  EXPECT_EQ(timeouts, 1) << notices;
  EXPECT_EQ(restarts, 1) << notices;
  int dead = 0, alive = 0;
  ASSERT_EQ(b.report->GetDeadOrAliveSummary(b.channel, dead, alive), 0);
  EXPECT_GE(dead, 1);
  EXPECT_GE(alive, 3);

  a.engine.device.StopPacing();
  b.engine.device.StopPacing();
  ASSERT_EQ(b.network->DeRegisterDeadOrAliveObserver(b.channel), 0);
  ASSERT_EQ(b.engine.base->DeRegisterVoiceEngineObserver(), 0);
}

}  // namespace
}  // namespace tessaromedia
