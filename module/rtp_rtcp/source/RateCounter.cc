/*
 * Update adds up bytes and packets until ProcessRates closes the interval, writes its rates into a
 * ring of slots and publishes their weighted mean. Between closings, BitrateNow estimates from the
 * published rate and the running count. Counts and timeLastUpdate_ must be reset together, since
 * the next rate divides one by the time since the other.
 */
#include "module/rtp_rtcp/source/RateCounter.h"

#include "module/rtp_rtcp/source/RtpClock.h"

namespace tessaromedia {

namespace {
constexpr uint32_t kMinIntervalMs = 100;
constexpr uint32_t kMaxIntervalMs = 10000;
}  // namespace

RateCounter::RateCounter(RtpClock& clock) : clock_(clock) {}

void RateCounter::Update(uint32_t bytes) {
  bytes_ += bytes;
  ++packets_;
}

void RateCounter::ProcessRates() { ProcessRates(clock_.TimeInMilliseconds()); }

bool RateCounter::Due(uint32_t now) const { return now - timeLastUpdate_.load() > kMinIntervalMs; }

void RateCounter::ProcessRates(uint32_t now) {
  // Unsigned subtraction stays right when the 32-bit clock wraps.
  const uint32_t diff = now - timeLastUpdate_;
  if (diff <= kMinIntervalMs) return;
  if (diff > kMaxIntervalMs) {
    // Slots and published rates keep their values; only the counting restarts.
    timeLastUpdate_ = now;
    bytes_ = 0;
    packets_ = 0;
    return;
  }
  packetRateSlots_[slot_] = packets_ * 1000 / diff;
  bitrateSlots_[slot_] = (bytes_ * 1000 / diff) * 8;
  intervalSlots_[slot_] = diff;
  slot_ = static_cast<uint8_t>((slot_ + 1) % kSlots);

  // Products in 64 bits: a fast stream over a long interval passes 32 bits.
  uint32_t sumIntervals = 0;
  uint32_t sumPacketRate = 0;
  uint64_t sumBitrate = 0;
  for (int i = 0; i < kSlots; ++i) {
    sumIntervals += intervalSlots_[i];
    sumPacketRate += packetRateSlots_[i] * intervalSlots_[i];
    sumBitrate += static_cast<uint64_t>(bitrateSlots_[i]) * intervalSlots_[i];
  }
  // Never divides by 0: the slot just written is over 100, and unused slots weigh 0.
  packetRate_ = sumPacketRate / sumIntervals;
  bitrate_ = static_cast<uint32_t>(sumBitrate / sumIntervals);
  timeLastUpdate_ = now;
  bytes_ = 0;
  packets_ = 0;
}

uint32_t RateCounter::BitrateNow() const {
  const uint32_t diff = clock_.TimeInMilliseconds() - timeLastUpdate_;
  const uint32_t bitrate = bitrate_;
  if (diff > kMaxIntervalMs) return bitrate;
  // With 80000 held, 500 ms and 5000 bytes since: (80000 + 40000) * 1000 / 1500 = 80000.
  const uint64_t bits =
      (static_cast<uint64_t>(bitrate) + static_cast<uint64_t>(bytes_) * 8) * 1000;
  return static_cast<uint32_t>(bits / (static_cast<uint64_t>(diff) + 1000));
}

}  // namespace tessaromedia
