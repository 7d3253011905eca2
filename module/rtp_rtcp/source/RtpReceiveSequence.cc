#include "module/rtp_rtcp/source/RtpReceiveSequence.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>

namespace tessaromedia {

namespace {

constexpr int64_t kMaxCumulativeLost = 0x7FFFFF;  // the report's 24 bits, signed
constexpr uint64_t kMaxAccountedNumbers = 1u << 30;

// Whether arrival or timestamp `a` is later than `b` (both wrap).
bool Later(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) > 0; }

}  // namespace

RtpReceiveSequence::Decision RtpReceiveSequence::Decide(const Packet& packet, bool followed,
                                                        uint32_t rate) {
  if (followed && !started_) return {Verdict::kFirst};
  if (followed) {
    const Verdict verdict = Place(packet, rate);
    if (verdict != Verdict::kHeld) return {verdict};
  }
  return Hold(packet, followed, rate);
}

RtpReceiveSequence::Verdict RtpReceiveSequence::Place(const Packet& packet, uint32_t rate) const {
  const int16_t d = static_cast<int16_t>(packet.seq - static_cast<uint16_t>(highest_));
  if (d > 0) {
    // The time since the newest packet came accounts for numbers beyond the reach (a loss while
    // the socket thread was late, say), at the stream's own pace.
    const int64_t elapsedMs = std::max<int64_t>(0, static_cast<int32_t>(packet.atMs - newestAtMs_));
    const uint64_t reach = std::min<uint64_t>(
        NumbersAccountedFor(static_cast<uint64_t>(elapsedMs) * rate / 1000), kMaxDropout - 1);
    return static_cast<uint64_t>(d) <= reach && TimestampFits(packet.timestamp, packet.atMs, rate)
               ? Verdict::kNext
               : Verdict::kHeld;
  }
  // Behind, up to kMaxLate, and before the first number counted only as far as reordering at the
  // stream's start may bring a packet.
  const uint32_t behind = static_cast<uint32_t>(-d);
  if (behind >= kMaxLate || behind > highest_ - base_ + kMaxReach) return Verdict::kHeld;
  // Before the first number: only a packet sent before the first (not with a later timestamp)
  // and arriving while a reordered one still may.
  if (behind > highest_ - base_ &&
      (Later(packet.timestamp, baseTimestamp_) ||
       static_cast<int32_t>(packet.atMs - startAtMs_) >= static_cast<int32_t>(kGapConfirmMs))) {
    return Verdict::kHeld;
  }
  const Slot& slot = SlotOf(highest_ - behind);
  if (!TimestampFits(packet.timestamp, packet.atMs, rate)) return Verdict::kHeld;
  if (!slot.taken) return Verdict::kLate;
  // At the highest number, another packet with another timestamp: the one taken may have been a
  // spoof that came first, and this the stream's own, which the consumer then still gets.
  return behind == 0 && slot.timestamp != packet.timestamp ? Verdict::kRepeat : Verdict::kDuplicate;
}

// The newest timestamp taken ahead, moved on by the time passed since it came, bounds a packet's
// (a spoofed one seconds on stays out); so does lagging it by more than a resend ever does.
bool RtpReceiveSequence::TimestampFits(uint32_t timestamp, uint32_t atMs, uint32_t rate) const {
  if (rate == 0) return true;
  const int64_t sinceNewest = static_cast<int32_t>(timestamp - newestTimestamp_);
  const int64_t elapsedMs = std::max<int64_t>(0, static_cast<int32_t>(atMs - newestAtMs_));
  return sinceNewest * 1000 - elapsedMs * rate <= int64_t{kMaxTimestampLeadMs} * rate &&
         sinceNewest * 1000 >= -int64_t{kMaxTimestampLagMs} * rate;
}

RtpReceiveSequence::Decision RtpReceiveSequence::Hold(const Packet& packet, bool followed,
                                                      uint32_t rate) {
  // The run whose newest number is nearest within the reach (the longer, then the more recently
  // extended, of two as near).
  Run* run = nullptr;
  int nearest = kMaxReach + 1;
  for (Run& r : runs_) {
    const int distance = std::abs(static_cast<int16_t>(packet.seq - r.newest));
    if (r.id == 0 || r.ssrc != packet.ssrc || distance == 0 || distance > kMaxReach) continue;
    if (run == nullptr || distance < nearest ||
        (distance == nearest &&
         (r.length > run->length || (r.length == run->length && r.lastUse > run->lastUse)))) {
      run = &r;
      nearest = distance;
    }
  }
  if (run == nullptr) {
    // In place of an unused run, else the shortest, the least recently extended of those: a
    // spray of single packets cannot push out a run that goes on.
    run = &*std::min_element(runs_.begin(), runs_.end(), [](const Run& a, const Run& b) {
      if ((a.id == 0) != (b.id == 0)) return a.id == 0;
      return a.length != b.length ? a.length < b.length : a.lastUse < b.lastUse;
    });
    *run = Run{};
    run->id = nextRunId_++;
    if (nextRunId_ == 0) nextRunId_ = 1;
    run->ssrc = packet.ssrc;
    run->first = packet;
    run->newest = packet.seq;
  }
  if (static_cast<int16_t>(packet.seq - run->newest) > 0) run->newest = packet.seq;
  ++run->length;
  run->lastUse = ++runUses_;
  if (run->length >= kMinRunPackets && Silent(*run, packet.atMs)) {
    const Run adopted = *run;
    return Adopt(adopted, followed, rate);
  }
  return {Verdict::kHeld, run->id};
}

// The stream silent for SilenceMs, and the run coming for kMinRunSpanMs: a run that came all at
// once (a spoofed burst, or packets the socket thread was late to take after a stall that looked
// like silence) is not a stream yet.
bool RtpReceiveSequence::Silent(const Run& run, uint32_t nowMs) const {
  if (static_cast<int32_t>(nowMs - run.first.atMs) < static_cast<int32_t>(kMinRunSpanMs)) {
    return false;
  }
  return !hasTaken_ ||
         static_cast<int32_t>(nowMs - lastTakenMs_) >= static_cast<int32_t>(SilenceMs());
}

uint32_t RtpReceiveSequence::SilenceMs() const {
  const uint32_t longest = *std::max_element(gaps_.begin(), gaps_.end());
  return std::clamp(longest * kSilenceGapFactor, kMinSilenceMs, kMaxSilenceMs);
}

RtpReceiveSequence::Decision RtpReceiveSequence::Adopt(const Run& run, bool followed,
                                                       uint32_t rate) {
  const bool sameSource = followed && started_;
  const bool continues = sameSource && RunContinuesStream(run, rate);
  if (!continues) {
    carriedLost_ = sameSource ? Lost(highest_, received_) : 0;
    started_ = false;  // the run's first packet starts the counters
  }
  runs_.fill(Run{});
  gaps_.fill(0);
  hasTaken_ = false;
  return {Verdict::kAdopted, run.id, /*restart=*/!continues};
}

// The stream's packets went on where the run stands: less than MAX_DROPOUT ahead of the highest
// number, its first timestamp not behind the newest nor further ahead than the time passed accounts
// for (a burst lost from a large frame sent at once, which its little time does not account for).
bool RtpReceiveSequence::RunContinuesStream(const Run& run, uint32_t rate) const {
  const uint16_t ahead = static_cast<uint16_t>(run.first.seq - static_cast<uint16_t>(highest_));
  if (ahead == 0 || ahead >= kMaxDropout) return false;
  return rate == 0 || (static_cast<int32_t>(run.first.timestamp - newestTimestamp_) >= 0 &&
                       TimestampFits(run.first.timestamp, run.first.atMs, rate));
}

// The reach, and twice the numbers the stream's own pace (its numbers over its timestamps so far)
// gives `span` timestamp units.
uint64_t RtpReceiveSequence::NumbersAccountedFor(uint64_t span) const {
  const uint64_t numbers = highest_ - base_;
  const uint64_t streamSpan = newestTimestamp_ - baseTimestamp_;
  if (streamSpan == 0) return kMaxReach;
  return kMaxReach +
         2 * std::min<uint64_t>(numbers * std::min<uint64_t>(span, UINT32_MAX) / streamSpan,
                                kMaxAccountedNumbers);
}

RtpReceiveSequence::Counted RtpReceiveSequence::Count(const Packet& packet, Verdict verdict,
                                                      bool received) {
  assert(verdict == Verdict::kFirst || verdict == Verdict::kNext || verdict == Verdict::kLate ||
         verdict == Verdict::kAdopted || verdict == Verdict::kRepeat);
  if (verdict == Verdict::kRepeat && started_) return Counted::kSkipped;
  Counted counted = Counted::kSkipped;
  if (!started_) {
    StartAt(packet, received);
    counted = Counted::kStarted;
  } else {
    const int16_t d = static_cast<int16_t>(packet.seq - static_cast<uint16_t>(highest_));
    const uint32_t number = highest_ + static_cast<uint32_t>(static_cast<int32_t>(d));
    if (d > 0) {
      Advance(packet, number, received, /*pendingGap=*/verdict != Verdict::kAdopted);
      counted = Counted::kAdvanced;
    } else if (-d < static_cast<int32_t>(kMaxLate) && !SlotOf(number).taken) {
      Fill(number, received, packet.timestamp);
      counted = Counted::kFilled;
    } else {
      return Counted::kSkipped;  // a duplicate inside an adopted run
    }
  }
  NoteTaken(packet.atMs);
  // The stream goes on: nothing away from it so far may become it.
  runs_.fill(Run{});
  return counted;
}

void RtpReceiveSequence::StartAt(const Packet& packet, bool received) {
  started_ = true;
  base_ = packet.seq;
  highest_ = packet.seq;
  baseTimestamp_ = packet.timestamp;
  startAtMs_ = packet.atMs;
  newestTimestamp_ = packet.timestamp;
  newestAtMs_ = packet.atMs;
  received_ = 0;
  expectedPrior_ = 0;
  receivedPrior_ = 0;
  window_.fill(Slot{});
  Fill(highest_, received, packet.timestamp);
}

void RtpReceiveSequence::Advance(const Packet& packet, uint32_t to, bool received,
                                 bool pendingGap) {
  const uint32_t ahead = to - highest_;
  if (ahead >= kWindow) window_.fill(Slot{});
  for (uint32_t n = to - std::min(ahead, kWindow) + 1; n != to; ++n) {
    SlotOf(n) = Slot{false, false, pendingGap, packet.atMs};
  }
  SlotOf(to) = Slot{};
  highest_ = to;
  if (Later(packet.timestamp, newestTimestamp_)) {
    newestTimestamp_ = packet.timestamp;
    newestAtMs_ = packet.atMs;
  }
  Fill(to, received, packet.timestamp);
}

void RtpReceiveSequence::Fill(uint32_t number, bool received, uint32_t timestamp) {
  Slot& slot = SlotOf(number);
  slot.taken = true;
  slot.timestamp = timestamp;
  slot.received = received;
  slot.pending = false;
  if (received) ++received_;
}

void RtpReceiveSequence::NoteTaken(uint32_t atMs) {
  if (hasTaken_) {
    if (!Later(atMs, lastTakenMs_)) return;
    gaps_[nextGap_] = atMs - lastTakenMs_;
    nextGap_ = (nextGap_ + 1) % kSilenceGaps;
  }
  hasTaken_ = true;
  lastTakenMs_ = atMs;
}

void RtpReceiveSequence::Reset() {
  started_ = false;
  carriedLost_ = 0;
  runs_.fill(Run{});
}

bool RtpReceiveSequence::HoldsRun(uint32_t run) const { return RunLength(run) > 0; }

uint32_t RtpReceiveSequence::RunLength(uint32_t run) const {
  for (const Run& r : runs_) {
    if (run != 0 && r.id == run) return r.length;
  }
  return 0;
}

bool RtpReceiveSequence::NotAhead(uint16_t seq) const {
  return started_ && static_cast<int16_t>(seq - static_cast<uint16_t>(highest_)) <= 0;
}

int64_t RtpReceiveSequence::Lost(uint32_t extendedHighest, uint32_t received) const {
  const int64_t expected = static_cast<int64_t>(extendedHighest - base_) + 1;
  return expected - received + carriedLost_;
}

// The highest number a report may count up to: just below the lowest number still missing from a
// gap a packet taken at once opened less than kGapConfirmMs ago, that a late packet may still
// fill.
uint32_t RtpReceiveSequence::ReportCut(uint32_t nowMs) const {
  const uint32_t span = std::min<uint32_t>(highest_ - base_, kMaxLate - 1);
  for (uint32_t n = highest_ - span; n != highest_; ++n) {
    const Slot& slot = SlotOf(n);
    if (!slot.taken && slot.pending && nowMs - slot.openedAtMs < kGapConfirmMs) return n - 1;
  }
  return highest_;
}

RtpReceiveSequence::Report RtpReceiveSequence::TakeReport(uint32_t nowMs) {
  Report report;
  const uint32_t cut = ReportCut(nowMs);
  uint32_t received = received_;
  for (uint32_t n = cut + 1; n != highest_ + 1; ++n) received -= SlotOf(n).received;
  report.extendedHighest = cut;
  const int64_t expected = static_cast<int64_t>(cut - base_) + 1;
  report.cumulativeLost =
      static_cast<uint32_t>(std::clamp<int64_t>(Lost(cut, received), 0, kMaxCumulativeLost));
  const int64_t expectedInterval = expected - expectedPrior_;
  const int64_t lostInterval = expectedInterval - (int64_t{received} - receivedPrior_);
  expectedPrior_ = expected;
  receivedPrior_ = received;
  if (expectedInterval > 0 && lostInterval > 0) {
    report.lostInInterval = static_cast<uint32_t>(lostInterval);
    // All of an interval lost reads as the most the field holds.
    report.fractionLost =
        static_cast<uint8_t>(std::min<int64_t>((lostInterval << 8) / expectedInterval, 255));
  }
  return report;
}

}  // namespace tessaromedia
