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

constexpr uint32_t kSsrc = 0x1234;

// A receiver as the RTP receiver drives it: a packet taken is delivered and counted, and the one
// that waited is delivered with the one that confirms it.
struct Driven {
  bool Feed(uint16_t seq, uint32_t timestamp, uint32_t atMs) {
    switch (sequence.Admit(kSsrc, seq, timestamp, true)) {
      case RtpReceiveSequence::Admission::kWait:
        return false;
      case RtpReceiveSequence::Admission::kTakeAfterWaiting:
        ++counted;  // the one that waited goes first
        break;
      case RtpReceiveSequence::Admission::kTake:
        break;
    }
    sequence.Count(seq, timestamp, atMs);
    ++counted;
    return true;
  }
  uint32_t Counted() const { return counted; }
  std::optional<uint32_t> Received() const { return sequence.Received(); }
  test::SweepReport Report(uint32_t atMs) {
    const RtpReceiveSequence::Report report = sequence.TakeReport(atMs);
    return {report.fractionLost, report.cumulativeLost, report.extendedHighest};
  }

  RtpReceiveSequence sequence;
  uint32_t counted = 0;
};

TEST(RtpReceiveSequence, CountersFollowRfc3550OverASweepOfArrivalOrders) {
  const test::SweepResult result = test::RunSequenceSweep(
      20240611, 10000, RtpReceiveSequence::kMaxDropout, RtpReceiveSequence::kMaxLate,
      RtpReceiveSequence::kGapConfirmMs, [] { return Driven(); });
  std::printf("sweep: %s\n", result.Summary().c_str());
  for (const std::string& mismatch : result.firstMismatches) {
    std::printf("  %s\n", mismatch.c_str());
  }
  EXPECT_EQ(result.mismatchedScenarios, 0u);
  EXPECT_GT(result.reports, 20000u);
}

// What the sweep does not make: resends of a burst loss far behind, their timestamps older than
// the highest packet's, are late up to kMaxLate back (counted, no restart), beyond it a restart;
// a packet of another source is taken as a jump is, and waits across the stream's packets.
TEST(RtpReceiveSequence, LateResendsAreNoJumpAndAnotherSourceNeedsTwoInSequence) {
  struct Sent {
    uint32_t ssrc;
    int32_t seqStep;  // from the stream's last number
    int32_t timestampStep;
    bool followed;
    bool taken;
  };
  struct Case {
    const char* what;
    std::vector<Sent> sent;
    uint32_t received;  // after the stream's 1000 packets and those sent
    uint32_t extendedHighest;
  };
  constexpr uint32_t kOther = 0x5678;
  const Case cases[] = {
      {"two resends 400 behind",
       {{kSsrc, -400, -64000, true, true}, {kSsrc, -399, -63840, true, true}},
       1002,
       1999},
      {"two resends at the late bound",
       {{kSsrc, -1000, -160000, true, true}, {kSsrc, -999, -159840, true, true}},
       1002,
       1999},
      {"two beyond the late bound: a restart",
       {{kSsrc, -1101, -160000, true, false}, {kSsrc, -1100, -159840, true, true}},
       1,
       899},
      {"two 400 behind, newer: a restart",
       {{kSsrc, -400, 80, true, false}, {kSsrc, -399, 160, true, true}},
       1,
       1600},
      {"another source, then its next",
       {{kOther, 5000, 0, false, false}, {kOther, 5001, 160, false, true}},
       1,
       7000},
      {"another source, the stream, then the other's next",
       {{kOther, 5000, 0, false, false},
        {kSsrc, 1, 160, true, true},
        {kOther, 5001, 320, false, true}},
       1,
       7000},
      {"another source out of sequence",
       {{kOther, 5000, 0, false, false}, {kOther, 5002, 160, false, false}},
       1000,
       1999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RtpReceiveSequence sequence;
    uint32_t timestamp = 0;
    for (uint16_t seq = 1000; seq < 2000; ++seq) {
      ASSERT_EQ(sequence.Admit(kSsrc, seq, timestamp += 160, true),
                RtpReceiveSequence::Admission::kTake);
      sequence.Count(seq, timestamp, 0);
    }
    for (const Sent& sent : c.sent) {
      const uint16_t seq = static_cast<uint16_t>(1999 + sent.seqStep);
      const uint32_t stamp = timestamp + static_cast<uint32_t>(sent.timestampStep);
      const bool taken = sequence.Admit(sent.ssrc, seq, stamp, sent.followed) !=
                         RtpReceiveSequence::Admission::kWait;
      EXPECT_EQ(taken, sent.taken) << seq;
      if (!taken) continue;
      // The receiver starts the counters again for a source it follows from here.
      if (!sent.followed) sequence.Reset();
      sequence.Count(seq, stamp, 0);
    }
    EXPECT_EQ(sequence.Received(), c.received);
    EXPECT_EQ(sequence.ExtendedHighest(), c.extendedHighest);
  }
}

// A packet that leaves a gap shows in a report once a later packet moves past it, or after a
// while: until then it may be a spoofed number, and the stream going on below it (with newer
// timestamps) comes back as from a jump, so the spoof never shows as loss.
TEST(RtpReceiveSequence, AReportShowsAGapOnlyOnceALaterPacketOrTimeConfirmsIt) {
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
      {"a spoof 255 ahead, a report, the stream goes on",
       {{254, 80, 5}, {kReport, 0, 5}, {0, 160, 20}, {1, 320, 20}, {kReport, 0, 5}},
       0,
       1,
       0},
      {"a spoof 10 ahead, the stream goes on",
       {{9, 80, 5}, {0, 160, 20}, {kReport, 0, 5}, {1, 320, 20}, {kReport, 0, 5}},
       0,
       1,
       0},
      {"one lost, a report, then the next",
       {{1, 160, 20}, {kReport, 0, 5}, {2, 320, 20}, {kReport, 0, 5}},
       1,
       2,
       256 / 3},
      {"the last after one lost, a report at once", {{1, 160, 20}, {kReport, 0, 5}}, 0, -1, 0},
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
    for (; seq < 1100; ++seq) {
      ASSERT_EQ(sequence.Admit(kSsrc, seq, timestamp += 160, true),
                RtpReceiveSequence::Admission::kTake);
      sequence.Count(seq, timestamp, nowMs += 20);
    }
    sequence.TakeReport(nowMs);
    RtpReceiveSequence::Report report;
    for (const Step& step : c.steps) {
      nowMs += step.afterMs;
      if (step.seqStep == kReport) {
        report = sequence.TakeReport(nowMs);
        continue;
      }
      const uint16_t number = static_cast<uint16_t>(seq + step.seqStep);
      const uint32_t stamp = timestamp + static_cast<uint32_t>(step.timestampStep);
      if (sequence.Admit(kSsrc, number, stamp, true) != RtpReceiveSequence::Admission::kWait) {
        sequence.Count(number, stamp, nowMs);
      }
    }
    EXPECT_EQ(report.cumulativeLost, c.lost);
    EXPECT_EQ(report.extendedHighest, static_cast<uint32_t>(seq + c.highestStep));
    EXPECT_EQ(report.fractionLost, c.fraction);
  }
}

}  // namespace
}  // namespace tessaromedia
