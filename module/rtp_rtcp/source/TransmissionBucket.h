#pragma once

#include <cstdint>
#include <deque>
#include <memory>

namespace tessaromedia {

class CriticalSectionWrapper;

// The paced send queue of an RTP sender: sequence numbers and lengths of stored packets, released
// as the byte budget of the elapsed time allows. Two budgets, the total carried over while packets
// wait and the current interval's, may run into debt; a packet leaves with 20 % grace on the
// total, and the very first packet of the bucket's life leaves at once. Any thread; every
// operation holds the bucket's lock.
class TransmissionBucket {
 public:
  TransmissionBucket();
  ~TransmissionBucket();

  void Fill(uint16_t seqNum, uint32_t numBytes);
  bool Empty();
  // Adds the budget of `deltaTimeMs` at `targetBitrateKbps` (with 5 % headroom).
  void UpdateBytesPerInterval(uint32_t deltaTimeMs, uint16_t targetBitrateKbps);
  // The sequence number that may leave now, removed from the queue; -1 when none may.
  int32_t GetNextPacket();
  // Removes and answers the oldest packet whatever the budget; -1 when none waits.
  int32_t TakeNextPacket();

  TransmissionBucket(const TransmissionBucket&) = delete;
  TransmissionBucket& operator=(const TransmissionBucket&) = delete;

 private:
  struct Packet {
    uint16_t sequenceNumber;
    uint16_t length;
  };

  std::unique_ptr<CriticalSectionWrapper> critSect_;
  uint32_t accumulator_ = 0;      // Guarded by critSect_.
  int32_t bytesRemTotal_ = 0;     // Guarded by critSect_.
  int32_t bytesRemInterval_ = 0;  // Guarded by critSect_.
  std::deque<Packet> packets_;    // Guarded by critSect_.
  bool first_ = true;             // Guarded by critSect_.
};

}  // namespace tessaromedia
