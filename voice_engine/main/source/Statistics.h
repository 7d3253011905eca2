#pragma once

#include <cstdint>
#include <memory>

#include "system_wrappers/interface/Trace.h"

namespace tessaromedia {

class CriticalSectionWrapper;

namespace voe {

// The engine's last-error store and its initialised flag. Every failing interface operation
// stores its code here; a success never clears it. Any thread: each operation holds the store's
// own lock.
class Statistics {
 public:
  explicit Statistics(uint32_t instanceId);
  ~Statistics();

  int32_t SetInitialized();
  int32_t SetUnInitialized();
  bool Initialized() const;

  // Stores the code without a trace.
  int32_t SetLastError(int32_t error) const;
  // Stores the code and traces "error code is set to <code>" at `level`.
  int32_t SetLastError(int32_t error, TraceLevel level) const;
  // Stores the code and traces "<text> (error=<code>)" at `level`.
  int32_t SetLastError(int32_t error, TraceLevel level, const char* msg) const;
  int32_t LastError() const;

  Statistics(const Statistics&) = delete;
  Statistics& operator=(const Statistics&) = delete;

 private:
  std::unique_ptr<CriticalSectionWrapper> critSect_;
  const uint32_t instanceId_;
  mutable int32_t lastError_ = 0;  // Guarded by critSect_.
  bool initialized_ = false;       // Guarded by critSect_.
};

}  // namespace voe
}  // namespace tessaromedia
