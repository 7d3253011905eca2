#pragma once

#include <atomic>
#include <cstdint>

#include "system_wrappers/interface/Clock.h"

namespace tessaromedia::test {

// A media clock a test sets by hand (milliseconds), readable from any thread.
class SettableClock : public Clock {
 public:
  explicit SettableClock(int64_t startMs = 1000000) : nowMs(startMs) {}

  int64_t MillisecondTimestamp() override { return nowMs.load(); }
  int64_t MicrosecondTimestamp() override { return nowMs.load() * 1000; }
  void NtpTime(uint32_t& seconds, uint32_t& fractions) override {
    seconds = static_cast<uint32_t>(nowMs.load() / 1000);
    fractions = 0;
  }
  int64_t NtpTimeInMilliseconds() override { return nowMs.load(); }

  std::atomic<int64_t> nowMs;
};

}  // namespace tessaromedia::test
