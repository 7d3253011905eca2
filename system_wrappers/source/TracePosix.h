#pragma once

#include <atomic>
#include <cstdint>

#include "system_wrappers/source/TraceImpl.h"

namespace tessaromedia {

// The trace object of this platform: local time from the wall clock.
class TracePosix final : public TraceImpl {
 public:
  TracePosix();

 protected:
  bool FormatTimeColumn(char* column, TraceLevel level) override;

 private:
  // The previous line's millisecond, one for API-call lines and one for all others; both start
  // at the wall clock's whole seconds so that the first line of each kind shows a delta of 0.
  std::atomic<uint32_t> previousApiMillisecond_;
  std::atomic<uint32_t> previousMillisecond_;
};

}  // namespace tessaromedia
