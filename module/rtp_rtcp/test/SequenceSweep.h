#pragma once

// A reference of RFC 3550's receive counters (A.1 and A.3, as written there) and a seeded sweep
// of arrival orders that holds a receiver's figures to it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tessaromedia::test {

// One source's counters after RFC 3550 A.1 (update_seq, init_seq) and A.3 (the report block),
// the source followed from its first packet, with the receiver's two departures marked:
// (1) whether a packet behind the highest is reordered reads its timestamp instead of
// MAX_MISORDER: no newer than the highest packet's and at most `maxLate` back; (2) a report leaves
// out a highest packet that left a gap until a packet moves past it or `gapConfirmMs` passed.
class ReferenceSource {
 public:
  ReferenceSource(uint16_t maxDropout, uint16_t maxLate, uint32_t gapConfirmMs)
      : maxDropout_(maxDropout), maxLate_(maxLate), gapConfirmMs_(gapConfirmMs) {}

  // update_seq: whether the packet is valid.
  bool Update(uint16_t seq, uint32_t timestamp, uint32_t nowMs) {
    if (!started_) {
      started_ = true;
      InitSeq(seq, timestamp);
    } else {
      const uint16_t udelta = static_cast<uint16_t>(seq - maxSeq_);
      const bool reordered = kSeqMod - udelta <= maxLate_ &&
                             static_cast<int32_t>(timestamp - maxTimestamp_) <= 0;  // (1)
      if (udelta < maxDropout_) {
        if (udelta > 1) gap_ = {true, nowMs, cycles_ + maxSeq_};  // (2)
        if (udelta > 0) gap_.open = udelta > 1;
        if (seq < maxSeq_) cycles_ += kSeqMod;  // wrapped
        maxSeq_ = seq;
        if (udelta > 0) maxTimestamp_ = timestamp;
      } else if (!reordered) {
        // A very large jump: two sequential packets re-synchronise.
        if (seq == badSeq_) {
          InitSeq(seq, timestamp);
          ++released_;
        } else {
          badSeq_ = (seq + 1u) & (kSeqMod - 1);
          return false;
        }
      }  // else a duplicate or reordered packet
    }
    ++received_;
    ++valid_;
    return true;
  }

  struct Report {
    int64_t lost = 0;  // cumulative, signed
    uint32_t extendedMax = 0;
    int fraction = 0;  // 256 would not fit the report's field
  };
  Report TakeReport(uint32_t nowMs) {
    Report report;
    const bool leaveOut = gap_.open && nowMs - gap_.sinceMs < gapConfirmMs_;  // (2)
    report.extendedMax = leaveOut ? gap_.extendedBefore : cycles_ + maxSeq_;
    const int64_t received = received_ - (leaveOut ? 1 : 0);
    const int64_t expected = static_cast<int64_t>(report.extendedMax) - baseSeq_ + 1;
    report.lost = expected - received;
    const int64_t expectedInterval = expected - expectedPrior_;
    expectedPrior_ = expected;
    const int64_t receivedInterval = received - receivedPrior_;
    receivedPrior_ = received;
    const int64_t lostInterval = expectedInterval - receivedInterval;
    report.fraction = expectedInterval == 0 || lostInterval <= 0
                          ? 0
                          : static_cast<int>((lostInterval << 8) / expectedInterval);
    return report;
  }

  bool started() const { return started_; }
  uint32_t received() const { return received_; }
  // The packets a receiver delivers: the valid ones, and the first of each two that
  // re-synchronised (delivered with the second).
  uint32_t delivered() const { return valid_ + released_; }

 private:
  static constexpr uint32_t kSeqMod = 1u << 16;

  void InitSeq(uint16_t seq, uint32_t timestamp) {
    baseSeq_ = seq;
    maxSeq_ = seq;
    maxTimestamp_ = timestamp;
    badSeq_ = kSeqMod + 1;
    cycles_ = 0;
    received_ = 0;
    receivedPrior_ = 0;
    expectedPrior_ = 0;
    gap_ = {};
  }

  const uint32_t maxDropout_;
  const uint32_t maxLate_;
  const uint32_t gapConfirmMs_;
  bool started_ = false;
  uint16_t maxSeq_ = 0;
  uint32_t maxTimestamp_ = 0;
  uint32_t cycles_ = 0;
  uint32_t baseSeq_ = 0;
  uint32_t badSeq_ = kSeqMod + 1;
  uint32_t received_ = 0;
  int64_t expectedPrior_ = 0;
  int64_t receivedPrior_ = 0;
  struct {
    bool open = false;  // the highest packet left a gap, and nothing moved past it
    uint32_t sinceMs = 0;
    uint32_t extendedBefore = 0;
  } gap_;
  uint32_t valid_ = 0;
  uint32_t released_ = 0;
};

// One step of a stream: a packet arriving, or a report.
struct SweepStep {
  bool report = false;
  uint16_t seq = 0;
  uint32_t timestamp = 0;
  uint32_t atMs = 0;
};

// One stream's arrivals: blocks of the sender's packets (20 ms apart, timestamps 160 on), each
// with some of loss alone and in bursts, reordering 1 to 5 deep and duplicates, and between
// blocks now and then a sender restart (new numbers, time going on), a pause of up to 1.5 s, a
// run of 1 to 10 packets far ahead or behind, or a single packet a little ahead. An inserted
// packet carries a timestamp between the stream's last and next, as a spoofed picture does;
// reordering stays within a block. Every fourth stream starts a few hundred numbers short of the
// wrap. Reports fall every 3 to 40 arrivals, in pauses, and 1 s after the last packet.
struct SweepScenario {
  std::vector<SweepStep> steps;
  std::string events;
};

inline SweepScenario MakeSweepScenario(std::mt19937& rng) {
  const auto uniform = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(rng);
  };
  const auto chance = [&](double p) { return std::bernoulli_distribution(p)(rng); };
  constexpr uint32_t kStep = 160;
  SweepScenario scenario;
  uint32_t nowMs = 0;
  int untilReport = uniform(3, 40);
  const auto arrive = [&](uint16_t seq, uint32_t timestamp) {
    scenario.steps.push_back({false, seq, timestamp, nowMs += 20});
    if (--untilReport == 0) {
      scenario.steps.push_back({true, 0, 0, nowMs});
      untilReport = uniform(3, 40);
    }
  };
  uint16_t seq = chance(0.25) ? static_cast<uint16_t>(65536 - uniform(1, 400))
                              : static_cast<uint16_t>(uniform(0, 65535));
  uint32_t timestamp = static_cast<uint32_t>(rng());
  const int blocks = uniform(3, 12);
  for (int b = 0; b < blocks; ++b) {
    std::vector<SweepStep> block;
    const int length = uniform(5, 60);
    for (int i = 0; i < length; ++i) block.push_back({false, seq++, timestamp += kStep, 0});
    const double lossRate =
        std::vector<double>{0, 0, 0.05, 0.2}[static_cast<size_t>(uniform(0, 3))];
    std::vector<SweepStep> kept;
    for (const SweepStep& packet : block) {
      if (!chance(lossRate)) kept.push_back(packet);
    }
    if (lossRate > 0) scenario.events += "loss ";
    if (kept.size() > 2 && chance(0.3)) {
      const size_t burst = static_cast<size_t>(uniform(1, 10));
      const size_t at = static_cast<size_t>(uniform(1, static_cast<int>(kept.size()) - 1));
      kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(at),
                 kept.begin() + static_cast<std::ptrdiff_t>(std::min(kept.size(), at + burst)));
      scenario.events += "burst ";
    }
    if (kept.size() > 1 && chance(0.4)) {
      for (int moves = uniform(1, 4); moves > 0; --moves) {
        const size_t from = static_cast<size_t>(uniform(0, static_cast<int>(kept.size()) - 2));
        const size_t to = std::min(kept.size() - 1, from + static_cast<size_t>(uniform(1, 5)));
        const SweepStep moved = kept[from];
        kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(from));
        kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(to), moved);
      }
      scenario.events += "reorder ";
    }
    if (!kept.empty() && chance(0.3)) {
      for (int copies = uniform(1, 3); copies > 0; --copies) {
        const size_t from = static_cast<size_t>(uniform(0, static_cast<int>(kept.size()) - 1));
        const size_t to = std::min(kept.size(), from + static_cast<size_t>(uniform(0, 5)));
        kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(to), kept[from]);
      }
      scenario.events += "duplicate ";
    }
    for (const SweepStep& packet : kept) arrive(packet.seq, packet.timestamp);
    if (b + 1 == blocks) break;
    const uint32_t between = timestamp + kStep / 2;
    const uint16_t last = static_cast<uint16_t>(seq - 1);
    switch (uniform(0, 6)) {
      case 0:
        seq = static_cast<uint16_t>(uniform(0, 65535));
        scenario.events += "restart ";
        break;
      case 1: {
        const int pauseMs = uniform(100, 1500);
        if (chance(0.5)) scenario.steps.push_back({true, 0, 0, nowMs + uniform(1, pauseMs)});
        nowMs += static_cast<uint32_t>(pauseMs);
        timestamp += static_cast<uint32_t>(pauseMs) * 8;
        scenario.events += "pause ";
        break;
      }
      case 2:
      case 3: {
        const int run = uniform(1, 10);
        const int away = (chance(0.5) ? 1 : -1) * uniform(300, 32000);
        for (int i = 0; i < run; ++i) arrive(static_cast<uint16_t>(last + away + i), between);
        scenario.events +=
            "run" + std::to_string(run) + (away > 0 ? "+" : "") + std::to_string(away) + " ";
        break;
      }
      case 4: {
        const int ahead = uniform(2, 255);
        arrive(static_cast<uint16_t>(last + ahead), between);
        scenario.events += "ahead+" + std::to_string(ahead) + " ";
        break;
      }
      default:
        break;
    }
  }
  scenario.steps.push_back({true, 0, 0, nowMs + 1000});
  return scenario;
}

// What a receiver under test shows after an arrival: whether it took the packet, its counters
// (those it shows), and at a report the report's figures.
struct SweepReport {
  uint8_t fractionLost = 0;
  uint32_t cumulativeLost = 0;
  uint32_t extendedHighest = 0;
};

struct SweepResult {
  size_t scenarios = 0;
  size_t arrivals = 0;
  size_t reports = 0;
  size_t mismatchedScenarios = 0;
  // Streams in which each figure once differed from the reference.
  size_t taken = 0, counted = 0, received = 0, cumulativeLost = 0, extendedHighest = 0,
         fractionLost = 0;
  std::vector<std::string> firstMismatches;  // of the first few streams unlike it

  std::string Summary() const {
    char text[320];
    std::snprintf(text, sizeof(text),
                  "%zu streams, %zu arrivals, %zu reports; streams unlike the reference: %zu "
                  "(in packets taken %zu, packets counted %zu, received %zu, cumulative lost %zu, "
                  "extended highest %zu, fraction lost %zu)",
                  scenarios, arrivals, reports, mismatchedScenarios, taken, counted, received,
                  cumulativeLost, extendedHighest, fractionLost);
    return text;
  }
};

// Runs `scenarios` streams of seed `seed` through receivers made by `make`, against the
// reference with the receiver's `maxDropout`, `maxLate` and `gapConfirmMs`. A receiver has
// bool Feed(uint16_t seq, uint32_t timestamp, uint32_t atMs) (whether it took the packet:
// delivered it), uint32_t Counted() (packets it delivered and counted in all, across
// re-synchronisations), std::optional<uint32_t> Received() (the count since the base, where it
// shows one) and SweepReport Report(uint32_t atMs) (closes a report interval).
template <class Make>
SweepResult RunSequenceSweep(uint32_t seed, size_t scenarios, uint16_t maxDropout, uint16_t maxLate,
                             uint32_t gapConfirmMs, Make make) {
  std::mt19937 rng(seed);
  SweepResult result;
  for (size_t n = 0; n < scenarios; ++n) {
    const SweepScenario scenario = MakeSweepScenario(rng);
    auto subject = make();
    ReferenceSource reference(maxDropout, maxLate, gapConfirmMs);
    bool taken = false, counted = false, received = false, cumulative = false, extended = false,
         fraction = false;
    std::string first;
    const auto note = [&](bool& figure, size_t at, const char* name, int64_t got, int64_t want) {
      if (first.empty()) {
        first = "stream " + std::to_string(n) + " (" + scenario.events + ") step " +
                std::to_string(at) + " of " + std::to_string(scenario.steps.size()) + ": " + name +
                " " + std::to_string(got) + ", reference " + std::to_string(want);
      }
      figure = true;
    };
    for (size_t i = 0; i < scenario.steps.size(); ++i) {
      const SweepStep& step = scenario.steps[i];
      if (!step.report) {
        ++result.arrivals;
        const bool took = subject.Feed(step.seq, step.timestamp, step.atMs);
        const bool valid = reference.Update(step.seq, step.timestamp, step.atMs);
        if (took != valid) note(taken, i, "taken", took, valid);
        if (subject.Counted() != reference.delivered()) {
          note(counted, i, "counted in all", subject.Counted(), reference.delivered());
        }
        const std::optional<uint32_t> since = subject.Received();
        if (since && *since != reference.received()) {
          note(received, i, "received", *since, reference.received());
        }
        continue;
      }
      ++result.reports;
      const SweepReport got = subject.Report(step.atMs);
      const ReferenceSource::Report want = reference.TakeReport(step.atMs);
      // The report block's field is 24 bits; the receiver's figure is unsigned.
      const int64_t wantLost = std::clamp<int64_t>(want.lost, 0, 0x7FFFFF);
      if (got.cumulativeLost != wantLost) {
        note(cumulative, i, "cumulative lost", got.cumulativeLost, wantLost);
      }
      if (got.extendedHighest != want.extendedMax) {
        note(extended, i, "extended highest", got.extendedHighest, want.extendedMax);
      }
      if (want.fraction < 256 && got.fractionLost != want.fraction) {
        note(fraction, i, "fraction lost", got.fractionLost, want.fraction);
      }
    }
    ++result.scenarios;
    result.taken += taken;
    result.counted += counted;
    result.received += received;
    result.cumulativeLost += cumulative;
    result.extendedHighest += extended;
    result.fractionLost += fraction;
    if (!first.empty()) {
      ++result.mismatchedScenarios;
      if (result.firstMismatches.size() < 5) result.firstMismatches.push_back(first);
    }
  }
  return result;
}

}  // namespace tessaromedia::test
