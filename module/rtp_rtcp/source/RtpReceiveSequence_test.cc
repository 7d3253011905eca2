#include "module/rtp_rtcp/source/RtpReceiveSequence.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "module/rtp_rtcp/test/SequenceSweep.h"

namespace tessaromedia {
namespace {

using Verdict = RtpReceiveSequence::Verdict;
constexpr uint32_t kSsrc = 0x1234;
constexpr uint32_t kRate = 8000;

// A receiver as the RTP receiver drives it: a packet taken is delivered and counted, a held one
// waits with its run, and the run's packets go ahead of the one that took it; a new source starts
// the counters again.
struct Driven {
  bool Feed(const test::SweepStep& step) {
    const RtpReceiveSequence::Packet packet{step.packet.ssrc, step.packet.seq,
                                            step.packet.timestamp, step.packet.atMs};
    const bool followed = !following || packet.ssrc == ssrc;
    const RtpReceiveSequence::Decision decision = sequence.Decide(packet, followed, kRate);
    switch (decision.verdict) {
      case Verdict::kDuplicate:
        return false;
      case Verdict::kHeld:
        held.push_back({decision.run, packet});
        return false;
      case Verdict::kAdopted:
        for (const Held& h : held) {
          if (h.run == decision.run) Take(h.packet, Verdict::kAdopted);
        }
        held.clear();
        break;
      default:
        break;
    }
    Take(packet, decision.verdict);
    return true;
  }
  void Take(const RtpReceiveSequence::Packet& packet, Verdict verdict) {
    if (!following || packet.ssrc != ssrc) {
      if (following) sequence.Reset();
      following = true;
      ssrc = packet.ssrc;
    }
    sequence.Count(packet, verdict);
    ++counted;
  }
  uint32_t Counted() const { return counted; }
  std::optional<uint32_t> Received() const { return sequence.Received(); }
  test::SweepReport Report(uint32_t atMs) {
    const RtpReceiveSequence::Report report = sequence.TakeReport(atMs);
    return {report.fractionLost, report.cumulativeLost, report.extendedHighest};
  }

  struct Held {
    uint32_t run;
    RtpReceiveSequence::Packet packet;
  };
  RtpReceiveSequence sequence;
  std::vector<Held> held;
  uint32_t counted = 0;
  bool following = false;
  uint32_t ssrc = 0;
};

TEST(RtpReceiveSequence, CountersFollowRfc3550OverASweepOfArrivalOrders) {
  const test::SweepResult result = test::RunSequenceSweep(
      20240611, 10000, test::SweepLimitsOfTheReceiver(), [] { return Driven(); });
  std::printf("sweep: %s\n", result.Summary().c_str());
  for (const std::string& mismatch : result.faults.first) std::printf("  %s\n", mismatch.c_str());
  for (const std::string& moved : result.firstMoved) std::printf("  moved: %s\n", moved.c_str());
  EXPECT_EQ(result.faults.streams, 0u);
  EXPECT_EQ(result.spoofedTakenAway, 0u);
  EXPECT_EQ(result.movedByAwaySpoofs, 0u);
  EXPECT_GT(result.reports, 20000u);
  EXPECT_GT(result.streamsWithOnlyAwaySpoofs, 1000u);
}

// What the sweep does not make: resends far behind (their timestamps older than the stream's),
// counted up to kMaxLate back and held beyond it; a packet of a number already taken, dropped (at
// the highest number with another timestamp delivered, not counted);
// another source's run, held while the stream goes on however long it grows, and taken once the
// stream was silent for SilenceMs.
TEST(RtpReceiveSequence, LateResendsCountAndRunsAwayWaitForTheStreamsSilence) {
  struct Sent {
    uint32_t ssrc;
    int32_t seqStep;  // from the stream's newest number
    int32_t timestampStep;
    uint32_t afterMs;
    Verdict verdict;
  };
  struct Case {
    const char* what;
    bool lossEvery10th;  // the stream lost every tenth packet
    std::vector<Sent> sent;
    uint32_t received;  // after the stream's 1000 packets and those sent
  };
  constexpr uint32_t kOther = 0x5678;
  const Case cases[] = {
      {"a resend 404 behind", true, {{kSsrc, -404, -64640, 1, Verdict::kLate}}, 901},
      {"resends at the late bound and beyond",
       true,
       {{kSsrc, -994, -159040, 1, Verdict::kLate}, {kSsrc, -1014, -162240, 1, Verdict::kHeld}},
       901},
      {"a duplicate 400 behind", true, {{kSsrc, -400, -64000, 1, Verdict::kDuplicate}}, 900},
      {"a resend 1 s in the future", true, {{kSsrc, -404, 8000, 1, Verdict::kHeld}}, 900},
      {"the highest again, its timestamp", false, {{kSsrc, 0, 0, 1, Verdict::kDuplicate}}, 1000},
      {"the highest again, another timestamp", false, {{kSsrc, 0, 80, 1, Verdict::kRepeat}}, 1000},
      {"another source's run while the stream goes on",
       false,
       {{kOther, 5000, 0, 1, Verdict::kHeld},
        {kSsrc, 1, 160, 19, Verdict::kNext},
        {kOther, 5001, 160, 1, Verdict::kHeld},
        {kSsrc, 2, 320, 19, Verdict::kNext},
        {kOther, 5002, 320, 1, Verdict::kHeld},
        {kSsrc, 3, 480, 19, Verdict::kNext},
        {kOther, 5003, 480, 1, Verdict::kHeld}},
       1003},
      {"another source's run once the stream stopped",
       false,
       {{kOther, 5000, 0, 20, Verdict::kHeld},
        {kOther, 5001, 160, 20, Verdict::kHeld},
        {kOther, 5002, 320, 60, Verdict::kHeld},
        {kOther, 5003, 480, 20, Verdict::kAdopted}},
       1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RtpReceiveSequence sequence;
    uint32_t timestamp = 0;
    uint32_t nowMs = 0;
    uint16_t seq = 1000;
    for (; seq < 2000; ++seq) {
      timestamp += 160;
      nowMs += 20;
      if (c.lossEvery10th && seq % 10 == 5) continue;
      const RtpReceiveSequence::Packet packet{kSsrc, seq, timestamp, nowMs};
      const RtpReceiveSequence::Decision decision = sequence.Decide(packet, true, kRate);
      ASSERT_NE(decision.verdict, Verdict::kHeld) << seq;
      sequence.Count(packet, decision.verdict);
    }
    for (const Sent& sent : c.sent) {
      nowMs += sent.afterMs;
      const RtpReceiveSequence::Packet packet{sent.ssrc, static_cast<uint16_t>(1999 + sent.seqStep),
                                              timestamp + static_cast<uint32_t>(sent.timestampStep),
                                              nowMs};
      const RtpReceiveSequence::Decision decision =
          sequence.Decide(packet, sent.ssrc == kSsrc, kRate);
      EXPECT_EQ(decision.verdict, sent.verdict) << packet.seq;
      if (decision.verdict == Verdict::kNext || decision.verdict == Verdict::kLate) {
        sequence.Count(packet, decision.verdict);
      }
    }
    EXPECT_EQ(sequence.Received(), c.received);
  }
}

// A packet taken at once that leaves a gap shows the gap in a report only once nothing can fill
// it any more, or kGapConfirmMs passed: until then the report leaves the gap and what came above
// it out, so a packet within the stream's reach that the stream then fills from below (reordered,
// or a spoof with a plausible timestamp) shows no loss.
TEST(RtpReceiveSequence, AReportShowsAGapOnlyOnceItCannotBeReorderingAnyMore) {
  struct Step {
    int32_t seqStep;  // from the stream's next number; a report when kReport
    int32_t timestampStep;
    uint32_t afterMs;
  };
  constexpr int32_t kReport = 1 << 20;
  struct Case {
    const char* what;
    std::vector<Step> steps;
    uint32_t lost;        // in the last report
    int32_t highestStep;  // from the stream's next number
    uint8_t fraction;
  };
  const Case cases[] = {
      {"one 60 ahead, a report, the stream fills below it",
       {{59, 80, 5}, {kReport, 0, 5}, {0, 160, 20}, {1, 320, 20}, {kReport, 0, 5}},
       0,
       1,
       0},
      {"one 10 ahead, the stream fills below it and passes",
       {{9, 80, 5},
        {0, 160, 20},
        {kReport, 0, 5},
        {1, 320, 20},
        {2, 480, 20},
        {3, 640, 20},
        {4, 800, 20},
        {5, 960, 20},
        {6, 1120, 20},
        {7, 1280, 20},
        {8, 1440, 20},
        {9, 1600, 20},
        {10, 1760, 20},
        {kReport, 0, 5}},
       0,
       10,
       0},
      {"one lost, a report at once, then the next",
       {{1, 160, 20}, {kReport, 0, 5}, {2, 320, 20}, {kReport, 0, 5}},
       0,
       -1,
       0},
      {"the last after one lost, a report after a while",
       {{1, 160, 20}, {kReport, 0, RtpReceiveSequence::kGapConfirmMs}},
       1,
       1,
       256 / 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RtpReceiveSequence sequence;
    uint32_t nowMs = 0;
    uint32_t timestamp = 0;
    uint16_t seq = 1000;
    const auto feed = [&](uint16_t number, uint32_t stamp) {
      const RtpReceiveSequence::Packet packet{kSsrc, number, stamp, nowMs};
      const RtpReceiveSequence::Decision decision = sequence.Decide(packet, true, kRate);
      if (decision.verdict != Verdict::kHeld && decision.verdict != Verdict::kDuplicate) {
        sequence.Count(packet, decision.verdict);
      }
    };
    for (; seq < 1100; ++seq) {
      nowMs += 20;
      feed(seq, timestamp += 160);
    }
    sequence.TakeReport(nowMs);
    RtpReceiveSequence::Report report;
    for (const Step& step : c.steps) {
      nowMs += step.afterMs;
      if (step.seqStep == kReport) {
        report = sequence.TakeReport(nowMs);
        continue;
      }
      feed(static_cast<uint16_t>(seq + step.seqStep),
           timestamp + static_cast<uint32_t>(step.timestampStep));
    }
    EXPECT_EQ(report.cumulativeLost, c.lost);
    EXPECT_EQ(report.extendedHighest, static_cast<uint32_t>(seq + c.highestStep));
    EXPECT_EQ(report.fractionLost, c.fraction);
  }
}

}  // namespace
}  // namespace tessaromedia
