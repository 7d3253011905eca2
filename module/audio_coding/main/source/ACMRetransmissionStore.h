#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "module/interface/ParsedRtpHeader.h"

namespace tessaromedia {

// The audio coding module's retransmission store: while it is on it watches the sequence numbers
// of the received audio packets, holds packets back once the recent loss is high, finds the
// numbers missing before the held packets to ask the sender for them again, and releases the held
// packets in timestamp order once the gaps before them are filled or have waited long enough.
// It decides only: the module delivers what it releases and sends the requests, after leaving
// its lock.
//
// Not thread-safe: the module calls it under its own lock. Times are milliseconds of the
// module's clock; timestamps and sequence numbers are compared across their wrap.
class ACMRetransmissionStore {
 public:
  // What may be held at once; beyond either bound the oldest held packets are given up (released
  // for delivery without waiting for their gaps).
  struct Limits {
    int32_t maxPackets = 250;       // five seconds of 20 ms packets: the longest wait
    int32_t maxBytes = 256 * 1024;  // all payload bytes held
  };

  struct HeldPacket {
    uint16_t sequenceNumber = 0;
    uint32_t timestamp = 0;
    std::vector<uint8_t> payload;
    ParsedRtpHeader header;
    bool waitForRetransmission = false;  // held because the loss was high when it arrived
    uint32_t arrivalMs = 0;
  };

  enum class Arrival { kDeliverNow, kHeld, kTooLate };

  static constexpr int kHistorySize = 20;
  static constexpr int kMissingTableSize = 200;  // also the most numbers requested per pass
  static constexpr int kMaxRequestsPerNumber = 3;
  static constexpr uint16_t kInitialWaitMs = 1000;
  static constexpr uint16_t kMaxWaitMs = 5000;

  explicit ACMRetransmissionStore(int32_t traceId);

  ACMRetransmissionStore(const ACMRetransmissionStore&) = delete;
  ACMRetransmissionStore& operator=(const ACMRetransmissionStore&) = delete;

  void SetTraceId(int32_t traceId) { traceId_ = traceId; }
  void SetLimits(const Limits& limits) { limits_ = limits; }

  // On: packets may be held from now on. Off: every held packet is dropped and the play position
  // forgotten; the arrival history, the wait and the request table stay.
  void Enable(bool enable);
  bool enabled() const { return enabled_; }

  // One received packet while the store is on: refused as too late (older than the last
  // delivered), held, or to be delivered at once. Packets the limits force out are appended to
  // `released`, oldest first, for delivery right away.
  Arrival OnIncomingPacket(const uint8_t* payload, int32_t length, const ParsedRtpHeader& header,
                           uint16_t rttMs, uint32_t nowMs, std::vector<HeldPacket>& released);

  // -1 (due) when a packet is held and more than 10 ms passed since the last due answer; else 1.
  int32_t TimeUntilNextProcess(uint32_t nowMs);
  // The same question without noting an answer: milliseconds until that pass is due (below 1:
  // now), or kNothingHeldMs while nothing is held.
  int32_t TimeUntilPassDue(uint32_t nowMs) const;
  static constexpr int32_t kNothingHeldMs = 1000;

  // One pass over the held packets: `missing` gets the numbers to ask for again (in the order
  // found), `deliver` the packets that may be played now, oldest first.
  void Process(uint32_t nowMs, std::vector<uint16_t>& missing, std::vector<HeldPacket>& deliver);

  // The last packet handed to the jitter buffer, on either road.
  void SetPlayPosition(const ParsedRtpHeader& header);

  bool HasHeldPackets() const { return !held_.empty(); }
  size_t HeldPacketCount() const { return held_.size(); }
  uint16_t mostWaitTimeMs() const { return mostWaitTimeMs_; }
  // How long a missing number waits before it is asked for again.
  uint32_t RetryIntervalMs() const;

 private:
  struct HistoryEntry {
    uint16_t sequenceNumber;
    uint32_t timestamp;
  };
  struct MissingSlot {
    bool used = false;
    uint16_t sequenceNumber = 0;
    int32_t requests = 0;
    uint32_t lastRequestMs = 0;
  };
  using HeldList = std::list<HeldPacket>;  // oldest timestamp first

  // A new sender (another SSRC) starts afresh: what is held goes out, the play position and the
  // history are forgotten.
  void Resynchronise(std::vector<HeldPacket>& released);
  // Adds the arrival to the history; true when the last 20 arrivals show enough loss to hold.
  bool RecordArrival(uint16_t sequenceNumber, uint32_t timestamp);
  void Hold(const uint8_t* payload, int32_t length, const ParsedRtpHeader& header,
            bool waitForRetransmission, uint32_t nowMs);
  // Releases the oldest held packets until the limits hold again.
  void EnforceLimits(std::vector<HeldPacket>& released);
  // Requests the numbers after `previous` up to before `current`; false when the pass's list
  // overflowed (then the list is cleared and the store stops waiting).
  bool RequestGap(uint16_t previous, uint16_t current, uint32_t nowMs,
                  std::vector<uint16_t>& missing);
  // Adds the number unless asked for too often or too recently; false when the list is full.
  bool Request(uint16_t sequenceNumber, uint32_t nowMs, std::vector<uint16_t>& missing);
  bool GiveUpRequests(uint16_t current, std::vector<uint16_t>& missing);
  void ForgetPlayPosition();
  void TraceMissing(const std::vector<uint16_t>& missing) const;

  int32_t traceId_;
  Limits limits_;
  bool enabled_ = false;
  HeldList held_;
  int64_t heldBytes_ = 0;
  bool hasPlayPosition_ = false;
  uint32_t playPacketTimestamp_ = 0;
  int32_t playPacketSequence_ = -1;
  uint32_t playPacketSsrc_ = 0;
  std::vector<HistoryEntry> history_;  // oldest timestamp first, at most kHistorySize
  uint16_t mostWaitTimeMs_ = kInitialWaitMs;
  uint32_t lastProcessMs_ = 0;
  MissingSlot missingTable_[kMissingTableSize];
};

}  // namespace tessaromedia
