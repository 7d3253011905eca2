#pragma once

#include <atomic>
#include <cstdint>

#include "system_wrappers/interface/Clock.h"

namespace tessaromedia {

// A media clock the test sets and moves; NTP time follows it from a fixed NTP second. Any thread.
class SettableClock : public Clock {
 public:
  static constexpr uint32_t kNtpStartSeconds = 3900000000u;

  explicit SettableClock(int64_t startMs = 0) : us_(startMs * 1000) {}

  void SetMs(int64_t ms) { us_.store(ms * 1000); }
  void AdvanceMs(int64_t ms) { us_.fetch_add(ms * 1000); }

  int64_t MillisecondTimestamp() override { return us_.load() / 1000; }
  int64_t MicrosecondTimestamp() override { return us_.load(); }
  void NtpTime(uint32_t& seconds, uint32_t& fractions) override {
    const int64_t us = us_.load();
    seconds = kNtpStartSeconds + static_cast<uint32_t>(us / 1000000);
    fractions = static_cast<uint32_t>((us % 1000000) * (int64_t{1} << 32) / 1000000);
  }
  int64_t NtpTimeInMilliseconds() override {
    return int64_t{kNtpStartSeconds} * 1000 + us_.load() / 1000;
  }

 private:
  std::atomic<int64_t> us_;
};

}  // namespace tessaromedia
