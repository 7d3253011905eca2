// A minute (or two) of simulated video per scenario through the receive side: VP8-like 640x480
// at 500 kbit/s unless a scenario says otherwise. Each prints its figures.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "module/video_coding/main/test/VideoNetworkSim.h"

namespace testbed {
namespace {

using tessaromedia::VCMNackMode;

VideoSimConfig Base() {
  VideoSimConfig config;
  config.stream.codec = StreamCodec::kVp8;
  config.stream.bitrateKbps = 500;
  return config;
}

void Print(const char* name, const VideoSimLedger& ledger) {
  std::printf("%s", ledger.Figures(name).c_str());
}

// Frames handed out in order, none twice.
void ExpectInOrderOnce(const VideoSimLedger& ledger) {
  std::set<uint32_t> seen;
  uint32_t previous = 0;
  bool first = true;
  for (const HandedOutFrame& frame : ledger.handedOut) {
    EXPECT_TRUE(seen.insert(frame.frame).second) << "frame " << frame.frame << " twice";
    if (!first) {
      EXPECT_GT(frame.frame, previous) << "out of order at " << frame.atMs << " ms";
    }
    previous = frame.frame;
    first = false;
  }
}

TEST(VideoNetworkScenarios, CleanFortyMilliseconds) {
  VideoSimConfig config = Base();
  config.nackMode = VCMNackMode::kNackAlways;
  VideoNetworkSim sim(config);
  sim.Run();
  const VideoSimLedger& ledger = sim.ledger();
  Print("clean 40 ms", ledger);
  EXPECT_GE(ledger.handedOut.size(), ledger.framesSent - 2) << "all but those still in flight";
  for (const HandedOutFrame& frame : ledger.handedOut) {
    EXPECT_TRUE(frame.complete);
    EXPECT_TRUE(frame.bytesAsSent) << "frame " << frame.frame;
    EXPECT_TRUE(frame.decodeFlag);
  }
  ExpectInOrderOnce(ledger);
  EXPECT_TRUE(ledger.nackLists.empty());
  EXPECT_EQ(ledger.KeyNeeds(), 0u);
  EXPECT_LT(ledger.estimatedJitterMs, 20u);
}

TEST(VideoNetworkScenarios, JitterUpToEightyMilliseconds) {
  VideoSimConfig clean = Base();
  clean.durationMs = 120000;
  VideoNetworkSim cleanSim(clean);
  cleanSim.Run();
  const uint32_t cleanTarget = cleanSim.ledger().targetDelayMs;

  VideoSimConfig config = Base();
  config.durationMs = 120000;
  config.network = {NetworkConditions{0, 40, 80}, NetworkConditions{60, 40, 0}};
  VideoNetworkSim sim(config);
  sim.Run();
  const VideoSimLedger& ledger = sim.ledger();
  Print("jitter 0-80 ms, then none", ledger);
  std::printf("clean target delay %u ms\n", cleanTarget);

  // From 10 s to the end of the jitter the target covers the frames: last packet before render.
  int covered = 0;
  int counted = 0;
  for (const HandedOutFrame& frame : ledger.handedOut) {
    if (frame.atMs < 10000 || frame.atMs > 60000 || frame.lastPacketMs < 0) continue;
    ++counted;
    covered += frame.lastPacketMs <= frame.renderTimeMs ? 1 : 0;
  }
  ASSERT_GT(counted, 1000);
  EXPECT_GE(covered * 100, counted * 95) << covered << " of " << counted;

  // After the jitter the delay comes down at most 100 ms per second of media, to near the clean
  // value within 60 s.
  const HandedOutFrame* previous = nullptr;
  for (const HandedOutFrame& frame : ledger.handedOut) {
    if (previous != nullptr && frame.atMs > 60000 && frame.frame > previous->frame) {
      const double mediaSeconds = (frame.frame - previous->frame) / 30.0;
      EXPECT_LE(static_cast<double>(previous->currentDelayMs) - frame.currentDelayMs,
                100.0 * mediaSeconds + 1.0)
          << "at " << frame.atMs << " ms";
    }
    previous = &frame;
  }
  EXPECT_LE(std::abs(static_cast<int>(ledger.targetDelayMs) - static_cast<int>(cleanTarget)), 20);
  EXPECT_LE(std::abs(static_cast<int>(ledger.handedOut.back().currentDelayMs) -
                     static_cast<int>(cleanTarget)),
            20);
}

// Numbers asked for after they had arrived.
uint32_t RequestsForArrivedPackets(const VideoSimLedger& ledger) {
  uint32_t count = 0;
  for (const NackRequest& request : ledger.nackLists) {
    for (uint16_t seq : request.numbers) {
      const auto arrived = ledger.firstArrivalMs.find(seq);
      if (arrived != ledger.firstArrivalMs.end() && arrived->second < request.atMs) ++count;
    }
  }
  return count;
}

// Numbers each lost packet was first asked for, against the first list after a later packet
// showed its gap.
void ExpectLossesAskedForAtOnce(const VideoNetworkSim& sim) {
  const VideoSimLedger& ledger = sim.ledger();
  int checked = 0;
  for (uint16_t lost : ledger.lostOnTheWay) {
    // The first arrival of a later number shows the gap.
    int64_t shownAt = -1;
    for (uint16_t later = static_cast<uint16_t>(lost + 1); later != static_cast<uint16_t>(lost + 40);
         ++later) {
      const auto arrived = ledger.firstArrivalMs.find(later);
      if (arrived != ledger.firstArrivalMs.end() && ledger.lostOnTheWay.count(later) == 0) {
        shownAt = arrived->second;
        break;
      }
    }
    if (shownAt < 0 || shownAt > sim.NowMs() - 100) continue;
    const auto list = std::find_if(ledger.nackLists.begin(), ledger.nackLists.end(),
                                   [&](const NackRequest& request) { return request.atMs >= shownAt; });
    ASSERT_NE(list, ledger.nackLists.end());
    const bool asked = std::count(list->numbers.begin(), list->numbers.end(), lost) > 0;
    // A packet whose frame was given up (a restart from a key frame) is not asked for.
    if (!asked && ledger.firstArrivalMs.count(lost) == 0) continue;
    EXPECT_TRUE(asked) << "packet " << lost << " not asked for at " << list->atMs << " ms";
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

TEST(VideoNetworkScenarios, LossWithRetransmissions) {
  for (double loss : {0.05, 0.10}) {
    SCOPED_TRACE(loss);
    VideoSimConfig config = Base();
    config.nackMode = VCMNackMode::kNackAlways;
    config.network = {NetworkConditions{0, 20}};
    config.network[0].lossRate = loss;
    config.rttMs = 40;
    VideoNetworkSim sim(config);
    sim.Run();
    const VideoSimLedger& ledger = sim.ledger();
    char name[64];
    std::snprintf(name, sizeof(name), "%.0f %% loss, NACK always", loss * 100);
    Print(name, ledger);
    ExpectLossesAskedForAtOnce(sim);
    // A number is asked for as often as the wait allows: a frame goes incomplete only where a
    // packet never arrived, each of its resends lost too.
    std::set<uint32_t> neverWhole;
    for (const SentVideoPacket& packet : sim.sentPackets()) {
      if (ledger.firstArrivalMs.count(packet.sequenceNumber) == 0) neverWhole.insert(packet.frame);
    }
    uint32_t complete = 0;
    for (const HandedOutFrame& frame : ledger.handedOut) {
      EXPECT_TRUE(frame.complete || neverWhole.count(frame.frame) != 0) << "frame " << frame.frame;
      complete += frame.complete && frame.bytesAsSent ? 1 : 0;
    }
    EXPECT_GE(complete * 100, ledger.framesSent * 99u);
    ExpectInOrderOnce(ledger);
    EXPECT_GE(ledger.estimatedJitterMs, static_cast<uint32_t>(config.rttMs))
        << "retransmitted frames bring the round trip into the estimate";
  }
}

TEST(VideoNetworkScenarios, LossWithoutRetransmissions) {
  VideoSimConfig config = Base();
  config.network = {NetworkConditions{0, 20}};
  config.network[0].lossRate = 0.10;
  VideoNetworkSim sim(config);
  sim.Run();
  const VideoSimLedger& ledger = sim.ledger();
  Print("10 % loss, NACK off", ledger);
  // Incomplete frames go out; after each, and after a frame lost whole, nothing decodes until
  // the next complete key frame.
  int incomplete = 0;
  bool broken = false;
  for (const HandedOutFrame& frame : ledger.handedOut) {
    if (!frame.complete || frame.missingFrame) {
      incomplete += frame.complete ? 0 : 1;
      broken = true;
    } else if (frame.key) {
      broken = false;
    }
    EXPECT_EQ(frame.decodeFlag, !broken) << "frame " << frame.frame;
  }
  EXPECT_GT(incomplete, 10);
  EXPECT_GT(ledger.keyNeedsDecodeFlag, 0u);
  EXPECT_TRUE(ledger.nackLists.empty());
}

TEST(VideoNetworkScenarios, LayeredVp8Hybrid) {
  VideoSimConfig config = Base();
  config.stream.codec = StreamCodec::kVp8Layered;
  config.stream.temporalLayers = 3;
  config.stream.emptyPacketEvery = 3;
  config.stream.bitrateKbps = 1500;
  config.nackMode = VCMNackMode::kNackHybrid;
  config.network = {NetworkConditions{0, 20}};
  config.network[0].lossRate = 0.05;
  config.rttMs = 40;
  VideoNetworkSim sim(config);
  sim.Run();
  const VideoSimLedger& ledger = sim.ledger();
  Print("layered VP8, hybrid", ledger);

  // Where each number sits: inside an upper-layer frame's received span, a base-layer gap, or a
  // packet without media.
  const auto& frames = sim.source().frames();
  std::set<uint16_t> requested;
  for (const NackRequest& request : ledger.nackLists) {
    requested.insert(request.numbers.begin(), request.numbers.end());
  }
  int baseGaps = 0;
  for (const SentVideoPacket& packet : sim.sentPackets()) {
    const SentVideoFrame& frame = frames[packet.frame];
    const bool lost = ledger.lostOnTheWay.count(packet.sequenceNumber) > 0;
    if (packet.frameType == tessaromedia::kFrameEmpty) {
      if (!lost) {
        EXPECT_EQ(requested.count(packet.sequenceNumber), 0u) << "empty packet asked for";
      }
      continue;
    }
    if (!lost || packet.sequenceNumber == frame.firstSeq || packet.sequenceNumber == frame.lastSeq) {
      continue;
    }
    // A lost packet between received packets of its frame.
    bool before = false;
    bool after = false;
    for (uint16_t seq = frame.firstSeq; seq != packet.sequenceNumber; ++seq) {
      before |= ledger.lostOnTheWay.count(seq) == 0;
    }
    for (uint16_t seq = static_cast<uint16_t>(packet.sequenceNumber + 1);; ++seq) {
      after |= ledger.lostOnTheWay.count(seq) == 0;
      if (seq == frame.lastSeq) break;
    }
    if (!before || !after) continue;
    if (frame.temporalIdx > 0) {
      EXPECT_EQ(requested.count(packet.sequenceNumber), 0u)
          << "layer " << frame.temporalIdx << " gap " << packet.sequenceNumber << " asked for";
    } else {
      ++baseGaps;
      EXPECT_EQ(requested.count(packet.sequenceNumber), 1u)
          << "base-layer gap " << packet.sequenceNumber << " not asked for";
    }
  }
  EXPECT_GT(baseGaps, 0);
}

TEST(VideoNetworkScenarios, ReorderAndDuplicates) {
  VideoSimConfig config = Base();
  config.nackMode = VCMNackMode::kNackAlways;
  config.network = {NetworkConditions{0, 40, 10}};
  config.network[0].reorderRate = 0.05;
  config.network[0].duplicateRate = 0.05;
  VideoNetworkSim sim(config);
  sim.Run();
  const VideoSimLedger& ledger = sim.ledger();
  Print("5 % reorder and duplicates, NACK always", ledger);
  ExpectInOrderOnce(ledger);
  EXPECT_GT(ledger.duplicatesDelivered, 0u);
  const uint32_t alreadyArrived = RequestsForArrivedPackets(ledger);
  std::printf("requests for packets that had arrived: %u\n", alreadyArrived);
  EXPECT_LE(alreadyArrived, ledger.reordered);
}

TEST(VideoNetworkScenarios, FiveSecondOutage) {
  VideoSimConfig config = Base();
  config.nackMode = VCMNackMode::kNackAlways;
  // From 20 s everything sent for 5 s is held, then delivered at once.
  NetworkConditions stall{20, 40};
  stall.spikeEveryMs = 20000;
  stall.spikeMs = 5000;
  config.network = {NetworkConditions{0, 40}, stall, NetworkConditions{25, 40}};
  VideoNetworkSim sim(config);
  sim.Run();
  const VideoSimLedger& ledger = sim.ledger();
  Print("5 s outage", ledger);
  EXPECT_GT(ledger.keyNeedsFlush, 0u) << "frames over 2 s late flush";
  EXPECT_GT(ledger.KeyNeeds(), 0u);
  // Flow resumes from a key frame and runs to the end.
  const auto resumed = std::find_if(ledger.handedOut.begin(), ledger.handedOut.end(),
                                    [](const HandedOutFrame& frame) { return frame.atMs > 25000; });
  ASSERT_NE(resumed, ledger.handedOut.end());
  bool keySeen = false;
  int decodableAfterKey = 0;
  for (auto it = resumed; it != ledger.handedOut.end(); ++it) {
    keySeen |= it->key && it->complete;
    if (keySeen && it->decodeFlag) ++decodableAfterKey;
  }
  EXPECT_TRUE(keySeen);
  EXPECT_GT(decodableAfterKey, 30 * 30);
  ExpectInOrderOnce(ledger);
}

TEST(VideoNetworkScenarios, NumbersAndTimestampsAcrossTheirWraps) {
  VideoSimConfig config = Base();
  config.nackMode = VCMNackMode::kNackAlways;
  // About 2 s of packets before the sequence number wraps; 2 s of ticks before the timestamp's.
  config.stream.firstSequenceNumber = static_cast<uint16_t>(65536 - 160);
  config.stream.firstTimestamp = 0xFFFFFFFFu - 2 * 90000 + 1;
  VideoNetworkSim sim(config);
  sim.Run();
  const VideoSimLedger& ledger = sim.ledger();
  Print("numbers and timestamps across their wraps", ledger);
  EXPECT_EQ(ledger.keyNeedsFlush, 0u);
  EXPECT_EQ(ledger.KeyNeeds(), 0u);
  EXPECT_TRUE(ledger.nackLists.empty());
  for (const HandedOutFrame& frame : ledger.handedOut) EXPECT_TRUE(frame.bytesAsSent);
  EXPECT_GE(ledger.handedOut.size(), ledger.framesSent - 2);
}

TEST(VideoNetworkScenarios, H264LikeStreamWithLoss) {
  VideoSimConfig config = Base();
  config.stream.codec = StreamCodec::kH264;
  config.stream.bitrateKbps = 1000;
  config.nackMode = VCMNackMode::kNackAlways;
  config.network = {NetworkConditions{0, 20}};
  config.network[0].lossRate = 0.05;
  VideoNetworkSim sim(config);
  sim.Run();
  const VideoSimLedger& ledger = sim.ledger();
  Print("H.264-like, 5 % loss, NACK always", ledger);
  uint32_t asSent = 0;
  for (const HandedOutFrame& frame : ledger.handedOut) asSent += frame.bytesAsSent ? 1 : 0;
  EXPECT_GE(asSent * 100, ledger.framesSent * 99u);
  // A unit's numbers count once it is rebuilt: arrived fragments are not asked for again.
  // Fragments of a unit not yet whole are unknown to the receive side: asked for with the rest.
  std::printf("requests for fragments that had arrived: %u\n", RequestsForArrivedPackets(ledger));
}

TEST(VideoNetworkScenarios, DualReceiverTakesOverAndStandsDown) {
  VideoSimConfig config = Base();
  config.dualReceiver = true;
  config.network = {NetworkConditions{0, 20}};
  config.network[0].lossRate = 0.02;
  VideoNetworkSim sim(config);
  sim.Run();
  const VideoSimLedger& ledger = sim.ledger();
  Print("dual receiver", ledger);
  EXPECT_GT(ledger.dualCopies, 0u);
  EXPECT_GT(ledger.dualFramesDecoded, 0u);
  EXPECT_GT(ledger.dualCaughtUp, 0u);
  EXPECT_GT(ledger.dualBackToPassive, 0u);
  EXPECT_FALSE(ledger.nackLists.empty()) << "the dual receiver asks for the losses";
}

}  // namespace
}  // namespace testbed
