#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace tessaromedia {

class CriticalSectionWrapper;

// The DTMF events a channel still has to send in band, first in first out, at most 20.
// AddDtmf (API thread) and NextDtmf (capture thread) take the queue's lock; PendingDtmf and
// ResetDtmf read and write the count alone.
class DtmfInbandQueue {
 public:
  static constexpr int kDtmfInbandMax = 20;

  explicit DtmfInbandQueue(int32_t id);
  virtual ~DtmfInbandQueue();

  // 0, or -1 when 20 events wait already.
  int32_t AddDtmf(uint8_t key, uint16_t len, uint8_t level);
  // The oldest key with its length and level, removed; -1 (outputs untouched) when empty.
  int8_t NextDtmf(uint16_t* len, uint8_t* level);
  bool PendingDtmf() const;
  void ResetDtmf();

  DtmfInbandQueue(const DtmfInbandQueue&) = delete;
  DtmfInbandQueue& operator=(const DtmfInbandQueue&) = delete;

 private:
  const int32_t id_;
  std::unique_ptr<CriticalSectionWrapper> critSect_;
  std::atomic<uint8_t> pendingCount_{0};
  uint8_t keys_[kDtmfInbandMax] = {};      // Guarded by critSect_.
  uint16_t lengths_[kDtmfInbandMax] = {};  // Guarded by critSect_.
  uint8_t levels_[kDtmfInbandMax] = {};    // Guarded by critSect_.
};

}  // namespace tessaromedia
