#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tessaromedia {

// The sequence-number bookkeeping of the RTP stream a receiver follows, after RFC 3550 A.1 and
// A.3: which packets it takes, its received count, extended highest number, its base, and the
// receiver-report figures derived from them. Each packet gets one verdict (Decide), which its
// counting then applies (Count).
//
// A sender's numbers go up by one a packet and its timestamps with them and with the time (no
// B-frames: VP8, baseline H.264 and audio), which tells the followed stream from packets that
// only claim to be of it. A packet of the followed source is of the stream when it stands
// - ahead of the highest number by at most kMaxReach and as many more as twice the stream's own
//   pace of numbers gives the time since its newest packet came (below kMaxDropout in all), its
//   timestamp not further ahead of the newest one than that time (plus kMaxTimestampLeadMs) and
//   not more than kMaxTimestampLagMs behind it (kNext; the numbers between are missing), or
// - behind the highest by less than kMaxLate at a number still missing (before the first number
//   counted, by kMaxReach at most, not sent after the first and arriving within kGapConfirmMs of
//   it), its timestamp within the same bounds (kLate: reordered or resent).
// A number already taken is a duplicate (kDuplicate): neither delivered nor counted again; at the
// highest number with another timestamp (kRepeat) it is delivered all the same, not counted: a
// spoof that took the stream's next number first leaves the consumer the stream's own packet,
// which it tells apart by its timestamp.
// So a stream that resumes after an outage at numbers its timestamps and the time passed account
// for goes on where it was: its gap is lost (up to RFC 3550's MAX_DROPOUT).
// Anything else, and any packet of another source, is away from the stream (kHeld): runs of such
// packets within the reach of each other are remembered (kMaxRuns) and their packets held back by
// the owner. A run is taken (kAdopted) only once it holds kMinRunPackets packets, came for
// kMinRunSpanMs, and the followed stream has been silent (no packet taken) for SilenceMs(): while
// the stream's own numbers keep coming, nothing away from it moves the counters or reaches the
// payload's consumer, and every packet taken forgets the runs. The run's held packets go first,
// then the one that took it. A run of the followed source less than MAX_DROPOUT ahead whose first
// timestamp is not behind the newest nor further ahead than the time passed accounts for goes on
// with the stream (a burst lost from a large frame sent at once, which the reach and the little
// time passed do not account for): its gap is lost. At any other run the counters start again,
// and for the same source keep the loss counted before (the report's cumulative figure is since
// the beginning of reception).
//
// Departures from A.1 and A.3, all for the reasons above: the first packet starts the counters (no
// probation); the reach ahead and behind and the timestamp bounds replace MAX_DROPOUT and
// MAX_MISORDER for packets taken at once; duplicates are not counted; a run away is taken only
// after the stream's silence, not at its second packet, and then re-synchronises only when it does
// not go on with the stream, keeping the loss of its source; and
// a report leaves a pending gap out on both sides: numbers above a missing one that came less than
// kGapConfirmMs ago from a packet taken at once (it may yet come reordered) count in a later
// report, in expected and in received alike, so reordering alone never shows as loss.
//
// Not locked: its owner calls it under its own lock, one packet at a time.
class RtpReceiveSequence {
 public:
  static constexpr uint16_t kMaxReach = 64;
  static constexpr uint16_t kMaxLate = 1000;
  static constexpr uint16_t kMaxDropout = 3000;  // RFC 3550 A.1 MAX_DROPOUT
  static constexpr uint32_t kGapConfirmMs = 500;
  static constexpr uint32_t kMaxTimestampLeadMs = 500;
  static constexpr uint32_t kMaxTimestampLagMs = 60000;
  static constexpr uint32_t kMinSilenceMs = 100;
  static constexpr uint32_t kMaxSilenceMs = 1000;
  static constexpr uint32_t kSilenceGapFactor = 3;  // times the longest of the recent gaps
  static constexpr size_t kSilenceGaps = 32;
  static constexpr size_t kMaxRuns = 4;
  static constexpr uint32_t kMinRunPackets = 2;
  static constexpr uint32_t kMinRunSpanMs = 100;

  struct Packet {
    uint32_t ssrc = 0;
    uint16_t seq = 0;
    uint32_t timestamp = 0;
    uint32_t atMs = 0;  // arrival
  };
  enum class Verdict : uint8_t {
    kFirst,      // the first packet since the start or a reset: the counters start there
    kNext,       // ahead of the highest number: it moves there
    kLate,       // behind the highest number, at a missing one
    kDuplicate,  // a number already taken: dropped
    kRepeat,     // the highest number again, with another timestamp: delivered, not counted
    kHeld,       // away from the stream: held back with its run
    kAdopted,    // its run is taken: the held packets of the run go first, then this one
  };
  struct Decision {
    Verdict verdict = Verdict::kFirst;
    uint32_t run = 0;      // kHeld: the run it joined; kAdopted: the run taken
    bool restart = false;  // kAdopted: the counters start again (not the stream going on)
  };
  // How a counted packet moved the counters.
  enum class Counted : uint8_t {
    kStarted,   // the counters start at it
    kAdvanced,  // the highest number moved to it
    kFilled,    // a missing number behind the highest
    kSkipped,   // not counted: a repeat, or a duplicate within an adopted run
  };
  // The receiver-report figures of one interval (RFC 3550 A.3).
  struct Report {
    uint8_t fractionLost = 0;     // of the packets expected since the last report, in 1/256
    uint32_t cumulativeLost = 0;  // expected less received since the beginning; 0 when below
    uint32_t extendedHighest = 0;
    uint32_t lostInInterval = 0;  // 0 when more came than were expected
  };

  // The verdict on `packet`; `followed`: it is of the followed source (or none is followed yet);
  // `rate`: the payload's timestamp units per second (0 when unknown: timestamps not judged).
  // kHeld remembers the packet in its run; kAdopted goes on with the stream there, or starts the
  // counters again at the run's first.
  Decision Decide(const Packet& packet, bool followed, uint32_t rate);
  // Counts a packet decided kFirst, kNext, kLate or kAdopted (each held packet of an adopted run
  // in turn) once its payload was taken (kRepeat counts nothing); `received`: whether it counts as
  // received (a receiver that asks for resends leaves resent packets out, so that its reports give
  // the loss on the path). A reset in between starts the counters at it.
  Counted Count(const Packet& packet, Verdict verdict, bool received = true);
  // Forgets the counters and the runs; the next packet of the followed source is the first. The
  // followed stream's recent arrivals (for its silence) stay.
  void Reset();

  // Whether a run is still remembered (its held packets are kept).
  bool HoldsRun(uint32_t run) const;
  // Packets in a remembered run, 0 when forgotten.
  uint32_t RunLength(uint32_t run) const;
  // Whether a packet was counted since the start or the last reset.
  bool Started() const { return started_; }
  // Whether `seq` is not ahead of the highest number.
  bool NotAhead(uint16_t seq) const;
  uint32_t ExtendedHighest() const { return highest_; }
  uint32_t Received() const { return received_; }
  // How long the followed stream must be silent before a run away from it is taken.
  uint32_t SilenceMs() const;
  // Closes a report interval at `nowMs`.
  Report TakeReport(uint32_t nowMs);

 private:
  // The numbers a late packet may still take, and the window the counters remember them in.
  static constexpr uint32_t kWindow = 1024;
  static_assert(kWindow > kMaxLate && (kWindow & (kWindow - 1)) == 0);

  struct Slot {
    bool taken = false;     // a packet of this number was counted
    bool received = false;  // and counted as received
    bool pending = false;   // missing since a packet taken at once left it out
    uint32_t openedAtMs = 0;
    uint32_t timestamp = 0;  // of the packet taken
  };
  struct Run {
    uint32_t id = 0;  // 0: unused
    uint32_t ssrc = 0;
    uint16_t newest = 0;
    uint32_t length = 0;
    Packet first;
    uint64_t lastUse = 0;
  };

  Verdict Place(const Packet& packet, uint32_t rate) const;
  bool TimestampFits(uint32_t timestamp, uint32_t atMs, uint32_t rate) const;
  // kMaxReach, and twice the numbers `span` timestamp units hold at the stream's own pace (its
  // numbers over its timestamps so far).
  uint64_t NumbersAccountedFor(uint64_t span) const;
  Decision Hold(const Packet& packet, bool followed, uint32_t rate);
  Decision Adopt(const Run& run, bool followed, uint32_t rate);
  bool RunContinuesStream(const Run& run, uint32_t rate) const;
  bool Silent(const Run& run, uint32_t nowMs) const;
  void StartAt(const Packet& packet, bool received);
  void Advance(const Packet& packet, uint32_t to, bool received, bool pendingGap);
  void Fill(uint32_t number, bool received, uint32_t timestamp);
  void NoteTaken(uint32_t atMs);
  // Expected less received since the base, with the pending gap left out or not.
  int64_t Lost(uint32_t extendedHighest, uint32_t received) const;
  uint32_t ReportCut(uint32_t nowMs) const;
  Slot& SlotOf(uint32_t number) { return window_[number & (kWindow - 1)]; }
  const Slot& SlotOf(uint32_t number) const { return window_[number & (kWindow - 1)]; }

  bool started_ = false;
  uint32_t base_ = 0;     // extended numbers: the first number with no wrap counted
  uint32_t highest_ = 0;  // extended
  uint32_t baseTimestamp_ = 0;
  uint32_t startAtMs_ = 0;  // the first packet's arrival
  uint32_t newestTimestamp_ = 0;  // of the packets taken ahead
  uint32_t newestAtMs_ = 0;       // its arrival
  uint32_t received_ = 0;
  int64_t expectedPrior_ = 0;
  int64_t receivedPrior_ = 0;
  int64_t carriedLost_ = 0;  // counted before the last restart of the same source
  std::array<Slot, kWindow> window_{};
  std::array<Run, kMaxRuns> runs_{};
  uint32_t nextRunId_ = 1;
  uint64_t runUses_ = 0;
  // The followed stream's arrivals, for its silence.
  bool hasTaken_ = false;
  uint32_t lastTakenMs_ = 0;
  std::array<uint32_t, kSilenceGaps> gaps_{};
  size_t nextGap_ = 0;
};

}  // namespace tessaromedia
