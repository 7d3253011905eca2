#include "module/rtp_rtcp/source/RtpReceiveSequence.h"

#include <algorithm>

namespace tessaromedia {

namespace {

constexpr uint32_t kSequenceCycle = 1u << 16;
constexpr int64_t kMaxCumulativeLost = 0x7FFFFF;  // the report's 24 bits, signed

}  // namespace

RtpReceiveSequence::Admission RtpReceiveSequence::Admit(uint32_t ssrc, uint16_t seq,
                                                        uint32_t timestamp, bool followed) {
  if (followed && (!started_ || Classify(seq, timestamp) != Order::kJump)) {
    return Admission::kTake;
  }
  if (waiting_ && waitingSsrc_ == ssrc && waitingNext_ == seq) {
    waiting_ = false;
    return Admission::kTakeAfterWaiting;
  }
  waiting_ = true;
  waitingSsrc_ = ssrc;
  waitingNext_ = static_cast<uint16_t>(seq + 1);
  return Admission::kWait;
}

RtpReceiveSequence::Order RtpReceiveSequence::Classify(uint16_t seq, uint32_t timestamp) const {
  if (!started_) return Order::kFirst;
  const uint16_t ahead = static_cast<uint16_t>(seq - highest_);
  if (ahead == 0) return Order::kLate;  // a duplicate of the highest
  if (ahead < kMaxDropout) return Order::kNext;
  const uint16_t behind = static_cast<uint16_t>(highest_ - seq);
  const bool newer = static_cast<int32_t>(timestamp - highestTimestamp_) > 0;
  return behind <= kMaxLate && !newer ? Order::kLate : Order::kJump;
}

RtpReceiveSequence::Order RtpReceiveSequence::Count(uint16_t seq, uint32_t timestamp,
                                                    uint32_t nowMs, bool received) {
  const Order order = Classify(seq, timestamp);
  switch (order) {
    case Order::kFirst:
    case Order::kJump:
      StartAt(seq, timestamp);
      break;
    case Order::kNext:
      gapUnconfirmed_ = seq != static_cast<uint16_t>(highest_ + 1);
      if (gapUnconfirmed_) {
        gapSinceMs_ = nowMs;
        highestBeforeGap_ = ExtendedHighest();
        gapPacketReceived_ = received;
      }
      if (seq < highest_) cycles_ += kSequenceCycle;
      highest_ = seq;
      highestTimestamp_ = timestamp;
      break;
    case Order::kLate:
      break;
  }
  if (received) ++received_;
  return order;
}

void RtpReceiveSequence::StartAt(uint16_t seq, uint32_t timestamp) {
  started_ = true;
  base_ = seq;
  highest_ = seq;
  highestTimestamp_ = timestamp;
  cycles_ = 0;
  received_ = 0;
  expectedPrior_ = 0;
  receivedPrior_ = 0;
  gapUnconfirmed_ = false;
  waiting_ = false;
}

void RtpReceiveSequence::Reset() { *this = RtpReceiveSequence(); }

RtpReceiveSequence::Report RtpReceiveSequence::TakeReport(uint32_t nowMs) {
  const bool leaveGapOut =
      gapUnconfirmed_ && static_cast<uint32_t>(nowMs - gapSinceMs_) < kGapConfirmMs;
  Report report;
  report.extendedHighest = leaveGapOut ? highestBeforeGap_ : ExtendedHighest();
  const uint32_t received = received_ - (leaveGapOut && gapPacketReceived_ ? 1 : 0);
  const int64_t expected = static_cast<int64_t>(report.extendedHighest) - base_ + 1;
  report.cumulativeLost = static_cast<uint32_t>(
      std::clamp<int64_t>(expected - static_cast<int64_t>(received), 0, kMaxCumulativeLost));
  const int64_t expectedInterval = expected - expectedPrior_;
  const int64_t lostInterval =
      expectedInterval - (static_cast<int64_t>(received) - static_cast<int64_t>(receivedPrior_));
  expectedPrior_ = static_cast<uint32_t>(expected);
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
