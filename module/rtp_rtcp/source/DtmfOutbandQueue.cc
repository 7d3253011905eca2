/*
 * Keeps waiting telephone events in three parallel arrays, where slot i of each array describes
 * one event and slot 0 is the oldest. Adding and removing both work under the lock, and the atomic
 * count lets PendingEvents look without it.
 */
#include "module/rtp_rtcp/source/DtmfOutbandQueue.h"

#include "system_wrappers/interface/CriticalSectionScoped.h"

namespace tessaromedia {

DtmfOutbandQueue::DtmfOutbandQueue()
    : dtmfCritsect_(CriticalSectionWrapper::CreateCriticalSection()) {}

DtmfOutbandQueue::~DtmfOutbandQueue() = default;

int32_t DtmfOutbandQueue::AddEvent(uint8_t keyCode, uint16_t duration, uint8_t level) {
  CriticalSectionScoped lock(dtmfCritsect_.get());
  const uint8_t count = nextEmptyIndex_.load();
  if (count >= kDtmfOutbandMax) return -1;
  dtmfKey_[count] = keyCode;
  dtmfLength_[count] = duration;
  dtmfLevel_[count] = level;
  nextEmptyIndex_.store(count + 1);
  return 0;
}

int32_t DtmfOutbandQueue::NextEvent(uint8_t* keyCode, uint16_t* duration, uint8_t* level) {
  CriticalSectionScoped lock(dtmfCritsect_.get());
  const uint8_t count = nextEmptyIndex_.load();
  if (count == 0) return -1;
  *keyCode = dtmfKey_[0];
  *duration = dtmfLength_[0];
  *level = dtmfLevel_[0];
  // Moving the rest down keeps slot 0 the oldest: with count 3, slots 1 and 2 move to 0 and 1, and
  // AddEvent next writes slot 2.
  for (uint8_t i = 1; i < count; ++i) {
    dtmfKey_[i - 1] = dtmfKey_[i];
    dtmfLength_[i - 1] = dtmfLength_[i];
    dtmfLevel_[i - 1] = dtmfLevel_[i];
  }
  nextEmptyIndex_.store(count - 1);
  return 0;
}

void DtmfOutbandQueue::ResetDtmfOutbandQueue() {
  CriticalSectionScoped lock(dtmfCritsect_.get());
  nextEmptyIndex_.store(0);
}

}  // namespace tessaromedia
