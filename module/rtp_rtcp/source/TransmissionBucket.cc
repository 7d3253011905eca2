/*
 * Queues packets in order and pays for their release from two byte budgets. Fill appends a packet,
 * UpdateBytesPerInterval refills the budgets from elapsed time and target rate, and GetNextPacket
 * takes the head if both budgets allow it. TakeNextPacket bypasses the budgets and leaves them
 * unchanged. Both removal paths share `first_`, so whichever runs first uses up the free first
 * packet.
 */
#include "module/rtp_rtcp/source/TransmissionBucket.h"

#include <algorithm>

#include "system_wrappers/interface/CriticalSectionScoped.h"

namespace tessaromedia {

namespace {
constexpr float kHeadroom = 1.05f;
constexpr float kGrace = 0.8f;
}  // namespace

TransmissionBucket::TransmissionBucket()
    : critSect_(CriticalSectionWrapper::CreateCriticalSection()) {}

TransmissionBucket::~TransmissionBucket() = default;

void TransmissionBucket::Fill(uint16_t seqNum, uint32_t numBytes) {
  CriticalSectionScoped lock(critSect_.get());
  accumulator_ += numBytes;
  packets_.push_back(Packet{seqNum, static_cast<uint16_t>(numBytes)});
}

bool TransmissionBucket::Empty() {
  CriticalSectionScoped lock(critSect_.get());
  return packets_.empty();
}

void TransmissionBucket::UpdateBytesPerInterval(uint32_t deltaTimeMs, uint16_t targetBitrateKbps) {
  CriticalSectionScoped lock(critSect_.get());
  // Kilobits per second times milliseconds gives bits: 1000 kbit/s over 20 ms is 20000 bits, 2500
  // bytes, about 2625 with the headroom.
  const uint32_t bytes = static_cast<uint32_t>(targetBitrateKbps) * deltaTimeMs / 8;
  const int32_t bytesPerInterval = static_cast<int32_t>(kHeadroom * static_cast<float>(bytes));
  // Debt is paid from the new budget, but unspent bytes lapse, which limits bursts after a quiet
  // interval.
  if (bytesRemInterval_ < 0) {
    bytesRemInterval_ += bytesPerInterval;
  } else {
    bytesRemInterval_ = bytesPerInterval;
  }
  if (accumulator_ != 0) {
    bytesRemTotal_ += bytesPerInterval;
  } else {
    bytesRemTotal_ = bytesPerInterval;
  }
}

int32_t TransmissionBucket::GetNextPacket() {
  CriticalSectionScoped lock(critSect_.get());
  if (accumulator_ == 0 || packets_.empty()) return -1;
  const Packet oldest = packets_.front();
  if (first_) {
    first_ = false;
    packets_.pop_front();
    return oldest.sequenceNumber;
  }
  if (static_cast<float>(oldest.length) * kGrace > static_cast<float>(bytesRemTotal_)) return -1;
  if (bytesRemInterval_ <= 0) return -1;
  bytesRemTotal_ -= oldest.length;
  bytesRemInterval_ -= oldest.length;
  accumulator_ -= oldest.length;
  packets_.pop_front();
  return oldest.sequenceNumber;
}

int32_t TransmissionBucket::TakeNextPacket() {
  CriticalSectionScoped lock(critSect_.get());
  if (packets_.empty()) return -1;
  const Packet oldest = packets_.front();
  packets_.pop_front();
  if (first_) {
    first_ = false;
  } else {
    // The subtraction is capped because the unsigned count would otherwise wrap to a huge value.
    accumulator_ -= std::min<uint32_t>(accumulator_, oldest.length);
  }
  return oldest.sequenceNumber;
}

}  // namespace tessaromedia
