#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace tessaromedia {

class CriticalSectionWrapper;

// Out-of-band telephone events waiting to be sent, oldest first, at most 20. Any thread; its own
// lock guards the queue.
class DtmfOutbandQueue {
 public:
  static constexpr uint8_t kDtmfOutbandMax = 20;

  DtmfOutbandQueue();
  virtual ~DtmfOutbandQueue();

  // -1 when 20 events wait.
  int32_t AddEvent(uint8_t keyCode, uint16_t duration, uint8_t level);
  // The oldest event, removed; -1 when none waits.
  int32_t NextEvent(uint8_t* keyCode, uint16_t* duration, uint8_t* level);
  bool PendingEvents() const { return nextEmptyIndex_.load() > 0; }
  void ResetDtmfOutbandQueue();

  DtmfOutbandQueue(const DtmfOutbandQueue&) = delete;
  DtmfOutbandQueue& operator=(const DtmfOutbandQueue&) = delete;

 private:
  std::unique_ptr<CriticalSectionWrapper> dtmfCritsect_;
  std::atomic<uint8_t> nextEmptyIndex_{0};     // written under dtmfCritsect_
  uint8_t dtmfKey_[kDtmfOutbandMax] = {};      // Guarded by dtmfCritsect_.
  uint16_t dtmfLength_[kDtmfOutbandMax] = {};  // Guarded by dtmfCritsect_.
  uint8_t dtmfLevel_[kDtmfOutbandMax] = {};    // Guarded by dtmfCritsect_.
};

}  // namespace tessaromedia
