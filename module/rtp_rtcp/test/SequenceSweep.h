#pragma once

// A reference of RFC 3550's receive counters (A.1 and A.3, as written there), with each departure
// a receiver documents a switch of its own, and a seeded sweep of arrival orders that holds a
// receiver's figures to it: loss, bursts, reordering up to 20 deep across reports and the wrap,
// duplicates, pauses, outages of 50 to 5000 packets, restarts, and spoofed packets of every
// distance and timestamp while the real stream goes on.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "module/rtp_rtcp/source/RtpReceiveSequence.h"

namespace tessaromedia::test {

// The receiver's departures from A.1/A.3, each a switch of the reference.
enum Departure : uint32_t {
  // The first packet starts the source (A.1: two in sequence after a probation).
  kFollowAtOnce = 1u << 0,
  // A packet is taken at once only up to `reach` ahead (and twice the numbers the time since the
  // newest packet holds at the stream's pace), or less than `maxLate` behind (and not more than
  // `reach` before the first number counted, sent no later than the first and arriving within
  // `gapConfirmMs` of it), its timestamp not further ahead of the newest one
  // than the time passed (plus `leadMs`) nor `lagMs` behind it (A.1: up to MAX_DROPOUT ahead and
  // MAX_MISORDER behind, any timestamp).
  kStreamReach = 1u << 1,
  // A number already taken is not counted (A.1 counts duplicates); at the highest number with
  // another timestamp it is delivered all the same, else dropped.
  kDuplicatesDropped = 1u << 2,
  // Packets away from the stream are held in runs; a run is taken only once the stream was silent
  // for a while (A.1: any two in sequence re-synchronise at once).
  kAdoptAfterSilence = 1u << 3,
  // A run taken less than MAX_DROPOUT ahead whose first timestamp is not behind the newest nor
  // further ahead than the time passed goes on with the stream: its gap is lost (A.1, two in
  // sequence past the jump, re-synchronises).
  kRunGoesOn = 1u << 4,
  // A re-synchronisation of the same source keeps the loss counted before (A.1 starts again).
  kKeepCumulative = 1u << 5,
  // A report leaves out numbers above a gap a packet taken at once opened less than
  // `gapConfirmMs` ago, in expected and received alike (A.3 reports up to the highest).
  kPendingGap = 1u << 6,
};

struct DepartureName {
  Departure departure;
  const char* name;
};
inline constexpr DepartureName kDepartures[] = {
    {kFollowAtOnce, "first packet followed at once"},
    {kStreamReach, "reach and timestamps of the stream"},
    {kDuplicatesDropped, "duplicates not counted"},
    {kAdoptAfterSilence, "runs away taken after the stream's silence"},
    {kRunGoesOn, "a run taken ahead goes on with the stream"},
    {kKeepCumulative, "a restart keeps the cumulative loss"},
    {kPendingGap, "a pending gap left out of a report"},
};
inline constexpr uint32_t kAllDepartures = kFollowAtOnce | kStreamReach | kDuplicatesDropped |
                                           kAdoptAfterSilence | kRunGoesOn | kKeepCumulative |
                                           kPendingGap;

// The receiver's figures the departures name.
struct SweepLimits {
  uint16_t reach = 0;
  uint16_t maxLate = 0;
  uint16_t maxDropout = 3000;  // A.1 MAX_DROPOUT
  uint32_t gapConfirmMs = 0;
  uint32_t leadMs = 0;
  uint32_t lagMs = 0;
  uint32_t minSilenceMs = 0;
  uint32_t maxSilenceMs = 0;
  uint32_t silenceGapFactor = 0;
  size_t silenceGaps = 0;
  size_t runs = 0;
  uint32_t minRunPackets = 0;
  uint32_t minRunSpanMs = 0;
};

// The figures RtpReceiveSequence documents for its departures.
inline SweepLimits SweepLimitsOfTheReceiver() {
  using Sequence = RtpReceiveSequence;
  SweepLimits limits;
  limits.reach = Sequence::kMaxReach;
  limits.maxLate = Sequence::kMaxLate;
  limits.maxDropout = Sequence::kMaxDropout;
  limits.gapConfirmMs = Sequence::kGapConfirmMs;
  limits.leadMs = Sequence::kMaxTimestampLeadMs;
  limits.lagMs = Sequence::kMaxTimestampLagMs;
  limits.minSilenceMs = Sequence::kMinSilenceMs;
  limits.maxSilenceMs = Sequence::kMaxSilenceMs;
  limits.silenceGapFactor = Sequence::kSilenceGapFactor;
  limits.silenceGaps = Sequence::kSilenceGaps;
  limits.runs = Sequence::kMaxRuns;
  limits.minRunPackets = Sequence::kMinRunPackets;
  limits.minRunSpanMs = Sequence::kMinRunSpanMs;
  return limits;
}

// One packet as the reference and the receivers see it.
struct SweepPacket {
  uint32_t ssrc = 0;
  uint16_t seq = 0;
  uint32_t timestamp = 0;
  uint32_t atMs = 0;
};

// One followed source's counters after RFC 3550 A.1 (update_seq, init_seq) and A.3 (the report
// block), with the switches of `departures`. Without kAdoptAfterSilence another source is
// followed from its second packet in sequence (A.1's probation of a new source).
class ReferenceSource {
 public:
  ReferenceSource(const SweepLimits& limits, uint32_t departures, uint32_t rate)
      : limits_(limits), departures_(departures), rate_(rate) {}

  // update_seq for one arrival: the packets delivered with it (0: it is not taken; more than 1:
  // packets that waited go with it).
  uint32_t Arrive(const SweepPacket& p) {
    const bool followed = !following_ || p.ssrc == ssrc_;
    if (!followed) return Away(p, /*followed=*/false);
    if (!following_) {
      following_ = true;
      ssrc_ = p.ssrc;
      if (On(kFollowAtOnce)) {
        InitSeq(p);
        return Take(p, /*advance=*/false, /*pendingGap=*/false);
      }
      // A.1: a new source is on probation until MIN_SEQUENTIAL packets in sequence.
      maxSeq_ = static_cast<uint16_t>(p.seq - 1);
      probation_ = kMinSequential;
    }
    if (probation_ > 0) return Probation(p);
    const uint16_t udelta = static_cast<uint16_t>(p.seq - maxSeq_);
    switch (Place(p, udelta)) {
      case kInOrder:
        return Take(p, /*advance=*/true, /*pendingGap=*/true);
      case kReordered:
        return Take(p, /*advance=*/false, /*pendingGap=*/false);
      case kDropped:
        return 0;
      case kRepeated:
        return 1;  // delivered, not counted
      case kAway:
        break;
    }
    return Away(p, /*followed=*/true);
  }

  struct Report {
    int64_t lost = 0;  // cumulative, signed
    uint32_t extendedMax = 0;
    int fraction = 0;  // 256 would not fit the report's field
  };
  Report TakeReport(uint32_t nowMs) {
    Report report;
    const int64_t extendedMax = int64_t{cycles_} + maxSeq_;
    int64_t cut = extendedMax;
    if (On(kPendingGap)) {
      for (const Gap& gap : gaps_) {
        if (nowMs - gap.openedAtMs >= limits_.gapConfirmMs) continue;
        for (int64_t n = gap.from; n <= gap.to; ++n) {
          if (counted_.count(n) == 0 && extendedMax - n < limits_.maxLate && n - 1 < cut) {
            cut = n - 1;
            break;
          }
        }
      }
    }
    int64_t received = received_;
    for (auto it = counted_.upper_bound(cut); it != counted_.end(); ++it) {
      received -= it->second.times;
    }
    report.extendedMax = static_cast<uint32_t>(cut);
    const int64_t expected = cut - baseSeq_ + 1;
    report.lost = expected - received + carried_;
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

  bool valid() const { return following_ && probation_ == 0; }
  uint32_t received() const { return static_cast<uint32_t>(received_); }

 private:
  static constexpr uint32_t kSeqMod = 1u << 16;
  static constexpr uint32_t kMaxMisorder = 100;  // A.1 MAX_MISORDER
  static constexpr uint32_t kMinSequential = 2;  // A.1 MIN_SEQUENTIAL
  enum PlaceKind { kInOrder, kReordered, kDropped, kRepeated, kAway };

  bool On(Departure departure) const { return (departures_ & departure) != 0; }

  // The extended number of a packet `udelta` from the highest (below 0 before the first cycle).
  int64_t Extended(uint16_t udelta) const {
    return int64_t{cycles_} + maxSeq_ + static_cast<int16_t>(udelta);
  }

  PlaceKind Place(const SweepPacket& p, uint16_t udelta) const {
    // A number taken again is not counted: at the highest with another timestamp it is delivered
    // all the same, else dropped.
    const auto taken = counted_.find(Extended(udelta));
    PlaceKind duplicate = kReordered;
    if (On(kDuplicatesDropped) && taken != counted_.end()) {
      duplicate = udelta == 0 && taken->second.timestamp != p.timestamp ? kRepeated : kDropped;
    }
    if (On(kStreamReach)) {
      const int16_t d = static_cast<int16_t>(udelta);
      if (d > 0) {
        const int64_t elapsedMs = std::max<int64_t>(0, static_cast<int32_t>(p.atMs - newestAtMs_));
        const uint64_t reach =
            std::min<uint64_t>(NumbersAccountedFor(static_cast<uint64_t>(elapsedMs) * rate_ / 1000),
                               limits_.maxDropout - 1u);
        return static_cast<uint64_t>(d) <= reach && TimestampFits(p) ? kInOrder : kAway;
      }
      if (-d >= limits_.maxLate || Extended(udelta) < int64_t{baseSeq_} - limits_.reach ||
          !TimestampFits(p)) {
        return kAway;
      }
      // Before the first number: sent no later than the first, arriving within gapConfirmMs of it.
      if (Extended(udelta) < int64_t{baseSeq_} &&
          (static_cast<int32_t>(p.timestamp - baseTimestamp_) > 0 ||
           static_cast<int32_t>(p.atMs - startAtMs_) >= static_cast<int32_t>(limits_.gapConfirmMs))) {
        return kAway;
      }
      return duplicate;
    }
    if (udelta < limits_.maxDropout) return udelta == 0 ? duplicate : kInOrder;
    if (udelta <= kSeqMod - kMaxMisorder) return kAway;  // a very large jump
    return duplicate;
  }

  // The newest timestamp taken ahead, moved on by the time passed since it came, bounds the
  // packet's; it is not older than lagMs behind it either.
  bool TimestampFits(const SweepPacket& p) const {
    if (rate_ == 0) return true;
    const int64_t sinceNewest = static_cast<int32_t>(p.timestamp - newestTimestamp_);
    const int64_t elapsedMs = std::max<int64_t>(0, static_cast<int32_t>(p.atMs - newestAtMs_));
    return sinceNewest * 1000 - elapsedMs * rate_ <= int64_t{limits_.leadMs} * rate_ &&
           sinceNewest * 1000 >= -int64_t{limits_.lagMs} * rate_;
  }

  uint32_t Probation(const SweepPacket& p) {
    if (p.seq == static_cast<uint16_t>(maxSeq_ + 1)) {
      --probation_;
      maxSeq_ = p.seq;
      if (probation_ == 0) {
        InitSeq(p);
        return Take(p, /*advance=*/false, /*pendingGap=*/false);
      }
    } else {
      probation_ = kMinSequential - 1;
      maxSeq_ = p.seq;
    }
    return 0;
  }

  void InitSeq(const SweepPacket& p) {
    baseSeq_ = p.seq;
    maxSeq_ = p.seq;
    badSeq_ = kSeqMod + 1;
    cycles_ = 0;
    received_ = 0;
    receivedPrior_ = 0;
    expectedPrior_ = 0;
    counted_.clear();
    gaps_.clear();
    newestTimestamp_ = p.timestamp;
    newestAtMs_ = p.atMs;
    baseTimestamp_ = p.timestamp;
    startAtMs_ = p.atMs;
  }

  // Counts a packet taken: moving the highest to it when `advance` (with a pending gap behind it
  // when `pendingGap`), or where it stands.
  uint32_t Take(const SweepPacket& p, bool advance, bool pendingGap) {
    const uint16_t udelta = static_cast<uint16_t>(p.seq - maxSeq_);
    const int64_t extended = Extended(udelta);
    if (advance && udelta != 0) {
      if (udelta > 1 && pendingGap) gaps_.push_back({Extended(1), extended - 1, p.atMs});
      if (p.seq < maxSeq_) cycles_ += kSeqMod;  // wrapped
      maxSeq_ = p.seq;
      if (static_cast<int32_t>(p.timestamp - newestTimestamp_) > 0) {
        newestTimestamp_ = p.timestamp;
        newestAtMs_ = p.atMs;
      }
    }
    ++received_;
    Counted& counted = counted_[extended];
    ++counted.times;
    counted.timestamp = p.timestamp;
    NoteTaken(p.atMs);
    runs_.clear();  // the stream goes on
    return 1;
  }

  // The time between the packets taken, for the stream's silence.
  void NoteTaken(uint32_t atMs) {
    if (hasTaken_) {
      const int32_t gap = static_cast<int32_t>(atMs - lastTakenMs_);
      if (gap <= 0) return;
      recentGaps_.push_back(static_cast<uint32_t>(gap));
      if (recentGaps_.size() > limits_.silenceGaps) recentGaps_.erase(recentGaps_.begin());
    }
    hasTaken_ = true;
    lastTakenMs_ = atMs;
  }

  uint32_t SilenceMs() const {
    uint32_t longest = 0;
    for (uint32_t gap : recentGaps_) longest = std::max(longest, gap);
    return std::clamp(longest * limits_.silenceGapFactor, limits_.minSilenceMs,
                      limits_.maxSilenceMs);
  }

  struct Run {
    uint32_t ssrc = 0;
    uint16_t newest = 0;
    uint64_t lastUse = 0;
    std::vector<SweepPacket> packets;
  };

  uint32_t Away(const SweepPacket& p, bool followed) {
    if (!On(kAdoptAfterSilence)) return TwoInSequence(p, followed);
    // The run of its source whose newest number is nearest, within the reach; of two as near,
    // the one with more packets, then the one extended last.
    Run* run = nullptr;
    for (Run& r : runs_) {
      const int distance = std::abs(static_cast<int16_t>(p.seq - r.newest));
      if (r.ssrc != p.ssrc || distance == 0 || distance > limits_.reach) continue;
      if (run == nullptr) {
        run = &r;
        continue;
      }
      const int best = std::abs(static_cast<int16_t>(p.seq - run->newest));
      if (std::make_tuple(-distance, r.packets.size(), r.lastUse) >
          std::make_tuple(-best, run->packets.size(), run->lastUse)) {
        run = &r;
      }
    }
    if (run == nullptr) {
      if (runs_.size() < limits_.runs) {
        runs_.emplace_back();
        run = &runs_.back();
      } else {
        // In place of the shortest run, the least recently extended of those.
        run = &*std::min_element(runs_.begin(), runs_.end(), [](const Run& a, const Run& b) {
          return a.packets.size() != b.packets.size() ? a.packets.size() < b.packets.size()
                                                      : a.lastUse < b.lastUse;
        });
      }
      *run = Run{p.ssrc, p.seq, 0, {}};
    }
    run->packets.push_back(p);
    if (static_cast<int16_t>(p.seq - run->newest) > 0) run->newest = p.seq;
    run->lastUse = ++uses_;
    if (run->packets.size() < limits_.minRunPackets) return 0;
    // The run came for a while, and the stream was silent for a while.
    if (static_cast<int32_t>(p.atMs - run->packets.front().atMs) <
        static_cast<int32_t>(limits_.minRunSpanMs)) {
      return 0;
    }
    if (hasTaken_ &&
        static_cast<int32_t>(p.atMs - lastTakenMs_) < static_cast<int32_t>(SilenceMs())) {
      return 0;
    }
    const std::vector<SweepPacket> packets = run->packets;
    runs_.clear();
    return Adopt(packets, followed);
  }

  uint32_t Adopt(const std::vector<SweepPacket>& packets, bool followed) {
    const SweepPacket& first = packets.front();
    const bool sameSource = followed && valid();
    const uint16_t ahead = static_cast<uint16_t>(first.seq - maxSeq_);
    const bool goesOn =
        sameSource && On(kRunGoesOn) && ahead >= 1 && ahead < limits_.maxDropout &&
        (rate_ == 0 ||
         (static_cast<int32_t>(first.timestamp - newestTimestamp_) >= 0 && TimestampFits(first)));
    recentGaps_.clear();
    hasTaken_ = false;
    if (!goesOn) Resync(first, sameSource);
    for (size_t i = goesOn ? 0 : 1; i < packets.size(); ++i) {
      const SweepPacket& q = packets[i];
      const uint16_t udelta = static_cast<uint16_t>(q.seq - maxSeq_);
      if (static_cast<int16_t>(udelta) > 0) {
        Take(q, /*advance=*/true, /*pendingGap=*/false);
      } else if (counted_.count(Extended(udelta)) == 0) {
        Take(q, /*advance=*/false, /*pendingGap=*/false);
      }
    }
    return static_cast<uint32_t>(packets.size());
  }

  // The reach and twice the numbers `span` timestamp units hold at the stream's own pace so far
  // (its numbers over its timestamps since the base).
  uint64_t NumbersAccountedFor(uint64_t span) const {
    const uint64_t numbers = cycles_ + maxSeq_ - baseSeq_;
    const uint64_t streamSpan = static_cast<uint32_t>(newestTimestamp_ - baseTimestamp_);
    if (streamSpan == 0) return limits_.reach;
    return limits_.reach +
           2 * std::min<uint64_t>(numbers * std::min<uint64_t>(span, UINT32_MAX) / streamSpan,
                                  1u << 30);
  }

  void Resync(const SweepPacket& first, bool sameSource) {
    carried_ = sameSource && On(kKeepCumulative)
                   ? carried_ + (static_cast<int64_t>(cycles_ + maxSeq_) - baseSeq_ + 1 - received_)
                   : 0;
    ssrc_ = first.ssrc;
    probation_ = 0;
    InitSeq(first);
    Take(first, /*advance=*/false, /*pendingGap=*/false);
  }

  // A.1's re-synchronisation: the second of two packets in sequence away from the stream (or of
  // another source) starts the counters there; the first was not valid.
  uint32_t TwoInSequence(const SweepPacket& p, bool followed) {
    if (followed && p.seq == badSeq_) {
      carried_ =
          On(kKeepCumulative)
              ? carried_ + (static_cast<int64_t>(cycles_ + maxSeq_) - baseSeq_ + 1 - received_)
              : 0;
      InitSeq(p);
      return Take(p, /*advance=*/false, /*pendingGap=*/false);
    }
    if (!followed && otherWaiting_ && otherSsrc_ == p.ssrc && otherNext_ == p.seq) {
      otherWaiting_ = false;
      carried_ = 0;
      ssrc_ = p.ssrc;
      probation_ = 0;
      InitSeq(p);
      return Take(p, /*advance=*/false, /*pendingGap=*/false);
    }
    if (followed) {
      badSeq_ = (p.seq + 1u) & (kSeqMod - 1);
    } else {
      otherWaiting_ = true;
      otherSsrc_ = p.ssrc;
      otherNext_ = static_cast<uint16_t>(p.seq + 1);
    }
    return 0;
  }

  const SweepLimits limits_;
  const uint32_t departures_;
  const uint32_t rate_;
  bool following_ = false;
  uint32_t ssrc_ = 0;
  uint32_t probation_ = 0;
  // A.1's source state.
  uint16_t maxSeq_ = 0;
  uint32_t cycles_ = 0;
  uint32_t baseSeq_ = 0;
  uint32_t badSeq_ = kSeqMod + 1;
  int64_t received_ = 0;
  int64_t expectedPrior_ = 0;
  int64_t receivedPrior_ = 0;
  // The departures' state.
  struct Counted {
    int times = 0;
    uint32_t timestamp = 0;  // of the last taken
  };
  std::map<int64_t, Counted> counted_;  // by extended number
  struct Gap {
    int64_t from = 0;
    int64_t to = 0;
    uint32_t openedAtMs = 0;
  };
  std::vector<Gap> gaps_;
  uint32_t newestTimestamp_ = 0;
  uint32_t newestAtMs_ = 0;
  uint32_t baseTimestamp_ = 0;
  uint32_t startAtMs_ = 0;
  int64_t carried_ = 0;
  std::vector<Run> runs_;
  uint64_t uses_ = 0;
  bool hasTaken_ = false;
  uint32_t lastTakenMs_ = 0;
  std::vector<uint32_t> recentGaps_;
  bool otherWaiting_ = false;
  uint32_t otherSsrc_ = 0;
  uint16_t otherNext_ = 0;
};

// The kinds of a spoofed packet's timestamp, against the stream's newest one when it is sent.
enum class SpoofTimestamp { kBehind, kEqual, kHalfAStep, kSecondOn, kTenSecondsOn, kRandom };

// One step of a stream: a packet arriving, or a report. `spoof`: which spoof event sent it, -1 for
// the sender's own packets.
struct SweepStep {
  bool report = false;
  SweepPacket packet;
  bool marker = false;
  int spoof = -1;
};

// A run of spoofed packets sent between two of the stream's.
struct SweepSpoof {
  int32_t distance = 0;  // of its first number from the stream's newest
  size_t packets = 0;
  SpoofTimestamp timestamp = SpoofTimestamp::kEqual;
  bool otherSsrc = false;
};

struct SweepScenario {
  std::vector<SweepStep> steps;
  std::vector<SweepSpoof> spoofs;
  std::string events;
};

inline constexpr uint32_t kSweepSsrc = 0x77;
inline constexpr uint32_t kSweepRate = 8000;  // 20 ms packets, 160 timestamp units apart

// One stream's arrivals: blocks of the sender's packets (20 ms apart, timestamps 160 on), each
// with loss alone and in bursts, reordering 1 to 20 deep and duplicates, spoofed runs among them
// now and then (singles, pairs and runs of 3 to 10 at any distance up to 3000 either way or far,
// with timestamps behind, equal, half a step on, 1 s or 10 s on or random, some of another
// source), and between blocks now and then a restart (new numbers, now and then of a new
// source, time going on), a pause of up to 1.5 s or an outage of 50 to 5000 packets. Every
// fourth stream starts a few hundred numbers short of the wrap. Reports fall every 3 to 40
// arrivals, in pauses and outages, and 1 s after the last packet.
inline SweepScenario MakeSweepScenario(std::mt19937& rng) {
  const auto uniform = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(rng);
  };
  const auto chance = [&](double p) { return std::bernoulli_distribution(p)(rng); };
  constexpr uint32_t kStep = 160;
  SweepScenario scenario;
  uint32_t nowMs = static_cast<uint32_t>(rng());
  uint32_t ssrc = kSweepSsrc;
  int untilReport = uniform(3, 40);
  const auto arrive = [&](const SweepPacket& packet, int spoof, uint32_t atMs) {
    SweepStep step;
    step.packet = packet;
    step.packet.atMs = atMs;
    step.marker = chance(0.3);
    step.spoof = spoof;
    scenario.steps.push_back(step);
    if (--untilReport == 0) {
      SweepStep report;
      report.report = true;
      report.packet.atMs = atMs;
      scenario.steps.push_back(report);
      untilReport = uniform(3, 40);
    }
  };
  const auto report = [&](uint32_t atMs) {
    SweepStep step;
    step.report = true;
    step.packet.atMs = atMs;
    scenario.steps.push_back(step);
  };
  uint16_t seq = chance(0.25) ? static_cast<uint16_t>(65536 - uniform(1, 400))
                              : static_cast<uint16_t>(uniform(0, 65535));
  uint32_t timestamp = static_cast<uint32_t>(rng());
  // A spoofed run sent `atMs` while the stream's newest number is `newest`, its newest timestamp
  // `stamp`.
  const auto spoof = [&](uint16_t newest, uint32_t stamp, uint32_t atMs) {
    SweepSpoof event;
    event.distance =
        chance(0.8) ? uniform(-3000, 3000) : (chance(0.5) ? 1 : -1) * uniform(3001, 32767);
    if (event.distance == 0) event.distance = 1;
    const int size = uniform(0, 2);
    event.packets = size == 0 ? 1 : size == 1 ? 2 : static_cast<size_t>(uniform(3, 10));
    event.timestamp = static_cast<SpoofTimestamp>(uniform(0, 5));
    event.otherSsrc = chance(0.1);
    uint32_t spoofStamp = stamp;
    switch (event.timestamp) {
      case SpoofTimestamp::kBehind:
        spoofStamp -= kStep * static_cast<uint32_t>(uniform(1, 50));
        break;
      case SpoofTimestamp::kEqual:
        break;
      case SpoofTimestamp::kHalfAStep:
        spoofStamp += kStep / 2;
        break;
      case SpoofTimestamp::kSecondOn:
        spoofStamp += kSweepRate;
        break;
      case SpoofTimestamp::kTenSecondsOn:
        spoofStamp += 10 * kSweepRate;
        break;
      case SpoofTimestamp::kRandom:
        spoofStamp = static_cast<uint32_t>(rng());
        break;
    }
    const int index = static_cast<int>(scenario.spoofs.size());
    scenario.spoofs.push_back(event);
    for (size_t i = 0; i < event.packets; ++i) {
      SweepPacket packet;
      packet.ssrc = event.otherSsrc ? ssrc ^ 0x5A5A0000u : ssrc;
      packet.seq = static_cast<uint16_t>(newest + event.distance + static_cast<int32_t>(i));
      packet.timestamp =
          spoofStamp +
          (event.timestamp == SpoofTimestamp::kRandom ? 0 : kStep * static_cast<uint32_t>(i));
      arrive(packet, index, atMs + 1 + static_cast<uint32_t>(i));
    }
    scenario.events +=
        "spoof" + std::to_string(event.packets) + "@" + std::to_string(event.distance) + "/" +
        std::to_string(static_cast<int>(event.timestamp)) + (event.otherSsrc ? "o" : "") + " ";
  };

  const int blocks = uniform(3, 12);
  for (int b = 0; b < blocks; ++b) {
    std::vector<SweepPacket> block;
    const int length = uniform(5, 60);
    for (int i = 0; i < length; ++i) {
      block.push_back({ssrc, seq++, timestamp += kStep, 0});
    }
    const double lossRate =
        std::vector<double>{0, 0, 0.05, 0.2}[static_cast<size_t>(uniform(0, 3))];
    std::vector<SweepPacket> kept;
    for (const SweepPacket& packet : block) {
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
      int deepest = 0;
      for (int moves = uniform(1, 4); moves > 0; --moves) {
        const size_t from = static_cast<size_t>(uniform(0, static_cast<int>(kept.size()) - 2));
        const int depth = uniform(1, 20);
        const size_t to = std::min(kept.size() - 1, from + static_cast<size_t>(depth));
        deepest = std::max(deepest, static_cast<int>(to - from));
        const SweepPacket moved = kept[from];
        kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(from));
        kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(to), moved);
      }
      scenario.events += "reorder" + std::to_string(deepest) + " ";
    }
    if (!kept.empty() && chance(0.3)) {
      for (int copies = uniform(1, 3); copies > 0; --copies) {
        const size_t from = static_cast<size_t>(uniform(0, static_cast<int>(kept.size()) - 1));
        const size_t to = std::min(kept.size(), from + static_cast<size_t>(uniform(0, 5)));
        kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(to), kept[from]);
      }
      scenario.events += "duplicate ";
    }
    const bool spoofed = chance(0.5);
    uint16_t newest = static_cast<uint16_t>(block.front().seq - 1);
    uint32_t newestStamp = block.front().timestamp - kStep;
    for (size_t i = 0; i < kept.size(); ++i) {
      arrive(kept[i], -1, nowMs += 20);
      if (static_cast<int16_t>(kept[i].seq - newest) > 0) {
        newest = kept[i].seq;
        newestStamp = kept[i].timestamp;
      }
      // Spoofs go between the stream's packets once it has settled after a restart or an
      // outage, never after the block's last: the real stream goes on after them.
      if (spoofed && i >= 10 && i + 1 < kept.size() && chance(0.15)) {
        spoof(newest, newestStamp, nowMs);
      }
    }
    if (b + 1 == blocks) break;
    switch (uniform(0, 6)) {
      case 0:
        seq = static_cast<uint16_t>(uniform(0, 65535));
        if (chance(0.3)) ssrc ^= 0x01010000u;
        scenario.events += "restart ";
        break;
      case 1: {
        const int pauseMs = uniform(100, 1500);
        if (chance(0.5)) report(nowMs + static_cast<uint32_t>(uniform(1, pauseMs)));
        nowMs += static_cast<uint32_t>(pauseMs);
        timestamp += static_cast<uint32_t>(pauseMs) * (kSweepRate / 1000);
        scenario.events += "pause ";
        break;
      }
      case 2: {
        const int lost = uniform(50, 5000);
        if (chance(0.5)) report(nowMs + static_cast<uint32_t>(uniform(1, lost * 20)));
        nowMs += static_cast<uint32_t>(lost) * 20;
        timestamp += static_cast<uint32_t>(lost) * kStep;
        seq = static_cast<uint16_t>(seq + lost);
        scenario.events += "outage" + std::to_string(lost) + " ";
        break;
      }
      default:
        break;
    }
  }
  report(nowMs + 1000);
  return scenario;
}

// The scenario with its spoofed packets left out (its reports where they were).
inline SweepScenario WithoutSpoofs(const SweepScenario& scenario) {
  SweepScenario clean = scenario;
  clean.steps.clear();
  for (const SweepStep& step : scenario.steps) {
    if (step.report || step.spoof < 0) clean.steps.push_back(step);
  }
  return clean;
}

// What a receiver under test shows at a report.
struct SweepReport {
  uint8_t fractionLost = 0;
  uint32_t cumulativeLost = 0;
  uint32_t extendedHighest = 0;
  bool operator==(const SweepReport& other) const {
    return fractionLost == other.fractionLost && cumulativeLost == other.cumulativeLost &&
           extendedHighest == other.extendedHighest;
  }
};

// The streams in which the receiver differed from the reference with `departures`, by figure.
struct SweepMismatches {
  size_t streams = 0;
  size_t taken = 0, counted = 0, received = 0, cumulativeLost = 0, extendedHighest = 0,
         fractionLost = 0;
  std::vector<std::string> first;  // of the first few streams unlike it
};

struct SweepResult {
  size_t scenarios = 0;
  size_t arrivals = 0;
  size_t reports = 0;
  size_t spoofs = 0;
  size_t spoofedPackets = 0;
  size_t outages = 0;
  SweepMismatches faults;                         // against every departure
  std::vector<SweepMismatches> withoutDeparture;  // one per kDepartures entry
  SweepMismatches rfc;                            // against A.1/A.3 as written
  // Spoofed packets the receiver took, by whether the reference took them: those within the
  // stream's reach with timestamps it accounts for (as the stream's own would be) and those away
  // from it.
  size_t spoofedTakenInReach = 0;
  size_t spoofedTakenAway = 0;
  // Streams whose figures or delivered packets moved with their spoofs though the reference took
  // none of them.
  size_t movedByAwaySpoofs = 0;
  size_t streamsWithOnlyAwaySpoofs = 0;
  // Streams left out of that: spoofed while the stream's packets waited to be taken (a restart's
  // or an outage's end), which a spoof may join.
  size_t streamsSpoofedWhileHeld = 0;
  std::vector<std::string> firstMoved;

  std::string Summary() const {
    std::string text = std::to_string(scenarios) + " streams, " + std::to_string(arrivals) +
                       " arrivals, " + std::to_string(reports) + " reports, " +
                       std::to_string(spoofs) + " spoofed runs (" + std::to_string(spoofedPackets) +
                       " packets), " + std::to_string(outages) +
                       " outages; unlike the reference with every departure: " + Figures(faults) +
                       "; unlike RFC 3550 as written: " + Figures(rfc);
    for (size_t i = 0; i < withoutDeparture.size(); ++i) {
      text += "\n  without \"" + std::string(kDepartures[i].name) +
              "\": " + Figures(withoutDeparture[i]);
    }
    text += "\n  spoofed packets taken: " + std::to_string(spoofedTakenInReach) +
            " within the stream's reach, " + std::to_string(spoofedTakenAway) +
            " away from it; streams moved by spoofs away from it: " +
            std::to_string(movedByAwaySpoofs) + " of " + std::to_string(streamsWithOnlyAwaySpoofs) +
            " (" + std::to_string(streamsSpoofedWhileHeld) +
            " more spoofed while the stream's own packets waited)";
    return text;
  }
  static std::string Figures(const SweepMismatches& m) {
    char text[320];
    std::snprintf(text, sizeof(text),
                  "%zu streams (taken %zu, counted %zu, received %zu, cumulative lost %zu, "
                  "extended highest %zu, fraction lost %zu)",
                  m.streams, m.taken, m.counted, m.received, m.cumulativeLost, m.extendedHighest,
                  m.fractionLost);
    return text;
  }
};

// What a receiver did with a stream: per arrival whether it took it and how many packets it had
// delivered in all, and each report.
struct SweepRun {
  std::vector<bool> taken;
  std::vector<uint32_t> delivered;
  std::vector<std::optional<uint32_t>> received;
  std::vector<SweepReport> reports;
};

// A receiver has bool Feed(const SweepStep&) (whether it took the packet: delivered it),
// uint32_t Counted() (packets it delivered in all, waiting ones included),
// std::optional<uint32_t> Received() (the count since the base, where it shows one) and
// SweepReport Report(uint32_t atMs) (closes a report interval).
template <class Receiver>
SweepRun RunReceiver(const SweepScenario& scenario, Receiver& receiver) {
  SweepRun run;
  for (const SweepStep& step : scenario.steps) {
    if (step.report) {
      run.reports.push_back(receiver.Report(step.packet.atMs));
      continue;
    }
    run.taken.push_back(receiver.Feed(step));
    run.delivered.push_back(receiver.Counted());
    run.received.push_back(receiver.Received());
  }
  return run;
}

// The reference's run of a stream: per arrival the packets delivered with it, and each report.
struct ReferenceRun {
  std::vector<uint32_t> delivered;  // with each arrival
  std::vector<uint32_t> received;
  std::vector<ReferenceSource::Report> reports;
};

inline ReferenceRun RunReference(const SweepScenario& scenario, const SweepLimits& limits,
                                 uint32_t departures) {
  ReferenceSource reference(limits, departures, kSweepRate);
  ReferenceRun run;
  for (const SweepStep& step : scenario.steps) {
    if (step.report) {
      run.reports.push_back(reference.TakeReport(step.packet.atMs));
      continue;
    }
    run.delivered.push_back(reference.Arrive(step.packet));
    run.received.push_back(reference.received());
  }
  return run;
}

// Holds one receiver run to one reference run; notes the figures that differ in `mismatches`.
inline void Compare(size_t n, const SweepScenario& scenario, const SweepRun& got,
                    const ReferenceRun& want, SweepMismatches& mismatches) {
  bool taken = false, counted = false, received = false, cumulative = false, extended = false,
       fraction = false;
  std::string first;
  const auto note = [&](bool& figure, size_t at, const char* name, int64_t value, int64_t wanted) {
    if (first.empty()) {
      first = "stream " + std::to_string(n) + " (" + scenario.events + ") step " +
              std::to_string(at) + " of " + std::to_string(scenario.steps.size()) + ": " + name +
              " " + std::to_string(value) + ", reference " + std::to_string(wanted);
    }
    figure = true;
  };
  size_t arrival = 0;
  size_t reportIndex = 0;
  uint64_t delivered = 0;
  for (size_t i = 0; i < scenario.steps.size(); ++i) {
    if (!scenario.steps[i].report) {
      delivered += want.delivered[arrival];
      if (got.taken[arrival] != (want.delivered[arrival] > 0)) {
        note(taken, i, "taken", got.taken[arrival], want.delivered[arrival] > 0);
      }
      if (got.delivered[arrival] != delivered) {
        note(counted, i, "delivered in all", got.delivered[arrival],
             static_cast<int64_t>(delivered));
      }
      if (got.received[arrival] && *got.received[arrival] != want.received[arrival]) {
        note(received, i, "received", *got.received[arrival], want.received[arrival]);
      }
      ++arrival;
      continue;
    }
    const SweepReport& report = got.reports[reportIndex];
    const ReferenceSource::Report& wanted = want.reports[reportIndex];
    ++reportIndex;
    // The report block's field is 24 bits; the receiver's figure is unsigned.
    const int64_t wantLost = std::clamp<int64_t>(wanted.lost, 0, 0x7FFFFF);
    if (report.cumulativeLost != wantLost) {
      note(cumulative, i, "cumulative lost", report.cumulativeLost, wantLost);
    }
    if (report.extendedHighest != wanted.extendedMax) {
      note(extended, i, "extended highest", report.extendedHighest, wanted.extendedMax);
    }
    if (wanted.fraction < 256 && report.fractionLost != wanted.fraction) {
      note(fraction, i, "fraction lost", report.fractionLost, wanted.fraction);
    }
  }
  mismatches.taken += taken;
  mismatches.counted += counted;
  mismatches.received += received;
  mismatches.cumulativeLost += cumulative;
  mismatches.extendedHighest += extended;
  mismatches.fractionLost += fraction;
  if (!first.empty()) {
    ++mismatches.streams;
    if (mismatches.first.size() < 5) mismatches.first.push_back(first);
  }
}

// Runs `scenarios` streams of seed `seed` through receivers made by `make` and holds them to the
// reference with the receiver's `limits`: with every departure (each mismatch a fault), without
// each one in turn (the streams that departure tells apart), and as RFC 3550 writes it. Streams
// whose spoofs the reference took none of run again without them: the receiver's figures and the
// stream's packets it took must not move.
template <class Make>
SweepResult RunSequenceSweep(uint32_t seed, size_t scenarios, const SweepLimits& limits,
                             Make make) {
  std::mt19937 rng(seed);
  SweepResult result;
  result.withoutDeparture.resize(std::size(kDepartures));
  for (size_t n = 0; n < scenarios; ++n) {
    const SweepScenario scenario = MakeSweepScenario(rng);
    auto receiver = make();
    const SweepRun got = RunReceiver(scenario, receiver);
    ++result.scenarios;
    result.spoofs += scenario.spoofs.size();
    for (const SweepStep& step : scenario.steps) {
      if (step.report) {
        ++result.reports;
      } else {
        ++result.arrivals;
        result.spoofedPackets += step.spoof >= 0;
      }
    }
    for (size_t at = scenario.events.find("outage"); at != std::string::npos;
         at = scenario.events.find("outage", at + 1)) {
      ++result.outages;
    }
    const ReferenceRun reference = RunReference(scenario, limits, kAllDepartures);
    Compare(n, scenario, got, reference, result.faults);
    for (size_t d = 0; d < std::size(kDepartures); ++d) {
      Compare(n, scenario, got,
              RunReference(scenario, limits, kAllDepartures & ~kDepartures[d].departure),
              result.withoutDeparture[d]);
    }
    Compare(n, scenario, got, RunReference(scenario, limits, 0), result.rfc);

    // Spoofed packets taken, and whether those away from the stream moved it. A spoof counts as
    // sent while the stream went on when the reference, given the stream without its spoofs,
    // took the stream's packets on both sides of it (not while a restart's packets waited to be
    // taken, which a spoof may join).
    const SweepScenario clean = WithoutSpoofs(scenario);
    const ReferenceRun cleanReference = RunReference(clean, limits, kAllDepartures);
    bool anySpoofTaken = false;
    bool whileHeld = false;
    std::vector<int> spoofOf;        // per arrival
    std::vector<size_t> ownArrival;  // per arrival: its index among the stream's own
    for (size_t own = 0, i = 0; i < scenario.steps.size(); ++i) {
      if (scenario.steps[i].report) continue;
      spoofOf.push_back(scenario.steps[i].spoof);
      ownArrival.push_back(own);
      if (scenario.steps[i].spoof < 0) ++own;
    }
    for (size_t a = 0; a < spoofOf.size(); ++a) {
      if (spoofOf[a] < 0) continue;
      if (got.taken[a]) {
        (reference.delivered[a] > 0 ? result.spoofedTakenInReach : result.spoofedTakenAway)++;
      }
      if (reference.delivered[a] > 0) anySpoofTaken = true;
      // The stream's own packets just before and after it.
      const size_t after = ownArrival[a];
      if (after == 0 || after >= cleanReference.delivered.size() ||
          cleanReference.delivered[after - 1] == 0 || cleanReference.delivered[after] == 0) {
        whileHeld = true;
      }
    }
    if (scenario.spoofs.empty() || anySpoofTaken) continue;
    if (whileHeld) {
      ++result.streamsSpoofedWhileHeld;
      continue;
    }
    ++result.streamsWithOnlyAwaySpoofs;
    auto cleanReceiver = make();
    const SweepRun without = RunReceiver(clean, cleanReceiver);
    // The stream's own packets: taken alike, and the reports alike.
    std::vector<bool> ownTaken;
    size_t a = 0;
    for (const SweepStep& step : scenario.steps) {
      if (step.report) continue;
      if (step.spoof < 0) ownTaken.push_back(got.taken[a]);
      ++a;
    }
    if (ownTaken != without.taken || got.reports != without.reports) {
      ++result.movedByAwaySpoofs;
      if (result.firstMoved.size() < 5) {
        result.firstMoved.push_back("stream " + std::to_string(n) + " (" + scenario.events + ")");
      }
    }
  }
  return result;
}

}  // namespace tessaromedia::test
