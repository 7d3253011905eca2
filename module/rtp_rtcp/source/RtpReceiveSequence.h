#pragma once

#include <cstdint>

namespace tessaromedia {

// The sequence-number bookkeeping of the RTP stream a receiver follows, after RFC 3550 A.1 and
// A.3: which packets it takes, its received count, extended highest number (cycles and the
// highest), its base, and the receiver-report figures derived from them.
//
// A packet up to kMaxDropout - 1 numbers ahead of the highest moves it (the numbers between were
// lost); one behind it with a timestamp no newer than the highest packet's, up to kMaxLate back,
// is late (reordered, resent or a duplicate) and counted where it stands. Anything else is a
// jump: taken only when the next packet follows it in sequence (a restart, a long outage, or the
// stream going back to its numbers after a spoofed run), which then re-synchronises the counters
// there instead of counting a wrap. A packet of another source than the followed one is taken the
// same way. The packet that waited is delivered then, but not counted: the counters start at the
// one that confirmed it.
//
// Two departures from A.1, both because a sender's numbers and timestamps go up together:
// - A.1 takes any packet less than 100 behind as reordered. Here the timestamp tells: a packet
//   behind with a newer timestamp is the stream elsewhere (the highest was a spoofed number, or
//   the sender restarted), a jump; one with an older timestamp is late up to kMaxLate back
//   (resends come several hundred numbers behind).
// - A lone packet that leaves a gap may be a spoofed number a little ahead: until a later packet
//   moves the highest past it, or for kGapConfirmMs, a report leaves it and its gap out. The
//   stream going on below it then comes back as from a jump, so a spoofed number ahead never
//   shows as loss, while a stream's last packet after a loss still counts.
//
// Packets are first admitted (Admit) and, once their payload was taken, counted (Count); the
// receiver may start the counters again in between (Reset). Not locked: its owner calls it under
// its own lock.
class RtpReceiveSequence {
 public:
  static constexpr uint16_t kMaxDropout = 256;
  static constexpr uint16_t kMaxLate = 1000;
  static constexpr uint32_t kGapConfirmMs = 500;

  enum class Admission {
    kTake,  // a packet of the stream
    kWait,  // away from the stream (a jump, another source): kept aside until the next packet
    // The second of two in sequence away from the stream: the one that waited goes first (it is
    // not counted: the counters start at this one).
    kTakeAfterWaiting,
  };
  enum class Order {
    kFirst,  // the first counted since the start or a reset
    kNext,   // ahead of the highest number: it moved there
    kLate,   // behind the highest number, or a duplicate of it
    kJump,   // away from the stream: taken only as the second of two in sequence,
             // it starts the counters there
  };
  // The receiver-report figures of one interval (RFC 3550 A.3).
  struct Report {
    uint8_t fractionLost = 0;     // of the packets expected since the last report, in 1/256
    uint32_t cumulativeLost = 0;  // expected less received since the base; 0 when below
    uint32_t extendedHighest = 0;
    uint32_t lostInInterval = 0;  // 0 when more came than were expected
  };

  // Whether to take a packet of `ssrc`; `followed`: the packet is of the followed source (or none
  // is followed yet). A packet that waits is remembered until another waits: a later packet
  // confirms it when it is of the same source and follows it in sequence.
  Admission Admit(uint32_t ssrc, uint16_t seq, uint32_t timestamp, bool followed);
  // Where an admitted packet of the followed source stands, without counting it.
  Order Classify(uint16_t seq, uint32_t timestamp) const;
  // Counts an admitted packet of the followed source that arrived at `nowMs`; `received`:
  // whether it counts as received (a receiver that asks for resends leaves resent packets out,
  // so that its reports give the loss on the path). Returns where it stood.
  Order Count(uint16_t seq, uint32_t timestamp, uint32_t nowMs, bool received = true);
  // Forgets the counters and any waiting packet; the next packet counted is the first.
  void Reset();

  // Whether a packet was counted since the start or the last reset.
  bool Started() const { return started_; }
  uint32_t ExtendedHighest() const { return cycles_ + highest_; }
  uint32_t Received() const { return received_; }
  // Closes a report interval at `nowMs`.
  Report TakeReport(uint32_t nowMs);

 private:
  // Starts the counters at `seq` (its packet not yet counted).
  void StartAt(uint16_t seq, uint32_t timestamp);

  bool started_ = false;
  uint32_t base_ = 0;
  uint16_t highest_ = 0;
  uint32_t highestTimestamp_ = 0;
  uint32_t cycles_ = 0;  // counted wraps, times 65536
  uint32_t received_ = 0;
  uint32_t expectedPrior_ = 0;
  uint32_t receivedPrior_ = 0;
  // The highest packet left a gap and nothing moved past it yet: reports leave it out.
  bool gapUnconfirmed_ = false;
  uint32_t gapSinceMs_ = 0;
  uint32_t highestBeforeGap_ = 0;  // extended
  bool gapPacketReceived_ = false;
  bool waiting_ = false;  // a packet waits: waitingNext_ of waitingSsrc_ confirms it
  uint32_t waitingSsrc_ = 0;
  uint16_t waitingNext_ = 0;
};

}  // namespace tessaromedia
